#!/usr/bin/env bash
# The window programs' command line as a user types it: --version, an unknown option,
# and --capture next to a toolkit option. Each program captures the identity queries it
# sends to ostrel-sim and is killed (SIGKILL) after them: tshark still reads the file and
# the dissector decodes the answers. Exit code 77 (skipped) without tshark.
set -u
ostrel=$1
probe=$2
sim=$3
dissector=$4
work=$(mktemp -d)
export OSTREL_SIM_SOCKET=$work/sim.sock
export XDG_STATE_HOME=$work/state
export QT_QPA_PLATFORM=offscreen
sim_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
    [ -n "$sim_pid" ] && kill -KILL "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "--- ostrel-sim printed:"; cat "$work/sim.log"
    exit 1
}
# Waits up to $2 seconds until the simulator's output has $3 lines matching $1.
wait_for() {
    for _ in $(seq 1 $(($2 * 10))); do
        [ "$(grep -c -- "$1" "$work/sim.log")" -ge "${3:-1}" ] && return 0
        sleep 0.1
    done
    return 1
}
# tshark with the dissector. Where it will not run Lua scripts for the superuser, it runs
# as "nobody" on copies that user can read.
dissect() {
    local file=$1
    shift
    if tshark -X "lua_script:$dissector" -r "$file" -Y ostrel -c 1 >/dev/null 2>&1; then
        tshark -X "lua_script:$dissector" -r "$file" "$@" 2>/dev/null
    elif [ "$(id -u)" -eq 0 ]; then
        mkdir -p "$work/shared"
        cp "$dissector" "$file" "$work/shared/"
        chmod 755 "$work" "$work/shared"
        chmod 644 "$work/shared/"*
        setpriv --reuid=65534 --regid=65534 --clear-groups --reset-env tshark \
            -X "lua_script:$work/shared/$(basename "$dissector")" \
            -r "$work/shared/$(basename "$file")" "$@" 2>/dev/null
    fi
}

for program in "$ostrel" "$probe"; do
    name=$(basename "$program")
    "$program" --version | grep -qx "$name [0-9][0-9.]*" || fail "$name --version"
    "$program" --help | grep -q -- "--capture FILE" || fail "$name --help"
    "$program" --no-such-option >"$work/refused.txt" 2>&1
    [ $? -eq 2 ] || fail "$name took an unknown option"
    grep -q "unknown argument: --no-such-option" "$work/refused.txt" || fail "$name: no reason"
done

command -v tshark >/dev/null || { echo "SKIP: tshark is not installed"; exit 77; }

"$sim" --release 2007-03-01C >"$work/sim.log" 2>&1 &
sim_pid=$!
wait_for "attached in application mode" 10 || fail "the simulator did not start"

run=0
for program in "$ostrel" "$probe"; do
    run=$((run + 1))
    name=$(basename "$program")
    capture=$work/$name.pcap
    "$program" -platform offscreen --capture "$capture" >"$work/$name.log" 2>&1 &
    app_pid=$!
    wait_for "ReadResolution" 15 "$run" || fail "$name did not ask for the resolution"
    sleep 0.5
    kill -KILL "$app_pid"
    wait "$app_pid" 2>/dev/null
    app_pid=""

    tshark -r "$capture" >/dev/null 2>"$work/tshark.err" || fail "tshark: $(cat "$work/tshark.err")"
    resolution=$(dissect "$capture" -Y 'ostrel.direction == "answer" && ostrel.width' \
        -T fields -e ostrel.width -e ostrel.height | head -1)
    [ "$resolution" = "$(printf '1024\t768')" ] || fail "$name: resolution answer '$resolution'"
    dissect "$capture" -Y 'ostrel.command == "ReadReleaseDate"' -T fields -e ostrel.release |
        grep -qx "2007-03-01C" || fail "$name: release date not decoded"
done

kill -TERM "$sim_pid"
wait "$sim_pid"
sim_pid=""
echo "program_capture_test: passed"
