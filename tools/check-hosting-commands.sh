#!/bin/bash
# Runs every command docs/hosting.md quotes, as written, from a project folder of its own (build/
# holding the built programs and a copy of the run data, build/play as `make run` leaves it), and
# checks each result the guide states. Every command line below is first found word for word in
# the guide, and every command the guide sets apart on a line of its own is found here.
#
# It runs in a network of its own, loopback only (CTest starts it through
# tests/support/isolated_test.cpp --own-demo-ports, which needs no privilege): the commands use the
# demo's own ports (1055, 1050, 8080, 8443), which on the machine itself are a host's.
#   check-hosting-commands.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1 build_dir=$2
guide=$source_dir/docs/hosting.md

if [ "${ZR_OWN_NETWORK:-}" != 1 ]; then
    echo "FAIL: not in a network of its own; run it as CTest does: isolated_test --own-demo-ports bash $0 ..."
    exit 1
fi
# Each program started in the background is a process group of its own, ended as one.
set -m

passed=0 failed=0
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }

# The commands the guide sets apart (indented code lines), each one of the commands below.
commands=(
    'build/zrgame [Script.cfg] [OutputFiles=1] [ForcePath=1] [Service=NAME]'
    'cd build/play && ../zrgame Server.cfg'
    'build/zrmaster --cert build/online/cert.pem --key build/online/key.pem'
    'test -d build/online || cp -R build/rundata/Online build/online; build/zronline build/online'
)
# Commands the guide quotes within its text.
quoted=(
    'build/zrloadtest --service localhost/qls --service-port 8443 --push-port 1050 --ca build/online/ca.pem --room TrainDuel --accounts FILE'
    'build/zrloadtest --port N --games G --first-game ID'
    'build/zrloadtest --port N --games 0'
    'build/zrloadtest --help'
    'zronline adduser NAME'
    'zronline makecert FOLDER'
    'zrdata updatekey NAME'
    'zrdata updatesign MANIFEST --version TEXT --key NAME.key FILES...'
)
flat=$(tr '\n' ' ' <"$guide" | tr -s ' ')
for c in "${commands[@]}" "${quoted[@]}"; do
    case $flat in *"$c"*) ;; *) fail "the guide no longer says: $c" ;; esac
done
while IFS= read -r line; do
    line=${line#    }
    found=0
    for c in "${commands[@]}"; do [ "$line" = "$c" ] && found=1; done
    [ $found = 1 ] || fail "the guide's command is run by no check here: $line"
done < <(grep -E '^    [^ ]' "$guide" | grep -vE '^    [|-]')

# The project folder: the programs, the run data, and build/play as `make run` makes it.
root=$(mktemp -d)
pids=()
declare -A readers
cleanup() {
    for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT
mkdir -p "$root/build"
for p in zrmaster zronline zrloadtest zrdata libzr_qt_console.so libzr_mission_editor.so; do
    [ -e "$build_dir/$p" ] && ln -s "$build_dir/$p" "$root/build/$p"
done
# The program is a file of build/ (not a link elsewhere): its own folder is build/.
ln "$build_dir/zrgame" "$root/build/zrgame" 2>/dev/null || cp "$build_dir/zrgame" "$root/build/zrgame"
cp -R "$build_dir/rundata" "$root/build/rundata"
cp -R "$build_dir/rundata" "$root/build/play"
cd "$root" || exit 1

# Waits (at most SECONDS) for a line of FILE holding the text, from its line FROM on (default 1), as
# the line is written.
wait_for_line() {  # FILE TEXT SECONDS [FROM]
    local line found=1 fd end=$((SECONDS + $3))
    exec {fd}< <(exec tail -n "+${4:-1}" -f "$1")
    local tailer=$!
    while [ $SECONDS -lt $end ] && IFS= read -r -t $((end - SECONDS)) line <&$fd; do
        case $line in *"$2"*) found=0; break ;; esac
    done
    kill "$tailer" 2>/dev/null
    exec {fd}<&-
    return $found
}

# Starts a program in the background with its output in a FIFO; waits (at most 60 s) for a line
# holding the text. The output goes on into LOG.
started() {  # NAME TEXT COMMAND...
    local name=$1 text=$2
    shift 2
    mkfifo "$root/$name.fifo"
    "$@" >"$root/$name.fifo" 2>&1 &
    pids+=($!)
    exec {fd}<"$root/$name.fifo"
    local line
    while IFS= read -r -t 60 line <&$fd; do
        echo "$line" >>"$root/$name.log"
        case $line in *"$text"*)
            (cat <&$fd >>"$root/$name.log") &
            readers[$name]=$!
            return 0 ;;
        esac
    done
    return 1
}

