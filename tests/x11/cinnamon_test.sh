#!/usr/bin/env bash
# The program on Cinnamon under X11: the shell (its window manager and its panel at the bottom,
# holding the menu and the XApp status applet) and XApp's StatusNotifierWatcher, which hands
# StatusNotifierItems to that applet. The panel draws the item's icon; a click on it opens the
# dashboard near the item, above the panel, not at a far edge of the screen; the strip sits at
# the top right on every desktop, drawn there on the second one too. The shell runs on a virtual
# display with a private session bus and a stand-in system bus, its settings in a key file of the
# run's own.
#
# Usage: cinnamon_test.sh CORVELLA SCREEN_PROBE
# With CORVELLA_SHOTS_DIR set, leaves pictures of the whole screen there.
# Exits 77 (skipped) naming what is missing when a tool is not installed.
set -euo pipefail

corvella=$1
probe=$2

. "$(dirname "$0")/../support/desktop_session.sh"
watcher=/usr/libexec/xapps/sn-watcher/xapp-sn-watcher
require_tools Xvfb cinnamon xdotool xprop xwininfo dbus-daemon dbus-send dbus-monitor
[ -x "$watcher" ] || skip "XApp's StatusNotifierWatcher is not installed (xapp-sn-watcher; scripts/install-deps installs it)"

start_display
start_private_bus
# The shell asks the system bus for logind, accounts and more.
start_system_bus

mkdir -p "$work/runtime" "$work/config/glib-2.0/settings" "$work/config/corvella" "$work/config/autostart"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
# One 40-pixel panel at the bottom: the menu at its left, only the status applet at its right, so
# that whatever the probe sees in the panel's right half is the item.
cat >"$work/config/glib-2.0/settings/keyfile" <<'EOF_KEYS'
[org/cinnamon]
panels-enabled=['1:0:bottom']
panels-height=['1:40']
enabled-applets=['panel1:left:0:menu@cinnamon.org', 'panel1:right:0:xapp-status@cinnamon.org']
EOF_KEYS
# The watcher serves only the desktops it is told of (Cinnamon's own name among them).
cinnamon_env=(env HOME="$work" XDG_CONFIG_HOME="$work/config" GSETTINGS_BACKEND=keyfile XDG_CURRENT_DESKTOP=X-Cinnamon)
"${cinnamon_env[@]}" cinnamon --replace >"$work/cinnamon.log" 2>&1 &
pids+=($!)

workarea() { xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= //p' | cut -d, -f1-4 | tr -d ' '; }
panel_up() { [ "$(workarea)" = "0,0,1280,760" ]; }
waitfor 300 panel_up || fail "Cinnamon's panel reserved no band at the bottom: $(workarea)"
"${cinnamon_env[@]}" "$watcher" >"$work/watcher.log" 2>&1 &
pids+=($!)
watcher_up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames |
    grep -q '"org.kde.StatusNotifierWatcher"'
}
waitfor 150 watcher_up || fail "XApp's watcher did not take the StatusNotifierWatcher name"

dbus-monitor --session "type='method_call',interface='org.kde.StatusNotifierItem',eavesdrop='true'" \
  >"$work/activate.log" 2>&1 &
pids+=($!)
printf '{"hasLaunchedBefore": true}\n' >"$work/config/corvella/defaults.json"
env QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" HOME="$work" NO_AT_BRIDGE=1 \
  "$corvella" >"$work/corvella.log" 2>&1 &
pids+=($!)

shot() {
  if [ -n "${CORVELLA_SHOTS_DIR:-}" ]; then
    mkdir -p "$CORVELLA_SHOTS_DIR"
    QT_QPA_PLATFORM=xcb "$probe" 0 0 1280 800 "$CORVELLA_SHOTS_DIR/cinnamon-$1.png" >/dev/null || true
  fi
}
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
                           /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}

