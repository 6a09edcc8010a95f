#!/usr/bin/env bash
# The strip on stock GNOME Shell under X11 (no AppIndicator extension, so no panel hosts the item):
# the shell's top bar is published only in the work area (_NET_WORKAREA), not as any window's
# band, and the strip must sit below it, fully visible, and open the dashboard under itself when
# clicked; the settings and history windows open centred, title bar included. The shell runs on a
# virtual display with a private session bus and a stand-in system bus, its settings in a key file
# of the run's own.
#
# Usage: gnome_shell_test.sh CORVELLA SCREEN_PROBE
# With CORVELLA_SHOTS_DIR set, leaves a picture of the whole screen there.
# Exits 77 (skipped) naming what is missing when a tool is not installed.
set -euo pipefail

corvella=$1
probe=$2

. "$(dirname "$0")/../support/desktop_session.sh"
require_tools Xvfb gnome-shell xdotool xprop xwininfo dbus-daemon

start_display
start_private_bus
# The shell asks the system bus for logind, accounts and more.
start_system_bus

mkdir -p "$work/runtime" "$work/config/glib-2.0/settings" "$work/config/corvella"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
# No welcome tour over the desktop.
printf "[org/gnome/shell]\nwelcome-dialog-last-shown-version='999'\n" >"$work/config/glib-2.0/settings/keyfile"
env HOME="$work" XDG_CONFIG_HOME="$work/config" GSETTINGS_BACKEND=keyfile \
  gnome-shell --x11 --replace --sm-disable >"$work/shell.log" 2>&1 &
pids+=($!)

# The work area's top edge; 0 until the window manager publishes one.
workarea_top() {
  local top
  top=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= //p' | cut -d, -f2 | tr -d ' ')
  [[ $top =~ ^[0-9]+$ ]] && echo "$top" || echo 0
}
bar_up() { (($(workarea_top) > 0)); }
waitfor 300 bar_up || fail "GNOME Shell published no work area below its bar"
bar=$(workarea_top)
echo "GNOME Shell's work area: $(xprop -root _NET_WORKAREA | sed 's/.*= //' | cut -d, -f1-4)"
# No window but the shell's own reserves anything.
for w in $(xprop -root _NET_CLIENT_LIST | sed 's/.*# //' | tr ',' ' '); do
  if xprop -id "$w" _NET_WM_STRUT_PARTIAL 2>/dev/null | grep -q ' = '; then fail "a window $w reserves a band of its own"; fi
done

printf '{"hasLaunchedBefore": true}\n' >"$work/config/corvella/defaults.json"
env QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" HOME="$work" NO_AT_BRIDGE=1 \
  "$corvella" >"$work/corvella.log" 2>&1 &
pids+=($!)

strip_window() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Corvella$' 2>/dev/null); do
    if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DOCK; then echo "$w"; return 0; fi
  done
  return 1
}
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
                           /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
waitfor 150 strip_window || fail "no strip"
strip=$(strip_window)
# Placed below the bar, and still there once the shell has counted the strip's own band into the
# work area (the strip must not follow its own band down).
below_bar() {
  read -r sx sy sw sh <<<"$(geometry "$strip")"
  ((sy >= bar && sx + sw == 1280)) && (($(workarea_top) >= sy + sh))
}
waitfor 100 below_bar || fail "the strip is at $sx,$sy ($sw x $sh), under the shell's bar down to $bar"
sleep 0.5  # the window manager's answer to the band, had the strip moved again
read -r sx sy sw sh <<<"$(geometry "$strip")"
((sy == bar)) || fail "the strip moved on to $sx,$sy after its band was counted (the bar ends at $bar)"
echo "strip at $sx,$sy, $sw x $sh; its band: $(xprop -id "$strip" _NET_WM_STRUT_PARTIAL | sed 's/.*= //');" \
  "work area now: $(xprop -root _NET_WORKAREA | sed 's/.*= //' | cut -d, -f1-4)"

# The shell starts in its overview; Escape leaves it. Then the strip's pixels show on the screen:
# what differs from the desktop around it is the strip's own rectangle.
# (The region is more than twice the strip's width: the probe passes over rows mostly unlike the
# background as borders.)
margin=40
drawn() {
  QT_QPA_PLATFORM=xcb "$probe" $((sx - sw - margin)) $((sy)) $((2 * sw + margin)) $((sh + margin)) >"$work/probe" 2>/dev/null ||
    return 1
  read -r px py pw ph _ <"$work/probe"
  ((px >= sx && py >= sy && px + pw <= sx + sw && py + ph <= sy + sh && pw * 10 >= sw * 9 && ph * 10 >= sh * 8))
}
shown() { xdotool key Escape; sleep 0.2; drawn; }
waitfor 50 shown || fail "the strip is not seen on the screen: $(cat "$work/probe")"
echo "strip as drawn: $(cat "$work/probe")"
if [ -n "${CORVELLA_SHOTS_DIR:-}" ]; then
  mkdir -p "$CORVELLA_SHOTS_DIR"
  QT_QPA_PLATFORM=xcb "$probe" 0 0 1280 800 "$CORVELLA_SHOTS_DIR/gnome-shell-x11-strip.png" >/dev/null || true
fi

