#!/bin/sh
# Runs the game on the demo data assembled in the build tree, from a folder of its own
# (<build>/play): the built data is copied over it first, so it is always current, while what the
# game writes there (screenshots, logs, profiles, settings, saved missions) stays out of
# build/rundata, which the tests copy.
#
# What the player made or changed is kept: <build>/play/.shipped holds the checksum of every file
# the last run copied. A file whose checksum no longer matches was changed by the player (an option,
# a mission saved in the editor), and a file the record does not hold was made by the player (a
# mission of its own, Scripts/Mine.zrScript): neither is copied over when a build ships a file of
# that name; the run names them in one line. Deleting such a file brings the shipped one back at
# the next run. A play folder from before the checksums were kept (no record at all) has only its
# Config.cfg kept.
#
# Nothing of the player's is ever moved or deleted: the shipped files are copied over only the files
# the player did not change, so a copy that fails or is interrupted leaves the player's as they
# were; the next run copies again what it did not finish.
set -eu
build=$(cd "${1:-build}" && pwd)
shift || true
play="$build/play"
mkdir -p "$play"
record="$play/.shipped"
kept="$play/.kept"
copying="$play/.shipped.copying"

# "checksum size path" of every file under the folder (paths from "./"; the record left out).
sums() {
    (cd "$1" && find . -type f ! -path './.shipped*' ! -path './.kept/*' -print0 | xargs -0r cksum)
}

# An earlier version of this script set the player's files aside in .kept while it copied; a run of
# it that failed left them there. They go back where they were.
if [ -d "$kept" ]; then
    (cd "$kept" && find . -type f) | while IFS= read -r f; do
        mkdir -p "$play/$(dirname "$f")"
        mv -f "$kept/$f" "$play/$f"
    done
    find "$kept" -depth -type d -empty -exec rmdir {} \;
    echo "run-game.sh: put back in $play the files an interrupted run had set aside" >&2
fi

sums "$build/rundata" >"$record.new"
# The last run's record; without one, the play folder is from before records were kept (or empty).
recorded=1
[ -f "$record" ] || { recorded=0; : >"$record"; }
sums "$play" >"$record.play"
[ -f "$copying" ] || : >"$copying"

# The files to keep: in the play folder and not equal to the file about to be copied, and changed
# since the last run copied them, or never copied by a run (made by the player). A file in the list
# of an interrupted copy is half-copied, not the player's. Without any record, only Config.cfg is
# the player's.
keep=$(awk -v recorded="$recorded" '
    function key(line) { sub(/^[^ ]+ [^ ]+ /, "", line); return line }
    function sum(line) { return substr(line, 1, length(line) - length(key(line)) - 1) }
    FILENAME == ARGV[1] { shipped[key($0)] = sum($0); next }
    FILENAME == ARGV[2] { now[key($0)] = sum($0); next }
    FILENAME == ARGV[3] { copying[$0] = 1; next }
    {
        path = key($0)
        if (!(path in now) || now[path] == sum($0)) next
        if (path in copying) next
        if (path in shipped ? now[path] != shipped[path] : recorded || path == "./Config.cfg") print path
    }' "$record" "$record.play" "$copying" "$record.new")
# The files to copy: shipped, not kept, and not already in the play folder as shipped.
printf '%s\n' "$keep" >"$record.keep"
copy=$(awk '
    function key(line) { sub(/^[^ ]+ [^ ]+ /, "", line); return line }
    function sum(line) { return substr(line, 1, length(line) - length(key(line)) - 1) }
    FILENAME == ARGV[1] { mine[$0] = 1; next }
    FILENAME == ARGV[2] { now[key($0)] = sum($0); next }
    {
        path = key($0)
        if (path in mine || (path in now && now[path] == sum($0))) next
        print path
    }' "$record.keep" "$record.play" "$record.new")
if [ -n "$copy" ]; then
    # The list stays until the copy is through: a run after an interrupted one knows a file in it
    # that differs from its record as half-copied, not as the player's.
    printf '%s\n' "$copy" >"$copying"
    tar -C "$build/rundata" -cf "$record.tar" -T "$copying"
    tar -C "$play" -xf "$record.tar"
fi
rm -f "$copying" "$record.tar"
if [ -n "$keep" ]; then
    # A kept file keeps its old record, so that it still counts as the player's at the next run.
    awk '
        function key(line) { sub(/^[^ ]+ [^ ]+ /, "", line); return line }
        FILENAME == ARGV[1] { mine[$0] = 1; next }
        FILENAME == ARGV[2] { old[key($0)] = $0; next }
        { path = key($0); print (path in mine && path in old) ? old[path] : $0 }' "$record.keep" "$record" \
        "$record.new" >"$record.tmp"
    mv -f "$record.tmp" "$record.new"
    echo "run-game.sh: kept what you made or changed in $play, the shipped files of these names not copied" \
        "(delete a file to get the shipped one back):" $(printf '%s\n' "$keep" | sed 's|^\./||') >&2
fi
rm -f "$record.keep"
mv -f "$record.new" "$record"
rm -f "$record.play"
cd "$play"
exec "$build/zrgame" "$@"
