#!/usr/bin/env bash
# The program's notifications as a real notification server (dunst, on a virtual X display and a
# session bus of its own) receives them: the program runs from its build folder, where no icon
# theme has its icon, and the processor heating up sends its alert; dunst must have found the icon
# (its history's icon_path names the program's own picture), and the click carries a label.
#
# Usage: dunst_test.sh CORVELLA FIXTURES
# CORVELLA_X11_DISPLAY (a number) picks the display; otherwise the server picks a free one.
# Exits 77 (skipped) naming what is missing when a tool is not installed.
set -euo pipefail

corvella=$1
fixtures=$2

. "$(dirname "$0")/../support/desktop_session.sh"
require_tools Xvfb xprop dunst dunstctl busctl dbus-daemon dbus-send jq
start_display
start_private_bus

# No icon theme holds the program's icon: the data folders are empty ones.
mkdir -p "$work/home" "$work/data" "$work/config/corvella" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_DATA_DIRS=$work/data XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work/runtime NO_AT_BRIDGE=1 LANG=C.UTF-8
unset LC_ALL LC_MESSAGES LANGUAGE
unset WAYLAND_DISPLAY

dunst >"$work/dunst.log" 2>&1 &
pids+=($!)
waitfor 100 dunstctl is-paused || fail "dunst did not start: $(cat "$work/dunst.log")"

# A processor that starts cool and heats up while the program watches.
cp -r "$fixtures/sys-thermal" "$work/sys"
echo '{"hasLaunchedBefore": true}' >"$work/config/corvella/defaults.json"
QT_QPA_PLATFORM=offscreen "$corvella" --procfs "$fixtures/proc-captured" --sysfs "$work/sys" \
  >"$work/corvella.out" 2>"$work/corvella.err" &
corvella_pid=$!
pids+=($corvella_pid)
# The first reading, cool, must be in before the change: the program's panel item says "Normal"
# once the watcher has read the sensors.
item_label() {
  local item
  item=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames |
    grep -o "org.kde.StatusNotifierItem-$corvella_pid-[0-9]*" | head -1)
  [ -n "$item" ] && dbus-send --session --print-reply --dest="$item" /StatusNotifierItem \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem string:XAyatanaLabel
}
cool_read() { item_label | grep -q 'string "Normal'; }
waitfor 150 cool_read || fail "the program never read the cool sensors: $(item_label) $(cat "$work/corvella.err")"
displayed() { [ "$(dunstctl count displayed)" -ge 1 ]; }
for f in "$work/sys/class/hwmon/hwmon0/temp1_input" "$work/sys/class/thermal/thermal_zone0/temp"; do
  echo 99000 >"$f"
done
waitfor 150 displayed || fail "dunst shows no notification: $(cat "$work/corvella.err") $(cat "$work/dunst.log")"

# dunst keeps what it shows out of its history until it is closed.
dunstctl close-all
history=$(dunstctl history)
summary=$(jq -r '.data[0][0].summary.data' <<<"$history")
icon=$(jq -r '.data[0][0].icon_path.data' <<<"$history")
echo "dunst showed \"$summary\" with icon_path \"$icon\""
[[ $summary == *Processador* ]] || fail "not the thermal alert: $history"
[ -n "$icon" ] || fail "dunst found no icon: $history"
[ -f "$icon" ] || fail "icon_path is no file: $icon"
[[ $icon == "$(dirname "$corvella")"/* ]] || fail "icon_path is not the program's own picture: $icon"
echo "PASS"
