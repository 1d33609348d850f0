#!/bin/sh
# Runs the game on the demo data assembled in the build tree, from a folder of its own
# (<build>/play): the built data is copied over it first, so it is always current, while what the
# game writes there (screenshots, logs, settings) stays out of build/rundata, which the tests copy.
set -eu
build=$(cd "${1:-build}" && pwd)
shift || true
play="$build/play"
mkdir -p "$play"
cp -R "$build/rundata/." "$play/"
cd "$play"
exec "$build/zrgame" "$@"
