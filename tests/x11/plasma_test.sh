#!/usr/bin/env bash
# The program's item in a real KDE Plasma session (kwin_x11, kded5 running the
# StatusNotifierWatcher, plasmashell hosting the items in its system tray) on a virtual display,
# with showStrip false. kded5's watcher goes on saying that a host is registered after plasmashell
# ended, and sends no signal; the host's own bus name (org.kde.StatusNotifierHost-<pid>) goes with
# the process. So: while plasmashell runs the strip stays hidden; when it ends the strip shows (the
# readings must stay in sight); when it returns the strip steps aside again.
#
# Usage: plasma_test.sh CORVELLA FIXTURES
# Exits 77 (skipped) naming what is missing when a tool is not installed.
set -euo pipefail

corvella=$1
fixtures=$2
. "$(dirname "$0")/panel_session.sh"

require_tools Xvfb kwin_x11 kded5 plasmashell xdotool xprop xwininfo dbus-daemon dbus-send

mkdir -p "$work/config/corvella" "$work/runtime" "$work/home" "$work/cache" "$work/data"
chmod 700 "$work/runtime"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
export XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
export NO_AT_BRIDGE=1 GTK_A11Y=none KDE_FULL_SESSION=true XDG_CURRENT_DESKTOP=KDE
start_display
# A session bus that starts services on demand, as Plasma's needs (kactivitymanagerd, kded5).
dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >/dev/null 2>"$work/bus.log" &
pids+=($!)
waitfor 100 test -s "$work/bus" || fail "the session bus did not start"
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")

QT_QPA_PLATFORM=xcb kwin_x11 >"$work/kwin.log" 2>&1 &
pids+=($!)
QT_QPA_PLATFORM=xcb kded5 >"$work/kded.log" 2>&1 &
pids+=($!)
waitfor 150 bus_has org.kde.kded5 || fail "kded5 did not start"
# A Plasma session's start loads the watcher among kded5's modules.
dbus-send --session --print-reply --dest=org.kde.kded5 /kded org.kde.kded5.loadModule \
  string:statusnotifierwatcher >/dev/null || fail "kded5 has no status notifier watcher"
waitfor 100 bus_has org.kde.StatusNotifierWatcher || fail "kded5 runs no StatusNotifierWatcher"

shell=
start_shell() {
  QT_QPA_PLATFORM=xcb plasmashell --no-respawn >>"$work/plasma.log" 2>&1 &
  shell=$!
}
stop_more() { [ -n "$shell" ] && kill "$shell" 2>/dev/null || true; }
host_names() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames 2>/dev/null |
    grep -o 'org.kde.StatusNotifierHost-[^"]*' || true
}
has_host() { [ -n "$(host_names)" ]; }
no_host() { ! has_host; }
watcher_says_host() {
  dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
    string:IsStatusNotifierHostRegistered 2>/dev/null | grep -q 'boolean true'
}
program_windows() { xdotool search --name '^Corvella$' 2>/dev/null || true; }
strip_shown() {
  local w
  for w in $(program_windows); do
    if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DOCK &&
      xwininfo -id "$w" 2>/dev/null | grep -q IsViewable; then
      return 0
    fi
  done
  return 1
}
strip_hidden() { ! strip_shown; }

start_shell
waitfor 300 has_host || fail "plasmashell took no StatusNotifierHost name"
waitfor 100 watcher_says_host || fail "the watcher knows no host"
echo "host: $(host_names)"

start_program
waitfor 150 has_items || fail "the program's item never registered with kded5's watcher"
echo "item registered: $(watched_items | head -1)"
# Hidden as the user chose, once the panel has answered (give a strip that would show the time to).
waitfor 50 program_windows || true
sleep 1
strip_hidden || fail "the strip shows beside plasmashell's tray, although showStrip is false"

# plasmashell ends: its name goes, the watcher stays and still says a host is there.
kill "$shell"
wait "$shell" 2>/dev/null || true
shell=
waitfor 100 no_host || fail "plasmashell's host name stayed"
if watcher_says_host; then echo "kded5's watcher still says a host is registered"; fi
waitfor 100 strip_shown || fail "plasmashell ended and nothing shows the readings"
echo "strip shown without plasmashell"

# plasmashell returns: the strip steps aside again.
start_shell
waitfor 300 has_host || fail "plasmashell took no StatusNotifierHost name the second time"
waitfor 100 strip_hidden || fail "the strip stayed beside plasmashell's tray after it returned"
ended && fail "the program ended"
echo "PASS"
