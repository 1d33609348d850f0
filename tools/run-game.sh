#!/bin/sh
# Runs the game on the demo data assembled in the build tree, from a folder of its own
# (<build>/play): the built data is copied over it first, so it is always current, while what the
# game writes there (screenshots, logs, profiles, settings) stays out of build/rundata, which the
# tests copy. The files the player writes over the data (the options and key bindings of
# Config.cfg) are kept from one run to the next.
set -eu
build=$(cd "${1:-build}" && pwd)
shift || true
play="$build/play"
mkdir -p "$play"
kept=""
for f in Config.cfg; do
    if [ -f "$play/$f" ]; then
        cp -p "$play/$f" "$play/$f.kept"
        kept="$kept $f"
    fi
done
cp -R "$build/rundata/." "$play/"
for f in $kept; do
    mv -f "$play/$f.kept" "$play/$f"
done
cd "$play"
exec "$build/zrgame" "$@"