# The program's synopsis with every argument: a script that lies in build/ alone (found from the
# program's own folder, ForcePath=1) and includes a second file, every file read copied under
# Output/ (OutputFiles=1), run as a service (Service=NAME) that SIGTERM stops.
printf 'INITENGINE 0\r\nAPPNAME zrEngine Hosting Check\r\nFILE HostingSettings.cfg\r\nBLOCK\r\nVER\r\n' >build/Hosting.cfg
printf 'VAR ListenPort 0\r\n' >build/HostingSettings.cfg
if started synopsis "zrEngine [Build" build/zrgame Hosting.cfg OutputFiles=1 ForcePath=1 Service=zrhosting; then
    pass "the script in the program's own folder ran (ForcePath=1)"
    synopsis=${pids[-1]}
    kill -TERM "$synopsis"
    wait "$synopsis"
    code=$?
    wait "${readers[synopsis]}"
    [ $code = 0 ] && grep -q "^Service started" "$root/synopsis.log" && grep -q "^Service stopped" "$root/synopsis.log" &&
        pass "Service=NAME: a service run, ended by SIGTERM" ||
        fail "the service run (exit $code): $(cat "$root/synopsis.log")"
    cmp -s build/Hosting.cfg build/Output/Hosting.cfg && cmp -s build/HostingSettings.cfg build/Output/HostingSettings.cfg &&
        pass "OutputFiles=1: the files read, under Output/" || fail "OutputFiles=1: $(ls -R build/Output 2>&1)"
else
    fail "build/zrgame Hosting.cfg OutputFiles=1 ForcePath=1 Service=zrhosting: $(cat "$root/synopsis.log")"
fi

# The online service, as the guide copies and starts it (again later, on the copy as it is).
start_online() {  # NAME
    started "$1" "zronline: https on 127.0.0.1:8443, push on 127.0.0.1:1050" \
        sh -c 'test -d build/online || cp -R build/rundata/Online build/online; build/zronline build/online'
}
if start_online online; then
    pass "the online service listens on the demo's ports"
else
    fail "the online service did not start: $(cat "$root/online.log")"
fi
online=${pids[-1]}

# A request to the demo service as the game makes it (its CA file); prints the reply.
service() {  # SCRIPT BODY
    curl -sS --cacert build/play/Online/ca.pem --data "$2" "https://localhost:8443/qls$1" 2>&1
}
# Logs the account in and prints its session id (nothing when refused).
session_of() {  # NAME PASSWORD
    service /Login.php "UserName=$1&Password=$2" | sed -n 's/.*Success="1" SessionID="\([0-9]*\)".*/\1/p'
}

# The master, on the demo certificate: https that the demo's CA file vouches for.
if started master "zrmaster: listening on 127.0.0.1:8080 (https)" \
    build/zrmaster --cert build/online/cert.pem --key build/online/key.pem; then
    pass "the master listens on 8080 over https"
else
    fail "the master did not start: $(cat "$root/master.log")"
fi
list=$(curl -sS --cacert build/play/Online/ca.pem --data GameID=0 https://localhost:8080/Game_GetHosts.php 2>&1)
case $list in *"<GH_OK 0>"*) pass "the game's Online/ca.pem checks the master's certificate" ;;
    *) fail "the master's list over https with the game's CA file: $list" ;; esac

# The dedicated server, as the guide starts it: it registers with the demo service.
if started server "Connected to server" sh -c 'cd build/play && exec ../zrgame Server.cfg'; then
    pass "the server registers with the online service"
else
    fail "the server did not register: $(cat "$root/server.log")"
fi
server=${pids[-1]}
grep -q "Listening port = TCP 1055" "$root/server.log" && pass "the server listens on 1055" ||
    fail "the server's port: $(cat "$root/server.log")"
grep -q "Server registered. ID = " "$root/server.log" && pass "Server registered. ID =" ||
    fail "no registration line: $(cat "$root/server.log")"

# Load testing: the game the service orders for the demo's accounts in its room TrainDuel, each
# account's player confirmed on the server.
printf 'demo1 demo1pass\ndemo2 demo2pass\n' >accounts.txt
out=$(timeout 120 build/zrloadtest --service localhost/qls --service-port 8443 --push-port 1050 --ca build/online/ca.pem \
    --room TrainDuel --accounts accounts.txt --seconds 20 2>&1)
case $out in *"the service started game "*"players=2 confirmed=2 "*" lost=0 "*)
    pass "the service's game: both accounts' players confirmed" ;;
    *) fail "zrloadtest --service ... --room TrainDuel --accounts FILE: $out" ;; esac
