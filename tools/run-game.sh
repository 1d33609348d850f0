#!/bin/sh
# Runs the game on the demo data assembled in the build tree.
set -eu
build=${1:-build}
exec "$build/zrgame"
