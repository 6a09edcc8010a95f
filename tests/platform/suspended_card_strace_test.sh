#!/usr/bin/env bash
# The temperature scan never opens a file of a device the kernel has suspended: on a laptop whose
# discrete graphics card sleeps, reading its sensors would wake it and drain the battery. The
# program runs on a captured laptop tree (its Radeon's `power/runtime_status` is "suspended")
# under strace, once with --once and for a few 2-second polls in the terminal mode; every file it
# opens is listed, and none may be the card's but its runtime status.
#
# Usage: suspended_card_strace_test.sh CORVELLA FIXTURES
# Exits 77 (skipped) when strace is missing or cannot trace here (no ptrace in this container).
set -euo pipefail

corvella=$1
fixtures=$2

command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }
strace -f -o /dev/null true 2>/dev/null || { echo "SKIP: strace cannot trace in this environment"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$fixtures/sys-intel-laptop" "$work/sys"
mkdir -p "$work/home" "$work/config" "$work/data" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime
export NO_COLOR=1 LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

card=$work/sys/devices/pci0000:00/0000:00:1c.0/0000:01:00.0
fail() { echo "FAIL: $*"; exit 1; }

check() {
  local what=$1 log=$2
  # Every path opened (open, openat, openat2), resolved the way the kernel would resolve it.
  grep -oE 'open(at2?)?\([^"]*"[^"]+"' "$log" | sed -E 's/.*"([^"]+)"$/\1/' | sort -u >"$work/opened"
  : >"$work/opened.real"
  while read -r path; do
    realpath -m -- "$path" >>"$work/opened.real"
  done <"$work/opened"
  grep -qx "$work/sys/devices/platform/coretemp.0/hwmon/hwmon3/temp1_input" "$work/opened.real" ||
    fail "$what: the processor's sensor was never read; the trace shows nothing: $(head -c 2000 "$work/opened.real")"
  grep -qx "$card/power/runtime_status" "$work/opened.real" ||
    fail "$what: the card's runtime status was not asked"
  local woken
  woken=$(grep -F "$card/" "$work/opened.real" | grep -vx "$card/power/runtime_status" || true)
  [ -z "$woken" ] || fail "$what: opened the suspended card's files:
$woken"
  echo "$what: $(wc -l <"$work/opened.real") files opened, none of the suspended card's"
}

strace -f -qq -e trace=open,openat,openat2 -o "$work/once.log" \
  "$corvella" --once --procfs "$fixtures/proc-captured" --sysfs "$work/sys" >"$work/once.out" 2>"$work/once.err" ||
  fail "--once failed: $(cat "$work/once.err")"
grep -q '^cpu Normal' "$work/once.out" || fail "--once: unexpected title: $(cat "$work/once.out")"
check "--once" "$work/once.log"

# The running program: the watcher reads every 2 s and finds its sensors again every minute.
strace -f -qq -e trace=open,openat,openat2 -o "$work/tty.log" \
  timeout -s TERM 7 "$corvella" --tty --procfs "$fixtures/proc-captured" --sysfs "$work/sys" \
  >"$work/tty.out" 2>"$work/tty.err" || [ $? -eq 124 ] || fail "--tty failed: $(cat "$work/tty.err")"
polls=$(grep -c 'coretemp.0/hwmon/hwmon3/temp1_input\|class/hwmon/hwmon3/temp1_input' "$work/tty.log" || true)
[ "$polls" -ge 3 ] || fail "--tty: the sensors were read $polls times in 7 s"
check "--tty ($polls readings)" "$work/tty.log"
