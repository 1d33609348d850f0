#!/bin/sh
# Runs the game on the demo data assembled in the build tree.
set -eu
build=$(cd "${1:-build}" && pwd)
cd "$build/rundata"
shift || true
exec "$build/zrgame" "$@"
