#!/usr/bin/env bash
# The program on a virtual X display under a real EWMH window manager (openbox), as a new user
# meets it, with the GTK desktop theme GNOME users have:
#  - the first-launch window asks the window manager for moving and closing only (_MOTIF_WM_HINTS),
#    keeps its taskbar entry, and Return finishes it (it opens no browser);
#  - then the strip is a dock at the top-right of the screen that reserves its band at the top
#    edge (_NET_WM_STRUT_PARTIAL over its own x range), so a window maximised from its title bar
#    has its frame start at or below the strip's bottom edge;
#  - it is on every desktop, and the dashboard opens under it from the first click on;
#  - when the screen changes size, the strip moves to its new top-right and its band follows.
#
# Usage: openbox_test.sh CORVELLA FIXTURES
# Exits 77 (skipped) naming what is missing when a tool is not installed.
set -euo pipefail

corvella=$1
fixtures=$2

. "$(dirname "$0")/../support/desktop_session.sh"
require_tools Xvfb openbox xterm xdotool xprop xwininfo xrandr dbus-daemon
if [ -z "$(find /usr/lib /usr/local/lib -path '*/qt6/plugins/platformthemes/libqgtk3.so' -print -quit 2>/dev/null)" ]; then
  skip "Qt's GTK platform theme is not installed (qt6-gtk-platformtheme; scripts/install-deps installs it)"
fi

# "x y width height" of a window, from the server (frames included when given the frame).
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
                           /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; }
# The program's visible windows of one EWMH type.
windows_of_type() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Corvella$' 2>/dev/null); do
    if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "$1"; then echo "$w"; fi
  done
}
has_window_of_type() { [ -n "$(windows_of_type "$1")" ]; }

# A display of its own, a window manager, a session bus of its own without service activation,
# and a browser that only notes what it was asked to open.
start_display
start_openbox
start_private_bus

mkdir -p "$work/bin" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
printf '#!/bin/sh\necho "$@" >>"%s/opened"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

# The first launch (no settings yet).
env PATH="$work/bin:$PATH" QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=gtk3 XDG_CONFIG_HOME="$work/config" \
  XDG_RUNTIME_DIR="$work/runtime" HOME="$work" NO_AT_BRIDGE=1 \
  "$corvella" --sysfs "$fixtures/sys-none" >"$work/corvella.log" 2>&1 &
program=$!
pids+=($program)
waitfor 200 has_window_of_type _NET_WM_WINDOW_TYPE_NORMAL ||
  fail "no first-launch window: $(cat "$work/corvella.log")"
first=$(windows_of_type _NET_WM_WINDOW_TYPE_NORMAL | head -1)

# Motif's layout: flags, functions, decorations, input mode, status; functions 0x24 = move | close.
hints=$(xprop -id "$first" _MOTIF_WM_HINTS)
IFS=', ' read -r flags functions _ <<<"${hints#*= }"
[[ $flags =~ ^0x[0-9a-f]+$ && $functions =~ ^0x[0-9a-f]+$ ]] || fail "first-launch window without Motif hints: $hints"
((flags & 1)) && ((functions == 0x24)) || fail "first-launch window asks for more than moving and closing: $hints"
state=$(xprop -id "$first" _NET_WM_STATE)
[[ $state != *SKIP_TASKBAR* ]] || fail "the first-launch window left the taskbar: $state"
echo "first-launch window $first: $hints; actions: $(xprop -id "$first" _NET_WM_ALLOWED_ACTIONS | sed 's/.*= //')"

# Return finishes, whatever the theme put the focus on.
timeout 10 xdotool windowactivate --sync "$first" >/dev/null 2>&1 || true
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$first" ]; }
waitfor 50 active || fail "the first-launch window never became active"
xdotool key Return
gone() { ! viewable "$first"; }
waitfor 50 gone || fail "Return left the first-launch window open"
[ ! -e "$work/opened" ] || fail "Return opened $(cat "$work/opened")"

