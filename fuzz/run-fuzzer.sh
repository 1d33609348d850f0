#!/bin/sh
# Runs one fuzz target for a while on a fresh corpus made from its seeds.
#   run-fuzzer.sh <target binary> <seconds> <work folder> <own seed folder> <data folder>... -- <globs>...
# The globs are matched under each data folder. Crashes are kept in <work folder>/crashes; the
# exit status is the fuzzer's (0 when it found nothing).
set -eu
binary=$1; seconds=$2; work=$3; own=$4
shift 4
roots=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do roots="$roots $1"; shift; done
[ $# -gt 0 ] && shift

rm -rf "$work/corpus"
mkdir -p "$work/corpus" "$work/crashes"
work=$(cd "$work" && pwd)
for root in $roots; do
    [ -d "$root" ] || continue
    for glob in "$@"; do
        # Globs are matched without regard to case, as the game's file layer does.
        (cd "$root" && find . -type f -ipath "./$glob" -exec cp {} "$work/corpus/" \;) 2>/dev/null || true
    done
done
if [ -d "$own" ]; then cp "$own"/* "$work/corpus/" 2>/dev/null || true; fi
# A target without seeds of its own makes none and, with -runs=0, ends at once.
ZR_FUZZ_SEED_DIR="$work/corpus" "$binary" -runs=0 >/dev/null 2>&1 || true
if [ -z "$(ls -A "$work/corpus")" ]; then
    echo "no seeds for $(basename "$binary")" >&2
    exit 1
fi

# Absolute paths: the sanitizer reads a relative one from the target binary's folder, and the
# targets change into their data folder.
sanitizers=${ZR_SANITIZER_DIR:-$(cd "$(dirname "$0")/../tools/sanitizers" && pwd)}
export LSAN_OPTIONS="suppressions=$sanitizers/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
name=$(basename "$binary" | sed 's/^fuzz_//')
dict=$(cd "$(dirname "$0")" && pwd)/$name.dict
options=$(cd "$(dirname "$0")" && pwd)/$name.options
set -- -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2560 -malloc_limit_mb=512 \
    -artifact_prefix="$work/crashes/" -print_final_stats=1
[ -f "$dict" ] && set -- "$@" -dict="$dict"
# A target's own libFuzzer flags, one a line ('#' starts a comment).
if [ -f "$options" ]; then
    for flag in $(sed 's/#.*//' "$options"); do set -- "$@" "$flag"; done
fi
echo "$(basename "$binary"): $(ls "$work/corpus" | wc -l) seeds, $seconds s"
exec "$binary" "$@" "$work/corpus"