# The item as the panel draws it: what differs from the panel's background in its right half,
# the same on two looks in a row.
last_probe=
item_drawn() {
  QT_QPA_PLATFORM=xcb "$probe" 640 760 640 40 >"$work/probe" 2>/dev/null || return 1
  local now previous=$last_probe
  now=$(cat "$work/probe")
  last_probe=$now
  [ "$now" = "$previous" ]
}
waitfor 150 item_drawn || fail "the panel shows no item: $(cat "$work/probe" 2>/dev/null)"
read -r ix iy iw ih _ <"$work/probe"
echo "item drawn at $ix,$iy, $iw x $ih"
((iw >= 12 && iw <= 48 && ih >= 12 && ih <= 40)) || fail "what the panel shows at $ix,$iy ($iw x $ih) is not an icon"
grep -q 'org.kde.StatusNotifierItem-' <<<"$(dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher \
  /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
  string:RegisteredStatusNotifierItems)" || fail "the watcher holds no item of the program"

# The strip: a dock at the top right (the panel is at the bottom), on every desktop.
strip_window() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Corvella$' 2>/dev/null); do
    if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DOCK; then echo "$w"; return 0; fi
  done
  return 1
}
waitfor 100 strip_window || fail "no strip"
strip=$(strip_window)
at_top_right() {
  read -r sx sy sw sh <<<"$(geometry "$strip")"
  ((sy == 0 && sx + sw == 1280))
}
waitfor 50 at_top_right || fail "the strip is at $sx,$sy ($sw x $sh), not at the top right"
on_every_desktop() { xprop -id "$strip" _NET_WM_DESKTOP | grep -q '= 4294967295$'; }
waitfor 50 on_every_desktop || fail "the strip is not on every desktop: $(xprop -id "$strip" _NET_WM_DESKTOP)"
echo "strip at $sx,$sy, $sw x $sh; work area $(workarea)"
shot strip

dashboard_window() {
  local w
  for w in $(xdotool search --onlyvisible --class corvella 2>/dev/null); do
    [ "$w" != "$strip" ] && xwininfo -id "$w" | grep -q 'Width: 330' && { echo "$w"; return 0; }
  done
  return 1
}
px=$((ix + iw / 2)) py=$((iy + ih / 2))
xdotool mousemove "$px" "$py"
xdotool click 1
waitfor 50 dashboard_window || fail "a click on the item opened no dashboard"
sleep 0.3  # the window manager's last move, had it one
read -r dx dy dw dh <<<"$(geometry "$(dashboard_window)")"
asked=$(grep -A2 'member=Activate' "$work/activate.log" | grep -o 'int32 -\?[0-9]*' | awk '{print $2}' | paste -sd, -)
echo "clicked at $px,$py; the panel asked for Activate($asked); dashboard at $dx,$dy, $dw x $dh"
shot dashboard
# Over the item's column (or against the screen's right edge beside it), right above the panel.
((dx <= px && px < dx + dw + 48 && dx + dw <= 1280)) || fail "the dashboard opened at x $dx, away from the click at x $px"
((dy + dh <= 760 && dy + dh >= 760 - 48)) || fail "the dashboard opened at y $dy ($dh high), not above the panel"
xdotool key Escape
closed() { ! dashboard_window; }
waitfor 30 closed || fail "Escape left the dashboard open"

# On the second desktop the strip is still drawn at the top right.
xdotool set_desktop 1
second() { xprop -root _NET_CURRENT_DESKTOP | grep -q '= 1$'; }
waitfor 50 second || fail "Cinnamon did not switch to the second desktop"
strip_drawn() {
  QT_QPA_PLATFORM=xcb "$probe" $((sx - sw - 40)) 0 $((2 * sw + 40)) $((sh + 40)) >"$work/probe" 2>/dev/null || return 1
  read -r qx qy qw qh _ <"$work/probe"
  ((qx >= sx && qy >= sy && qx + qw <= sx + sw && qy + qh <= sy + sh && qw * 10 >= sw * 9 && qh * 10 >= sh * 8))
}
waitfor 50 strip_drawn || fail "no strip drawn on the second desktop: $(cat "$work/probe")"
echo "strip drawn on the second desktop: $(cat "$work/probe")"
shot desktop-2
echo "PASS"
