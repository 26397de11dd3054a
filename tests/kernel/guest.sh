#!/bin/bash
# The kernel test's part inside the guest. Runs as root in the host's root filesystem
# (read-only over 9p, with the guest's own /proc, /sys, /dev, /tmp and /run), with the
# results folder as $1. It only runs things and records what they did: each step leaves
# NAME.out, NAME.err and NAME.rc there, plus facts read from sysfs, /dev and the kernel
# log. The host side of the test judges them.
set -u
R=$1
# shellcheck source=/dev/null
. "$R/paths.sh"  # SIM CLI WINDOW_JOB RULE, written by the host side

export HOME=/root XDG_STATE_HOME=/tmp/state XDG_RUNTIME_DIR=/tmp/runtime
export OSTREL_SIM_SOCKET=/tmp/runtime/none.sock  # only the real USB bus is wanted
export SYSTEMD_IGNORE_CHROOT=1  # udevadm refuses to work in a chroot otherwise
mkdir -p /tmp/state /tmp/runtime /dev/shm && chmod 700 /tmp/runtime
mount -t tmpfs tmpfs /dev/shm
PLUGDEV=$(getent group plugdev | cut -d: -f3)
SIM_PID=

say() { echo "guest: $*"; }
now() { cut -d' ' -f1 /proc/uptime; }

# step NAME COMMAND...: runs it, output in NAME.out and NAME.err, exit status in NAME.rc.
step() {
    local name=$1 start
    shift
    start=$(now)
    "$@" >"$R/$name.out" 2>"$R/$name.err"
    local rc=$?
    echo "$rc" >"$R/$name.rc"
    say "$name: exit $rc ($(awk "BEGIN{print $(now)-$start}") s)"
}

