#!/usr/bin/env bash
# The program's panel item in MATE's panel (its notification area hosts StatusNotifierItems) under
# marco on a virtual display. The panel sends Activate with a point that is not the item's (the
# screen's left edge below the panel for an item at the right): a click on the item opens the
# dashboard at the pointer, never at the far edge of the screen.
#
# Usage: mate_panel_test.sh CORVELLA SCREEN_PROBE
# With CORVELLA_SHOTS_DIR set, leaves a picture of the whole screen there.
# Exits 77 (skipped) naming what is missing when a tool is not installed.
set -euo pipefail

corvella=$1
probe=$2

. "$(dirname "$0")/../support/desktop_session.sh"
applet=/usr/lib/mate-panel/notification-area-applet
require_tools Xvfb marco mate-panel xdotool xprop xwininfo dbus-daemon dbus-monitor dbus-send
[ -x "$applet" ] || skip "MATE's notification area applet is not installed (mate-panel; scripts/install-deps installs it)"

start_display
start_private_bus
mkdir -p "$work/runtime" "$work/config/glib-2.0/settings" "$work/config/corvella"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
# One 24-pixel panel at the top holding only the notification area, at its right end; the
# settings in a key file of the run's own.
cat >"$work/config/glib-2.0/settings/keyfile" <<'EOF_KEYS'
[org/mate/panel/general]
toplevel-id-list=['top']
object-id-list=['notification-area']

[org/mate/panel/toplevels/top]
orientation='top'
size=24
expand=true

[org/mate/panel/objects/notification-area]
object-type='applet'
applet-iid='NotificationAreaAppletFactory::NotificationArea'
toplevel-id='top'
position=10
relative-to-edge='end'
locked=true
EOF_KEYS
mate_env=(env HOME="$work" XDG_CONFIG_HOME="$work/config" GSETTINGS_BACKEND=keyfile)
"${mate_env[@]}" marco --no-composite >"$work/marco.log" 2>&1 &
pids+=($!)
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
waitfor 100 wm_ready || fail "marco did not start"
# The private bus starts nothing on demand: the applet's factory is started here, before the panel.
"${mate_env[@]}" "$applet" >"$work/applet.log" 2>&1 &
pids+=($!)
"${mate_env[@]}" mate-panel >"$work/panel.log" 2>&1 &
pids+=($!)
workarea_top() {
  local top
  top=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= //p' | cut -d, -f2 | tr -d ' ')
  [[ $top =~ ^[0-9]+$ ]] && echo "$top" || echo 0
}
panel_up() {
  (($(workarea_top) >= 24)) &&
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames |
    grep -q org.kde.StatusNotifierHost
}
waitfor 200 panel_up || fail "MATE's panel did not come up hosting status notifier items"

dbus-monitor --session "type='method_call',interface='org.kde.StatusNotifierItem',eavesdrop='true'" \
  >"$work/activate.log" 2>&1 &
pids+=($!)
printf '{"hasLaunchedBefore": true}\n' >"$work/config/corvella/defaults.json"
env QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" HOME="$work" NO_AT_BRIDGE=1 \
  "$corvella" >"$work/corvella.log" 2>&1 &
pids+=($!)

# The item as the panel draws it: what differs from the panel's background in its right half,
# the same on two looks in a row (its icon and label both drawn).
last_probe=
item_drawn() {
  QT_QPA_PLATFORM=xcb "$probe" 640 0 640 24 >"$work/probe" 2>/dev/null || return 1
  local now previous=$last_probe
  now=$(cat "$work/probe")
  last_probe=$now
  [ "$now" = "$previous" ]
}
waitfor 150 item_drawn || fail "the panel shows no item: $(cat "$work/probe" 2>/dev/null)"
read -r ix iy iw ih _ <"$work/probe"
echo "item drawn at $ix,$iy, $iw x $ih"
px=$((ix + iw / 2)) py=$((iy + ih / 2))

dashboard_window() {
  local w
  for w in $(xdotool search --onlyvisible --class corvella 2>/dev/null); do
    xwininfo -id "$w" | grep -q 'Width: 330' && { echo "$w"; return 0; }
  done
  return 1
}
xdotool mousemove "$px" "$py"
xdotool click 1
waitfor 50 dashboard_window || fail "a click on the item opened no dashboard"
read -r dx dy dw dh <<<"$(xwininfo -id "$(dashboard_window)" | awk '/Absolute upper-left X/{x=$4}
  /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')"
asked=$(grep -A2 'member=Activate' "$work/activate.log" | grep -o 'int32 -\?[0-9]*' | awk '{print $2}' | paste -sd, -)
echo "clicked at $px,$py; the panel asked for Activate($asked); dashboard at $dx,$dy, $dw x $dh"
if [ -n "${CORVELLA_SHOTS_DIR:-}" ]; then
  mkdir -p "$CORVELLA_SHOTS_DIR"
  QT_QPA_PLATFORM=xcb "$probe" 0 0 1280 800 "$CORVELLA_SHOTS_DIR/mate-panel-dashboard.png" >/dev/null || true
fi
# Under the pointer's column, below the panel, inside the screen.
((dx <= px && px < dx + dw && dx + dw <= 1280)) || fail "the dashboard opened at x $dx, away from the click at x $px"
((dy >= 24 && dy <= 24 + 48)) || fail "the dashboard opened at y $dy, not below the panel"
echo "PASS"