# Its players left without results: the server says so (within a minute) and the room takes the
# next race.
wait_for_line "$root/online.log" "failed (its server reports: all its players left); its room is free" 60 &&
    pass "the server told the service that the game ended without results" ||
    fail "the service heard no end of the game: $(cat "$root/online.log")"
id=$(session_of demo1 demo1pass)
service /EnterRoom.php "SessionID=$id&RoomID=TrainDuel" >/dev/null
signed=$(service /RoomSignIn.php "SessionID=$id&RoomID=TrainDuel")
case $signed in *'Success="1"'*) pass "after the load test's game the room TrainDuel takes a sign-in" ;;
    *) fail "the room TrainDuel after the load test's game: $signed; $(cat "$root/online.log")" ;; esac
# The options the guide names, each in the program's own help.
help=$(build/zrloadtest --help 2>&1)
for option in --service --service-port --push-port --ca --room --accounts --port --games --first-game --players \
    --rate --seconds --hostile --connects --from; do
    case $help in *"  $option "*) ;; *) fail "zrloadtest --help does not explain $option: $help" ;; esac
done
case $help in *"its name, blanks, then its password"*) pass "zrloadtest --help: its options and the accounts file's form" ;;
    *) fail "zrloadtest --help does not give the accounts file's form: $help" ;; esac
# Games nobody ordered find no place; the hostile run needs no game.
out=$(timeout 120 build/zrloadtest --port 1055 --games 2 --first-game 1 --seconds 30 2>&1)
case $out in *"players=16 confirmed=0 "*"lost=16 "*) pass "unordered games: confirmed=0, every player lost" ;;
    *) fail "zrloadtest --games 2 --first-game 1: $out" ;; esac
out=$(timeout 120 build/zrloadtest --port 1055 --games 0 --hostile --connects 200 --seconds 30 2>&1)
case $out in *"hostile_sent="[1-9]*) pass "the hostile run" ;; *) fail "zrloadtest --games 0 --hostile: $out" ;; esac
kill -0 "$server" 2>/dev/null && pass "the server outlives the hostile run" || fail "the server ended"

# The online service's accounts (added while it runs, taken at once) and certificates.
out=$(echo "a-password" | build/zronline adduser demo3 build/online 2>&1)
[ $? = 0 ] && grep -q '^demo3' build/online/Accounts.txt && pass "zronline adduser" || fail "zronline adduser: $out"
[ -n "$(session_of demo3 a-password)" ] && pass "the running service takes the added account" ||
    fail "demo3 cannot log in to the running service: $(cat "$root/online.log")"

# The service restarted under the running server, with the guide's start line run again: the copy
# is used as it is (no build/online/Online, the added account kept), and the server registers again.
kill -TERM -- "-$online"
wait "$online" 2>/dev/null
wait "${readers[online]}"
if start_online online2; then
    pass "the online service starts again"
else
    fail "the online service did not start again: $(cat "$root/online2.log")"
fi
[ ! -e build/online/Online ] && pass "a second start copies nothing into build/online" ||
    fail "the second start made build/online/Online"
[ -n "$(session_of demo3 a-password)" ] && pass "the added account outlives the restart" ||
    fail "demo3 is gone after the restart: $(cat "$root/online2.log")"
wait_for_line "$root/server.log" "it registers again" 60 &&
    wait_for_line "$root/server.log" "Connected to server" 60 "$(grep -n "it registers again" "$root/server.log" | tail -n 1 | cut -d: -f1)" &&
    pass "the server registers again with the restarted service" ||
    fail "the server did not register again: $(cat "$root/server.log")"
out=$(build/zronline makecert certs 2>&1)
[ $? = 0 ] && [ -s certs/ca.pem ] && [ -s certs/cert.pem ] && [ -s certs/key.pem ] &&
    openssl verify -CAfile certs/ca.pem certs/cert.pem >/dev/null && pass "zronline makecert" ||
    fail "zronline makecert: $out"

# The update's key and signed manifest.
echo "a file of the update" >Update.bin
out=$(build/zrdata updatekey UpdateKey 2>&1 && build/zrdata updatesign MANIFEST --version 'zrEngine_[Build_9.0.0]' --key UpdateKey.key Update.bin 2>&1)
[ $? = 0 ] && [ -s UpdateKey.pub ] && [ -s MANIFEST ] && pass "zrdata updatekey and updatesign" ||
    fail "zrdata updatekey, updatesign: $out"

echo "hosting guide: $passed passed, $failed failed"
[ $failed = 0 ]