# wait_for COMMAND...: up to 30 s until it succeeds.
wait_for() {
    local i
    for i in $(seq 1 300); do
        "$@" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

attached() { [ -e "/sys/bus/usb/devices/$1/idVendor" ]; }
attached_as() { [ "$(cat "/sys/bus/usb/devices/$1/bcdDevice" 2>/dev/null)" = "$2" ]; }

node_of() {
    local d=/sys/bus/usb/devices/$1
    printf '/dev/bus/usb/%03d/%03d' "$(cat "$d/busnum")" "$(cat "$d/devnum")"
}

# Whether an unprivileged user (nobody, in group plugdev) may open a node for writing,
# as libusb opens it.
open_as_user() {
    if setpriv --reuid=65534 --regid=65534 --groups="$PLUGDEV" -- \
        sh -c "exec 3<>'$1'" 2>/dev/null; then echo open; else echo denied; fi
}

# facts NAME PORT: what sysfs, the device node and udev say of the device at PORT.
facts() {
    local d=/sys/bus/usb/devices/$2 node
    udevadm settle --timeout=20
    node=$(node_of "$2")
    {
        echo "port=$2"
        echo "vendor=$(cat "$d/idVendor")"
        echo "product=$(cat "$d/idProduct")"
        echo "release=$(cat "$d/bcdDevice")"
        echo "serial=$(cat "$d/serial" 2>/dev/null || echo -)"
        echo "speed=$(cat "$d/speed")"
        echo "endpoints=$(cat "$d"/*:1.0/ep_*/bEndpointAddress 2>/dev/null | tr '\n' ' ')"
        echo "node=$node"
        echo "group=$(stat -c %G "$node")"
        echo "mode=$(stat -c %a "$node")"
        echo "user_open=$(open_as_user "$node")"
    } >"$R/$1.facts"
    say "$1: $(tr '\n' ' ' <"$R/$1.facts")"
}

# start_sim NAME ARGS...: ostrel-sim --gadget ARGS in the background.
start_sim() {
    local name=$1
    shift
    "$SIM" "$@" >"$R/$name.out" 2>&1 &
    SIM_PID=$!
}
stop_sim() {
    kill -TERM "$SIM_PID" 2>/dev/null
    wait "$SIM_PID"
    echo $? >"$R/$1.rc"
    SIM_PID=
}

uname -r >"$R/kernel-release"
say "udev"
mkdir -p /run/udev/rules.d
cp "$RULE" /run/udev/rules.d/
/lib/systemd/systemd-udevd --daemon >"$R/udevd.out" 2>&1
udevadm trigger --action=add --subsystem-match=usb >/dev/null 2>&1
udevadm settle --timeout=30

# --- One projector on dummy_udc.0: list, info, a firmware job, a logo job.
mkdir -p "$R/flash1"
start_sim sim1 --gadget=dummy_udc.0 --flash-dir "$R/flash1"
if ! wait_for attached 1-1; then
    say "no projector at 1-1: $(tr '\n' ' ' <"$R/sim1.out")"
    dmesg >"$R/dmesg.txt"
    exit 1
fi
facts app 1-1
step list "$CLI" list --json --wait 20
step info "$CLI" info --json --wait 20 --device 1-1
# The unprivileged user runs a copy of the program and its .USB file from a folder of the
# guest's own: a build tree cloned into a private folder (mktemp -d makes it 0700) is out
# of that user's reach, and what is tried here is the device node's access, not the tree's.
USER_BIN=/tmp/user-bin
mkdir -p "$USER_BIN" && cp "$CLI" "$(dirname "$CLI")/ostrel.USB" "$USER_BIN/" &&
    chmod 755 "$USER_BIN" "$USER_BIN/ostrel-cli" && chmod 644 "$USER_BIN/ostrel.USB"
step info-user setpriv --reuid=65534 --regid=65534 --groups="$PLUGDEV" -- \
    "$USER_BIN/ostrel-cli" info --json --wait 20 --device 1-1
step firmware "$CLI" flash "$R/firmware.img" --yes --no-reset --json --device 1-1 --wait 20
wait_for attached_as 1-1 0001 && facts boot 1-1
step list-boot "$CLI" list --json --wait 20
stop_sim sim1
start_sim sim1b --gadget=dummy_udc.0 --flash-dir "$R/flash1"
wait_for attached_as 1-1 0100
step logo "$CLI" flash "$R/picture.bmp" --yes --json --device 1-1 --wait 20
stop_sim sim1b
dmesg >"$R/dmesg.txt"  # both modes' enumerations, before the later runs add theirs

# --- Ostrel's window, offscreen, flashing one image through libusb.
if [ -n "$WINDOW_JOB" ]; then
    mkdir -p "$R/flash5"
    start_sim sim5 --gadget=dummy_udc.0 --flash-dir "$R/flash5"
    wait_for attached 1-1
    step window env QT_QPA_PLATFORM=offscreen OSTREL_KERNEL_IMAGE="$R/window.img" \
        "$WINDOW_JOB" --gtest_brief=1
    stop_sim sim5
fi

# --- The projector leaves the bus at the 20th block of every write and comes back: the
# job starts again from the erase, a few times, then gives up; it never says verified.
mkdir -p "$R/flash2"
start_sim sim2 --gadget=dummy_udc.0 --flash-dir "$R/flash2" --restart-ms 300 \
    --fault unplug:block=20,back=300
wait_for attached 1-1
step unplug "$CLI" flash "$R/small.img" --yes --json --device 1-1 --wait 20
stop_sim sim2

# --- Two projectors, each on its own controller: --device chooses one.
mkdir -p "$R/flash4"
start_sim sim4 --gadget=dummy_udc.0,dummy_udc.1 --count 2 --flash-dir "$R/flash4"
wait_for attached 1-1 && wait_for attached 2-1
step two-list "$CLI" list --json --wait 20
step two-info-unchosen "$CLI" info --json --wait 20
step two-info "$CLI" info --json --wait 20 --device 2-1
step two-firmware "$CLI" flash "$R/small.img" --yes --json --device 2-1 --wait 20
stop_sim sim4

# --- Another vendor's device (the kernel's loopback function) on dummy_udc.2.
g=/sys/kernel/config/usb_gadget/other
mkdir -p $g/strings/0x409 $g/configs/c.1 $g/functions/Loopback.0
echo 0x1d6b >$g/idVendor
echo 0x0104 >$g/idProduct
echo other >$g/strings/0x409/serialnumber
ln -s $g/functions/Loopback.0 $g/configs/c.1/
echo dummy_udc.2 >$g/UDC
wait_for attached 3-1 && facts other 3-1
echo "" >$g/UDC

dmesg >"$R/dmesg-end.txt"
say "done"
