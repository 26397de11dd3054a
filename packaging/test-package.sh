#!/usr/bin/env bash
# Installs the Debian packages with apt and checks them as a user meets them. The headless
# package first and alone: no Qt or font package anywhere in its dependency closure, every
# file in place, the .USB file a conffile that a reinstall keeps when edited, the programs
# answering --version with the package's version, ostrel-sim and ostrel-cli talking to each
# other from their installed paths and a whole flash job verified. Then the windows'
# package beside it: its files, Ostrel and OstrelProbe starting offscreen. Then both are
# purged and nothing of them may be left. The programs run as an unprivileged user, as a
# user runs them.
# Usage: test-package.sh <ostrel-cli.deb> [<ostrel.deb>]   (needs root; purged at the end)
set -euo pipefail
headless_deb=$(realpath "$1")
windows_deb=""
[ $# -ge 2 ] && windows_deb=$(realpath "$2")

if [ "$(id -u)" -ne 0 ]; then
    echo "package test: skipped (installing a package needs root)"
    exit 0
fi

# The installed packages are the machine's: a second package test (another clone's CI on
# the same machine) waits until this one has purged them, rather than replace or purge
# them under it. apt waits for a package manager that another program runs.
exec {machine_lock}>/var/lock/ostrel-package-test.lock
if ! flock -w 1800 "$machine_lock"; then
    echo "package test: another package test has held this machine's packages for 30 minutes"
    exit 1
fi
apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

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

# Everything each package must hold; the capture dissector only once the build makes it.
headless_expected=(
    /usr/bin/ostrel-cli /usr/bin/ostrel-sim /usr/bin/ostrel-sample-image
    /etc/ostrel/ostrel.USB
    /usr/lib/udev/rules.d/70-ostrel.rules
    /usr/share/man/man1/ostrel-cli.1.gz /usr/share/man/man1/ostrel-sim.1.gz
    /usr/share/man/man1/ostrel-sample-image.1.gz
    /usr/share/doc/ostrel-cli/README.md /usr/share/doc/ostrel-cli/copyright
    /usr/share/doc/ostrel-cli/changelog.gz /usr/share/doc/ostrel-cli/fleet-playbook.yml
)
windows_expected=(
    /usr/bin/ostrel /usr/bin/ostrel-probe
    /etc/ostrel/ostrel-probe.USB
    /usr/share/applications/ostrel.desktop /usr/share/applications/ostrel-probe.desktop
    /usr/share/icons/hicolor/scalable/apps/ostrel.svg
    /usr/share/icons/hicolor/scalable/apps/ostrel-probe.svg
    /usr/share/man/man1/ostrel.1.gz /usr/share/man/man1/ostrel-probe.1.gz
    /usr/share/doc/ostrel/copyright /usr/share/doc/ostrel/changelog.gz
)
files_of() {
    dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$'
}
holds_all() {
    local deb=$1; shift
    local contents file
    contents=$(files_of "$deb")
    for file in "$@"; do
        grep -qx -- "$file" <<<"$contents" || problem "$(basename "$deb") lacks $file"
    done
}
headless_contents=$(files_of "$headless_deb")
if grep -qx /usr/share/ostrel/wireshark/ostrel.lua <<<"$headless_contents"; then
    headless_expected+=(/usr/share/ostrel/wireshark/ostrel.lua)
fi
holds_all "$headless_deb" "${headless_expected[@]}"
# The Ansible collection's tarball, which ansible-galaxy installs.
collection=$(grep -xE '/usr/share/ostrel/ansible/ostrel-projector-[0-9.]+\.tar\.gz' \
             <<<"$headless_contents" || true)
[ -n "$collection" ] || problem "the headless package lacks the Ansible collection's tarball"
if grep -qE '^/usr/bin/ostrel(-probe)?$|^/usr/share/applications/' <<<"$headless_contents"; then
    problem "the headless package holds a window program"
fi

# The headless package's whole dependency closure, as apt resolves it from the package
# lists: no Qt library and no font may be in it.
depends=$(dpkg-deb -f "$headless_deb" Depends Pre-Depends | sed 's/^[A-Za-z-]*: //' |
          tr ',|' '\n\n' | sed 's/(.*)//; s/:any//; s/ //g' | grep -v '^$' | sort -u)
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
              --no-breaks --no-replaces --no-enhances $depends 2>/dev/null |
          grep -v '^ ' | tr -d '<>' | sort -u)
[ -n "$closure" ] || problem "apt-cache resolved no dependency of the headless package"
graphical=$(grep -E '^(lib)?qt|qt[56]|^fonts-|^libfontconfig|^libfreetype|^libx11|^libxcb|^libgl' \
            <<<"$closure" || true)
if [ -n "$graphical" ]; then
    problem "the headless package's dependency closure holds: $(tr '\n' ' ' <<<"$graphical")"
fi
echo "package test: headless Depends: $(dpkg-deb -f "$headless_deb" Depends)"
echo "package test: headless dependency closure: $(wc -l <<<"$closure") packages, none of Qt or fonts"

for package in ostrel ostrel-cli; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        echo "package test: $package was installed already; it is replaced and purged at the end"
        apt_get purge -y -qq "$package" >/dev/null 2>&1 || true
    fi
done
apt_get install -y -qq "$headless_deb" >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log"; echo "package test: apt-get install of the headless package failed"; exit 1; }