# A click on it opens the dashboard under it.
dashboard_window() {
  local w
  for w in $(xdotool search --onlyvisible --class corvella 2>/dev/null); do
    [ "$w" != "$strip" ] && xwininfo -id "$w" | grep -q 'Width: 330' && { echo "$w"; return 0; }
  done
  return 1
}
xdotool mousemove $((sx + 10)) $((sy + sh / 2)) click 1
waitfor 50 dashboard_window || fail "a click on the strip opened no dashboard"
read -r dx dy dw dh <<<"$(geometry "$(dashboard_window)")"
echo "dashboard at $dx,$dy, $dw x $dh"
((dx + dw == sx + sw && dy == sy + sh)) || fail "the dashboard opened at $dx,$dy, not under the strip"
if [ -n "${CORVELLA_SHOTS_DIR:-}" ]; then
  QT_QPA_PLATFORM=xcb "$probe" 0 0 1280 800 "$CORVELLA_SHOTS_DIR/gnome-shell-x11-dashboard.png" >/dev/null || true
fi
xdotool key Escape

# The settings and history windows, opened from the item's menu (its entries 2 and 4, as a panel
# would send them), open centred on the work area with the shell's title bar counted, at the
# size of their content.
item=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames |
  grep -o 'org.kde.StatusNotifierItem-[0-9-]*' | head -1)
[ -n "$item" ] || fail "the program published no panel item"
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
# The window $w, named $1, is framed at last, its frame centred on the work area and its size
# $2 x $3 (a height of 0: any).
check_centred() {
  local name=$1 width=$2 height=$3
  # Its frame where the window manager put it, the same on two looks in a row.
  last= settled=
  settled() {
    read -r wx wy ww wh <<<"$(geometry "$w")"
    IFS=', ' read -r -a extents <<<"$(xprop -id "$w" _NET_FRAME_EXTENTS | sed 's/.*= //')"
    local now="$wx $wy $ww $wh ${extents[*]}" previous=$last
    last=$now
    [ "$now" = "$previous" ]
  }
  sleep 0.2
  waitfor 30 settled || true
  IFS=', ' read -r -a area <<<"$(xprop -root _NET_WORKAREA | sed 's/.*= //')"
  local centre_x=$((area[0] * 2 + area[2])) centre_y=$((area[1] * 2 + area[3]))  # twice the centre
  fx=$((wx - extents[0])) fy=$((wy - extents[2]))
  fw=$((ww + extents[0] + extents[1])) fh=$((wh + extents[2] + extents[3]))
  echo "$name window: $ww x $wh at $wx,$wy; frame $fx,$fy, $fw x $fh; work area ${area[*]:0:4}"
  ((ww == width && (height == 0 || wh == height))) || fail "the $name window is $ww x $wh, not its content's size"
  dx=$((fx * 2 + fw - centre_x)) dy=$((fy * 2 + fh - centre_y))
  ((dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2)) ||
    fail "the $name window's frame is off the work area's centre by $((dx / 2)),$((dy / 2))"
}
framed() {
  w=$(window_named "$1") && [ -n "$w" ] && xprop -id "$w" _NET_FRAME_EXTENTS | grep -q ' = '
}
for entry in "2 Prefer 290 290" "4 History 720 0"; do
  read -r id name width height <<<"$entry"
  dbus-send --session --type=method_call --dest="$item" /MenuBar com.canonical.dbusmenu.Event \
    int32:"$id" string:clicked variant:int32:0 uint32:0
  waitfor 50 framed "$name" || fail "no $name window opened from the item's menu"
  check_centred "$name" "$width" "$height"
done
if [ -n "${CORVELLA_SHOTS_DIR:-}" ]; then
  QT_QPA_PLATFORM=xcb "$probe" 0 0 1280 800 "$CORVELLA_SHOTS_DIR/gnome-shell-x11-windows.png" >/dev/null || true
fi

# A first launch (settings of its own, nothing in them): the first-launch window, the only one
# titled "Corvella" that is not the strip, opens centred with the title bar counted, 620 x 610.
kill "${pids[-1]}"
wait "${pids[-1]}" 2>/dev/null || true
strip_withdrawn() { (($(workarea_top) == bar)); }
waitfor 50 strip_withdrawn || fail "the work area kept the ended program's band: $(xprop -root _NET_WORKAREA)"
mkdir -p "$work/first"
env QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/first" HOME="$work" NO_AT_BRIDGE=1 \
  "$corvella" >"$work/corvella-first.log" 2>&1 &
pids+=($!)
first_launch() {
  local candidate
  for candidate in $(xdotool search --onlyvisible --name '^Corvella$' 2>/dev/null); do
    xprop -id "$candidate" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DOCK && continue
    xprop -id "$candidate" _NET_FRAME_EXTENTS | grep -q ' = ' && { w=$candidate; return 0; }
  done
  return 1
}
waitfor 100 first_launch || fail "a first launch showed no first-launch window"
check_centred "first-launch" 620 610
if [ -n "${CORVELLA_SHOTS_DIR:-}" ]; then
  QT_QPA_PLATFORM=xcb "$probe" 0 0 1280 800 "$CORVELLA_SHOTS_DIR/gnome-shell-x11-first-launch.png" >/dev/null || true
fi
echo "PASS"
