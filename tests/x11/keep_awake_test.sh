#!/usr/bin/env bash
# Keep-awake on a desktop without a screensaver service, portal or logind (openbox on a virtual
# display, a private session bus, no system bus), as a user meets it: with the X server's screen
# saver set to blank after 1 s, the dashboard's "15m" keeps the screen from blanking however long
# it is left idle, and the power glyph gives it back, after which the idle screen blanks again.
#
# Usage: keep_awake_test.sh CORVELLA FIXTURES SCREENSAVER_STATE
# Exits 77 (skipped) naming what is missing when a tool is not installed.
set -euo pipefail

corvella=$1
fixtures=$2
saver=$3

. "$(dirname "$0")/../support/desktop_session.sh"
require_tools Xvfb openbox xdotool xprop xwininfo xset dbus-daemon

start_display
start_openbox
start_private_bus
# No system bus: no logind to fall back on. Only the X server itself can keep the screen awake.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus"

mkdir -p "$work/config/corvella" "$work/runtime" "$work/home"
chmod 700 "$work/runtime"
printf '{"hasLaunchedBefore": true}\n' >"$work/config/corvella/defaults.json"
program=(env QT_QPA_PLATFORM=xcb LANG=C XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
  HOME="$work/home" NO_AT_BRIDGE=1
  "$corvella" --procfs "$fixtures/proc-captured" --sysfs "$fixtures/sys-none")

"${program[@]}" >"$work/corvella.log" 2>&1 &
pids+=($!)
strip_shown() { [ -n "$(xdotool search --onlyvisible --name '^Corvella$' 2>/dev/null)" ]; }
waitfor 200 strip_shown || fail "no strip"

# "on"/"off"/"disabled" and the idle milliseconds, from the server.
state() { "$saver"; }
blanked() { [ "$(state | cut -d' ' -f1)" = on ]; }
xset s 1 0
waitfor 50 blanked || fail "the idle screen never blanked with a 1 s timeout: $(state)"

# A second launch opens the running copy's dashboard: a 330-pixel-wide popup.
"${program[@]}" >"$work/second.log" 2>&1 || fail "the second launch failed"
dashboard_geometry() {
  local w g
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    g=$(xwininfo -id "$w" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
                                 /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
    read -r _ _ gw gh <<<"$g"
    if [ "$gw" = 330 ] && [ "$gh" -gt 200 ]; then echo "$g"; return 0; fi
  done
  return 1
}
waitfor 100 dashboard_geometry || fail "no dashboard after the second launch"
read -r dx dy dw dh <<<"$(dashboard_geometry)"
# The keep-awake card sits right above the footer (34 high); its buttons are 26 high, 12 above its
# bottom edge: their middle is 25 above the card's bottom, 59 above the dashboard's.
row=$((dy + dh - 34 - 25))
xdotool mousemove $((dx + 14 + 26)) "$row" click 1

# Held: left idle well past the timeout, the screen does not blank.
sleep 3
read -r held idle <<<"$(state)"
[ "$held" != on ] && [ "$idle" -ge 2500 ] || fail "blanked while keep-awake was on: $held after $idle ms idle"
echo "keep-awake on: screen saver $held after $idle ms idle (timeout 1 s)"

# The power glyph (30 wide, 44 from the right edge) ends it; the idle screen blanks again.
xdotool mousemove $((dx + dw - 44 + 15)) "$row" click 1
waitfor 50 blanked || fail "still not blanking after keep-awake was turned off: $(state)"
echo "keep-awake off: the screen blanks again ($(state))"
