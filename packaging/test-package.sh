#!/usr/bin/env bash
# Installs the Debian package with apt and checks it as a user meets it: every file in place,
# the .USB files registered as conffiles that a reinstall keeps when edited, the programs
# answering --version with the package's version, ostrel-sim and ostrel-cli talking to each
# other from their installed paths, Ostrel and OstrelProbe starting offscreen; then purges
# the package and checks that nothing of it is left. The programs run as an unprivileged
# user, as a user runs them.
# Usage: test-package.sh <file.deb>   (needs root; the package is purged at the end)
set -euo pipefail
deb=$(realpath "$1")

if [ "$(id -u)" -ne 0 ]; then
    echo "package test: skipped (installing a package needs root)"
    exit 0
fi

work=$(mktemp -d /tmp/ostrel-package-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail=0
problem() {
    echo "package test: $*"
    fail=1
}

# Everything the package must hold; the command line program and the capture dissector
# only once the build makes them.
expected=(
    /usr/bin/ostrel /usr/bin/ostrel-probe /usr/bin/ostrel-sim /usr/bin/ostrel-sample-image
    /etc/ostrel/ostrel.USB /etc/ostrel/ostrel-probe.USB
    /usr/lib/udev/rules.d/70-ostrel.rules
    /usr/share/applications/ostrel.desktop /usr/share/applications/ostrel-probe.desktop
    /usr/share/icons/hicolor/scalable/apps/ostrel.svg
    /usr/share/icons/hicolor/scalable/apps/ostrel-probe.svg
    /usr/share/man/man1/ostrel.1.gz /usr/share/man/man1/ostrel-probe.1.gz
    /usr/share/man/man1/ostrel-sim.1.gz /usr/share/man/man1/ostrel-sample-image.1.gz
    /usr/share/doc/ostrel/README.md /usr/share/doc/ostrel/copyright
    /usr/share/doc/ostrel/changelog.gz
)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$')
cli=0
if grep -qx /usr/bin/ostrel-cli <<<"$contents"; then
    cli=1
    expected+=(/usr/bin/ostrel-cli /usr/share/man/man1/ostrel-cli.1.gz)
fi
if grep -qx /usr/share/ostrel/wireshark/ostrel.lua <<<"$contents"; then
    expected+=(/usr/share/ostrel/wireshark/ostrel.lua)
fi
for file in "${expected[@]}"; do
    grep -qx -- "$file" <<<"$contents" || problem "the package lacks $file"
done

if dpkg-query -W -f='${Status}' ostrel 2>/dev/null | grep -q 'install ok installed'; then
    echo "package test: ostrel was installed already; it is replaced and purged at the end"
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log"; echo "package test: apt-get install failed"; exit 1; }

for file in $contents; do
    [ -e "$file" ] || problem "not installed: $file"
done
conffiles=$(dpkg-query -W -f='${Conffiles}\n' ostrel)
for file in "${expected[@]}"; do
    case $file in /etc/*)
        grep -q "^ $file " <<<"$conffiles" || problem "$file is no conffile" ;;
    esac
done
# An administrator's edit survives the package being installed again.
echo "; local edit" >>/etc/ostrel/ostrel.USB
DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >/dev/null
grep -q '^; local edit$' /etc/ostrel/ostrel.USB || problem "reinstalling overwrote an edited conffile"
grep -q '^VID=1501' /etc/ostrel/ostrel.USB || problem "ostrel.USB lost its vendor id"

# The programs, as an unprivileged user with a home and a runtime folder of its own.
user=65534
chmod 755 "$work"
mkdir -p "$work/home" "$work/run" "$work/state"
chown -R "$user:$user" "$work/home" "$work/run" "$work/state"
chmod 700 "$work/run"
# For programs started in the background: the subshell becomes the program, so that its
# process id is the program's own and the clean-up ends the program itself.
as_user_exec() {
    exec setpriv --reuid="$user" --regid="$user" --clear-groups \
        env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
        XDG_STATE_HOME="$work/state" OSTREL_SIM_SOCKET="$work/run/sim.sock" \
        QT_QPA_PLATFORM=offscreen "$@"
}
as_user() {
    setpriv --reuid="$user" --regid="$user" --clear-groups \
        env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
        XDG_STATE_HOME="$work/state" OSTREL_SIM_SOCKET="$work/run/sim.sock" \
        QT_QPA_PLATFORM=offscreen "$@"
}

version=$(dpkg-query -W -f='${Version}' ostrel)
for program in ostrel-sim ostrel-sample-image ostrel ostrel-probe ostrel-cli; do
    [ -x "/usr/bin/$program" ] || continue
    if ! grep -aq -- '--version' "/usr/bin/$program"; then
        echo "package test: $program takes no --version yet; not checked"
        continue
    fi
    answer=$(as_user timeout 30 "/usr/bin/$program" --version 2>&1 | head -n 1) || true
    [ "$answer" = "$program $version" ] ||
        problem "$program --version says '$answer', not '$program $version'"
done

as_user /usr/bin/ostrel-sample-image --size 0x8000 "$work/home/sample.img" >/dev/null ||
    problem "ostrel-sample-image wrote no image"

as_user_exec /usr/bin/ostrel-sim >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -S "$work/run/sim.sock" ] && break
    sleep 0.2
done
[ -S "$work/run/sim.sock" ] || { cat "$work/sim.log"; problem "ostrel-sim made no socket"; }

if [ $cli -eq 1 ]; then
    if as_user timeout 60 /usr/bin/ostrel-cli info --json >"$work/info.json" 2>"$work/info.err"; then
        # The installed pair talk: the simulator's projector, in its application, with
        # its information lines read.
        python3 - "$work/info.json" <<'PY' || problem "ostrel-cli info --json: not the simulator's projector"
import json, sys
info = json.load(open(sys.argv[1]))
identity = info["identity"]
assert identity["vendor_id"] == 0x1501, identity
assert identity["mode"] == "application", identity
assert identity["manufacturer"] == "Virtual Optics", identity
assert info["information"] is not None, info
PY
    else
        cat "$work/info.err"; problem "ostrel-cli info --json failed against ostrel-sim"
    fi
else
    echo "package test: ostrel-cli is not packaged yet; 'ostrel-cli info --json' not checked"
fi

# The windowed programs start and keep running against the virtual projector.
windows=()
for program in ostrel ostrel-probe; do
    as_user_exec "/usr/bin/$program" >"$work/$program.log" 2>&1 &
    pids+=($!)
    windows+=("$program:$!")
done
sleep 5
for entry in "${windows[@]}"; do
    program=${entry%%:*} pid=${entry#*:}
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
    else
        cat "$work/$program.log"; problem "$program ended within 5 s of its start"
    fi
done
grep -q 'driver connected' "$work/sim.log" || problem "no program reached ostrel-sim"
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
wait 2>/dev/null || true
pids=()

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq ostrel >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log"; echo "package test: apt-get purge failed"; exit 1; }
for file in $contents /etc/ostrel /usr/share/doc/ostrel; do
    if [ -e "$file" ]; then problem "left after purge: $file"; fi
done

if [ $fail -ne 0 ]; then
    echo "package test: FAILED"
    exit 1
fi
echo "package test: installed, ran and purged $(basename "$deb")"
