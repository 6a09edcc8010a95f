#!/usr/bin/env bash
# The program's item in a real GNOME Shell (X11) with the AppIndicator extension, which is the
# watcher and the host in one and shows the item's icon and label in the top bar. The extension
# hands over a startup id (ProvideXdgActivationToken) before each activation and each menu entry,
# and sends XAyatanaSecondaryActivate on a middle click:
#  - a middle click on the item opens the dashboard;
#  - "Settings…" from the item's menu opens the settings window with that startup id
#    (_NET_STARTUP_ID), which the window manager reads to give it the focus;
#  - no call of the shell's is answered "unknown method".
#
# Usage: gnome_appindicator_test.sh CORVELLA FIXTURES SCREEN_PROBE
# Exits 77 (skipped) naming what is missing when a tool is not installed.
set -euo pipefail

corvella=$1
fixtures=$2
probe=$3
. "$(dirname "$0")/panel_session.sh"

require_tools Xvfb gnome-shell gsettings xdotool xprop xwininfo dbus-daemon dbus-send dbus-monitor
extension=ubuntu-appindicators@ubuntu.com
[ -d "/usr/share/gnome-shell/extensions/$extension" ] ||
  skip "the AppIndicator extension is not installed (scripts/install-deps installs it)"

mkdir -p "$work/config/corvella" "$work/runtime" "$work/home" "$work/cache" "$work/data"
chmod 700 "$work/runtime"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
export XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
export NO_AT_BRIDGE=1 GTK_A11Y=none
# The shell's settings in a file of the run's own, not in the user's dconf database.
export GSETTINGS_BACKEND=keyfile
start_display
dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >/dev/null 2>"$work/bus.log" &
pids+=($!)
waitfor 100 test -s "$work/bus" || fail "the session bus did not start"
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
# The shell asks the system bus (logind, accounts) and gives up without one: a stand-in of the
# run's own, where nothing answers.
mkdir -p "$work/system"
cat >"$work/system.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:dir=$work/system</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/system.conf" --nofork --print-address=3 3>"$work/sysbus" 2>"$work/sysbus.log" &
pids+=($!)
waitfor 100 test -s "$work/sysbus" || fail "the stand-in system bus did not start"
export DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$work/sysbus")

gsettings set org.gnome.shell enabled-extensions "['$extension']"
gsettings set org.gnome.shell welcome-dialog-last-shown-version '999'
# What the shell asks of the item, and every error answered.
dbus-monitor --session "type='method_call',interface='org.kde.StatusNotifierItem'" \
  "type='method_call',interface='com.canonical.dbusmenu',member='Event'" "type='error'" >"$work/calls.txt" 2>&1 &
pids+=($!)
gnome-shell --x11 --replace --sm-disable >"$work/shell.log" 2>&1 &
pids+=($!)
waitfor 300 bus_has org.kde.StatusNotifierWatcher || fail "the extension runs no StatusNotifierWatcher"
# As at a login, the program starts once the shell has: an item registered during the shell's own
# start may be taken by the watcher and never drawn.
waitfor 300 grep -q 'GNOME Shell started' "$work/shell.log" || fail "the shell did not finish starting"

start_program
waitfor 150 has_items || fail "the program's item never registered with the extension's watcher"
echo "item registered: $(watched_items | head -1)"
# The shell starts in its overview: leave it for the desktop.
sleep 1
xdotool key Escape

# The item in the top bar, right of the clock and left of the system menu.
# (The icon comes a moment after the item, seconds later on a loaded machine: until then the bar may
# hold a placeholder.)
drawn() {
  QT_QPA_PLATFORM=xcb "$probe" 700 0 520 32 "$work/bar.png" >"$work/probe" 2>/dev/null || return 1
  read -r ix iy iw ih count <"$work/probe"
  ((iw >= 8 && ih >= 8))
}
# The extension sometimes drops an item it takes while the shell is still busy starting ("While
# initalizing proxy for …: Argument two may not be null", 1 start in 5 on a loaded machine) and
# never asks for it again: a user's restart of the program brings it back, and so does the test's,
# once, so that the checks below are about the program rather than about that race.
if ! waitfor 300 drawn && grep -q 'While initalizing proxy' "$work/shell.log"; then
  echo "the extension dropped the item as it started ($(grep -m1 'While initalizing proxy' "$work/shell.log")): restarting the program"
  kill "$program" 2>/dev/null || true
  waitfor 50 ended || fail "the program did not end on SIGTERM"
  start_program
  waitfor 150 has_items || fail "the restarted program's item never registered with the extension's watcher"
  waitfor 300 drawn || fail "the top bar shows no item after the program's restart: $(cat "$work/probe")"
fi
drawn || fail "the top bar shows no item: $(cat "$work/probe")"
echo "item drawn at $ix,$iy, $iw x $ih"
cx=$((ix + 8)) cy=$((iy + ih / 2))

shown_windows() { xdotool search --onlyvisible --pid "$program" 2>/dev/null || true; }
some_window() { [ -n "$(shown_windows)" ]; }
no_window() { [ -z "$(shown_windows)" ]; }

# A middle click: the dashboard.
xdotool mousemove "$cx" "$cy" sleep 0.2 click 2
waitfor 50 some_window || fail "a middle click on the item opened nothing"
echo "middle click: dashboard $(shown_windows | head -1)"
xdotool mousemove 640 600 sleep 0.2 click 1
waitfor 50 no_window || fail "the dashboard did not close"

# A click opens the item's menu (drawn by the shell); its third entry of four is "Settings…",
# reached with the keyboard as the shell's menus are (the first Down enters the menu).
xdotool mousemove "$cx" "$cy" sleep 0.2 click 1
menu_open() { grep -q '"opened"' "$work/calls.txt"; }
waitfor 50 menu_open || fail "a click on the item opened no menu"
sleep 0.5
xdotool key Down sleep 0.1 key Down sleep 0.1 key Down sleep 0.1 key Return
waitfor 50 some_window || fail "\"Settings…\" from the item's menu opened nothing"
settings=$(shown_windows | head -1)
startup_id() { xprop -id "$settings" _NET_STARTUP_ID 2>/dev/null | sed -n 's/.* = "\(.*\)"$/\1/p'; }
given=$(grep -A1 'member=ProvideXdgActivationToken' "$work/calls.txt" | grep -o 'string "[^"]*"' | tail -1 |
  sed 's/string "\(.*\)"/\1/')
echo "the shell's last startup id: $given; the window's: $(startup_id)"
[ -n "$given" ] || fail "the shell handed over no startup id"
[ "$(startup_id)" = "$given" ] || fail "the settings window does not carry the startup id the shell gave"

if grep -q 'UnknownMethod' "$work/calls.txt"; then
  grep -B1 -A2 'UnknownMethod' "$work/calls.txt" | head -20
  fail "the program answered a call of the shell's with \"unknown method\""
fi
ended && fail "the program ended"
if [ -n "${CORVELLA_SCREENSHOTS:-}" ]; then cp "$work/bar.png" "$CORVELLA_SCREENSHOTS/gnome-appindicator.png"; fi
echo "PASS"
