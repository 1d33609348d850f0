#!/bin/sh
# check-run-target.sh <source folder> <build folder>: checks that `make run` builds the game, its
# data and the tools that write the data, and nothing of the tests: the targets named by the build
# command `make run` runs (none named means everything, which fails), and every command ninja
# would run to build them from nothing, touch nothing under tests/ (tests, benchmarks, their
# support) and nothing of the test framework. The build folder is a configured Ninja build of the
# source folder.
set -eu
source=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)

commands=$(make --no-print-directory -n -C "$source" run BUILD_DIR="$build" JOBS=1)
build_line=$(printf '%s\n' "$commands" | grep -e '--build' || true)
if [ -z "$build_line" ]; then
    echo "make run builds nothing; its commands:"
    printf '%s\n' "$commands"
    exit 1
fi
targets=$(printf '%s\n' "$build_line" | sed -n 's/.*--target //p')
if [ -z "$targets" ]; then
    echo "make run builds every target: $build_line"
    exit 1
fi

# Every command ninja would run to build the targets from nothing, with paths relative to the
# source and build folders (so that the folders' own names do not count).
commands=$(ninja -C "$build" -t commands $targets | sed -e "s|$build/||g" -e "s|$source/||g")
test_commands=$(printf '%s\n' "$commands" | grep -E -e "(^|[ '\"=])tests/" -e 'gtest|gmock' || true)
if [ -n "$test_commands" ]; then
    echo "make run builds tests ($targets):"
    printf '%s\n' "$test_commands" | cut -c1-300 | head -20
    exit 1
fi

# What the game needs is built: its code and its data, written by the data tools.
for needed in "-o zrgame" "rundata/Misc/English.ZRL" "-DOUT=rundata/Online -P tools/demo_certificates.cmake" "-o zrdata "; do
    if ! printf '%s\n' "$commands" | grep -q -F -e "$needed"; then
        echo "make run does not run a command with \"$needed\" (targets: $targets)"
        exit 1
    fi
done
echo "make run builds $targets: $(printf '%s\n' "$commands" | grep -c .) commands, none for a test"