for file in $headless_contents; do
    [ -e "$file" ] || problem "not installed: $file"
done
if [ -n "$collection" ]; then
    ANSIBLE_HOME="$work/ansible" ansible-galaxy collection install -p "$work/collections" \
        "$collection" >"$work/galaxy.log" 2>&1 ||
        { cat "$work/galaxy.log"; problem "ansible-galaxy did not install $collection"; }
fi
conffiles=$(dpkg-query -W -f='${Conffiles}\n' ostrel-cli)
grep -q "^ /etc/ostrel/ostrel.USB " <<<"$conffiles" || problem "/etc/ostrel/ostrel.USB is no conffile"
# An administrator's edit survives the package being installed again.
echo "; local edit" >>/etc/ostrel/ostrel.USB
DEBIAN_FRONTEND=noninteractive dpkg -i "$headless_deb" >/dev/null
grep -q '^; local edit$' /etc/ostrel/ostrel.USB || problem "reinstalling overwrote an edited conffile"
grep -q '^VID=1501' /etc/ostrel/ostrel.USB || problem "ostrel.USB lost its vendor id"

# The shell completions come with the headless package; bash's loads and offers commands.
for file in /usr/share/bash-completion/completions/ostrel-cli \
            /usr/share/zsh/vendor-completions/_ostrel-cli \
            /usr/share/fish/vendor_completions.d/ostrel-cli.fish; do
    [ -e "$file" ] || problem "not installed: $file"
done
words=$(bash -c 'source /usr/share/bash-completion/completions/ostrel-sim &&
    COMP_WORDS=(ostrel-cli "") COMP_CWORD=1 && _ostrel_complete && echo "${COMPREPLY[*]}"' 2>&1)
grep -qw flash <<<"$words" || problem "the installed bash completion offers no commands: $words"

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

version=$(dpkg-query -W -f='${Version}' ostrel-cli)
check_versions() {
    local program answer
    for program in "$@"; do
        [ -x "/usr/bin/$program" ] || { problem "/usr/bin/$program is not installed"; continue; }
        answer=$(as_user timeout 30 "/usr/bin/$program" --version 2>&1 | head -n 1) || true
        [ "$answer" = "$program $version" ] ||
            problem "$program --version says '$answer', not '$program $version'"
    done
}
check_versions ostrel-sim ostrel-sample-image ostrel-cli

as_user /usr/bin/ostrel-sample-image --size 0x8000 "$work/home/sample.img" >/dev/null ||
    problem "ostrel-sample-image wrote no image"

as_user_exec /usr/bin/ostrel-sim --latency-us 0 >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -S "$work/run/sim.sock" ] && break
    sleep 0.2
done
[ -S "$work/run/sim.sock" ] || { cat "$work/sim.log"; problem "ostrel-sim made no socket"; }

if as_user timeout 60 /usr/bin/ostrel-cli info --json >"$work/info.json" 2>"$work/info.err"; then
    # The installed pair talk: the simulator's projector, in its application, with its
    # information lines read.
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

# A whole firmware job from the headless package alone, as the unprivileged user.
if as_user timeout 180 /usr/bin/ostrel-cli flash --yes "$work/home/sample.img" \
        >"$work/flash.out" 2>"$work/flash.err"; then
    echo "package test: the headless package alone flashed and verified an image"
else
    cat "$work/flash.err"; problem "ostrel-cli flash from the headless package failed"
fi

# The windows' package beside it: its files, and both windowed programs start and keep
# running against the virtual projector.
if [ -n "$windows_deb" ]; then
    holds_all "$windows_deb" "${windows_expected[@]}"
    grep -q "^ *Depends:.*ostrel-cli (= $version)" < <(dpkg-deb -I "$windows_deb") ||
        problem "the windows' package does not depend on ostrel-cli (= $version)"
    apt_get install -y -qq "$windows_deb" >"$work/apt.log" 2>&1 || {
        cat "$work/apt.log"; echo "package test: apt-get install of the windows' package failed"; exit 1; }
    for file in $(files_of "$windows_deb"); do
        [ -e "$file" ] || problem "not installed: $file"
    done
    conffiles=$(dpkg-query -W -f='${Conffiles}\n' ostrel)
    grep -q "^ /etc/ostrel/ostrel-probe.USB " <<<"$conffiles" ||
        problem "/etc/ostrel/ostrel-probe.USB is no conffile"
    check_versions ostrel ostrel-probe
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
fi
grep -q 'driver connected' "$work/sim.log" || problem "no program reached ostrel-sim"
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
wait 2>/dev/null || true
pids=()

installed=(ostrel-cli)
[ -n "$windows_deb" ] && installed=(ostrel ostrel-cli)
apt_get purge -y -qq "${installed[@]}" >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log"; echo "package test: apt-get purge failed"; exit 1; }
left=($headless_contents /etc/ostrel /usr/share/doc/ostrel-cli)
if [ -n "$windows_deb" ]; then
    left+=($(files_of "$windows_deb") /usr/share/doc/ostrel)
fi
for file in "${left[@]}"; do
    if [ -e "$file" ]; then problem "left after purge: $file"; fi
done

if [ $fail -ne 0 ]; then
    echo "package test: FAILED"
    exit 1
fi
echo "package test: installed, ran and purged ${installed[*]}"