# Monitoring has started: the strip.
waitfor 100 has_window_of_type _NET_WM_WINDOW_TYPE_DOCK || fail "no strip (a dock window) after the first launch"
strip=$(windows_of_type _NET_WM_WINDOW_TYPE_DOCK | head -1)
read -r sx sy sw sh <<<"$(geometry "$strip")"
echo "strip $strip at $sx,$sy, $sw x $sh"
((sy == 0 && sx + sw == 1280)) || fail "the strip is not at the top-right: $sx,$sy $sw x $sh"
strut=$(xprop -id "$strip" _NET_WM_STRUT_PARTIAL)
IFS=', ' read -r -a s <<<"${strut#*= }"
((${#s[@]} == 12)) || fail "the strip reserves no band: $strut"
((s[2] == sy + sh && s[8] == sx && s[9] == sx + sw - 1)) || fail "the strip's band is not its own: $strut"
echo "strut: ${strut#*= }; work area: $(xprop -root _NET_WORKAREA | sed 's/.*= //' | cut -d, -f1-4)"

# The first dashboard after the first launch, and the next, open under the strip, their right
# edges at its right edge.
dashboard_window() {
  local w
  for w in $(xdotool search --onlyvisible --class corvella 2>/dev/null); do
    [ "$w" != "$strip" ] && [ "$w" != "$first" ] && xwininfo -id "$w" | grep -q 'Width: 330' && { echo "$w"; return 0; }
  done
  return 1
}
closed() { ! dashboard_window; }
dashboards_under_strip() {
  local opening dx dy dw dh
  for opening in first second; do
    xdotool mousemove $((sx + 10)) $((sy + sh / 2)) click 1
    waitfor 50 dashboard_window || fail "a click on the strip opened no dashboard"
    read -r dx dy dw dh <<<"$(geometry "$(dashboard_window)")"
    echo "$opening dashboard at $dx,$dy, $dw x $dh"
    ((dx + dw == sx + sw && dy == sy + sh)) ||
      fail "the $opening dashboard $1 opened at $dx,$dy, not under the strip (at $sx,$sy, $sw x $sh)"
    xdotool key Escape
    waitfor 50 closed || fail "Escape left the dashboard open"
  done
}
dashboards_under_strip "after the first launch"

# The strip belongs to every desktop (EWMH: _NET_WM_DESKTOP 0xFFFFFFFF): on the second desktop it
# is shown and the work area there starts below it.
desktop=$(xprop -id "$strip" _NET_WM_DESKTOP | sed 's/.*= //')
((desktop == 0xFFFFFFFF)) || fail "the strip is on desktop $desktop only"
xdotool set_desktop 1
on_second() { [ "$(xprop -root _NET_CURRENT_DESKTOP | sed 's/.*= //')" = 1 ]; }
waitfor 50 on_second || fail "openbox did not switch to the second desktop"
waitfor 50 viewable "$strip" || fail "no strip on the second desktop"
IFS=', ' read -r -a area <<<"$(xprop -root _NET_WORKAREA | sed 's/.*= //')"
((${#area[@]} >= 8 && area[5] >= sy + sh)) || fail "the second desktop's work area ignores the strip: ${area[*]}"
echo "second desktop: strip shown; work areas ${area[*]}"
xdotool set_desktop 0
on_first() { [ "$(xprop -root _NET_CURRENT_DESKTOP | sed 's/.*= //')" = 0 ]; }
waitfor 50 on_first || fail "openbox did not switch back to the first desktop"

# A terminal, maximised from its title bar as a user does: a double click.
xterm -title corvella-probe -geometry 60x10+200+300 -e sleep 600 &
pids+=($!)
probe_shown() { [ -n "$(xdotool search --onlyvisible --name '^corvella-probe$' 2>/dev/null)" ]; }
waitfor 100 probe_shown || fail "xterm did not start"
probe=$(xdotool search --onlyvisible --name '^corvella-probe$' | head -1)
frame=$(xwininfo -tree -id "$probe" | awk '/Parent window id/{print $4}')
read -r fx fy fw fh <<<"$(geometry "$frame")"
IFS=', ' read -r -a extents <<<"$(xprop -id "$probe" _NET_FRAME_EXTENTS | sed 's/.*= //')"
xdotool mousemove $((fx + fw / 2)) $((fy + extents[2] / 2)) click 1 sleep 0.1 click 1
maximised() { xprop -id "$probe" _NET_WM_STATE | grep -q MAXIMIZED_VERT; }
waitfor 50 maximised || fail "the terminal did not maximise"
# The state is set before the frame is moved: wait until the frame has left its old place and
# grown, and reads the same on two polls in a row (its last move done), so the check below never
# looks at the frame where it was before maximising.
before="$fx $fy $fw $fh"
y0=$fy h0=$fh last=
frame_settled() {
  local now
  now=$(geometry "$frame")
  read -r fx fy fw fh <<<"$now"
  local previous=$last
  last=$now
  [ "$now" = "$previous" ] && ((fh > h0 && fy != y0))
}
waitfor 50 frame_settled || fail "the maximised terminal's frame did not move: it was at $before, now at $fx $fy $fw $fh"
echo "maximised terminal's frame at $fx,$fy, $fw x $fh"
((fy >= sy + sh)) || fail "the maximised terminal's title bar runs under the strip: frame at y $fy, strip ends at $((sy + sh))"

# The screen shrinks (a monitor swapped for a smaller one): the strip keeps to the top-right, and
# the band it reserves moves with it.
output=$(xrandr | awk '/ connected/{print $1; exit}')
xrandr --newmode corvella-small 10 1200 1201 1202 1203 700 701 702 703 >/dev/null 2>&1 || true
xrandr --addmode "$output" corvella-small && xrandr --output "$output" --mode corvella-small ||
  fail "the virtual screen could not be resized"
at_new_corner() {
  read -r sx sy sw sh <<<"$(geometry "$strip")"
  ((sy == 0 && sx + sw == 1200))
}
waitfor 50 at_new_corner || fail "the strip stayed at $sx,$sy on a 1200-pixel-wide screen"
band_follows() {
  strut=$(xprop -id "$strip" _NET_WM_STRUT_PARTIAL)
  IFS=', ' read -r -a s <<<"${strut#*= }"
  ((${#s[@]} == 12 && s[2] == sy + sh && s[8] == sx && s[9] == sx + sw - 1))
}
waitfor 50 band_follows || fail "the strip's band did not follow it: $strut, strip at $sx,$sy $sw x $sh"
echo "after the screen shrank: strip at $sx,$sy; strut: ${strut#*= }"

# A fresh start of a program that has run before: its first dashboard opens under the strip too.
kill "$program"
wait "$program" 2>/dev/null || true
strip_gone() { ! has_window_of_type _NET_WM_WINDOW_TYPE_DOCK; }
waitfor 50 strip_gone || fail "the strip stayed after the program ended"
env QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=gtk3 XDG_CONFIG_HOME="$work/config" \
  XDG_RUNTIME_DIR="$work/runtime" HOME="$work" NO_AT_BRIDGE=1 \
  "$corvella" --sysfs "$fixtures/sys-none" >>"$work/corvella.log" 2>&1 &
pids+=($!)
waitfor 100 has_window_of_type _NET_WM_WINDOW_TYPE_DOCK || fail "no strip after a fresh start"
strip=$(windows_of_type _NET_WM_WINDOW_TYPE_DOCK | head -1)
read -r sx sy sw sh <<<"$(geometry "$strip")"
echo "fresh start: strip at $sx,$sy, $sw x $sh"
dashboards_under_strip "after a fresh start"
echo "PASS"
