#!/usr/bin/env bash
# The strip beside a real panel (lxqt-panel at the top edge, which reserves its own band and hosts
# StatusNotifierItems) under openbox on a virtual X display, as a table:
#   showStrip true or false x the panel present or gone x the strip placed before or after hiding.
# Each row waits (with a bound) until the strip is where the row says and checks the band it
# reserves (_NET_WM_STRUT_PARTIAL on its window) and the root's _NET_WORKAREA:
#  - a shown strip sits at the top-right below the panel's band when the panel is there and at the
#    top of the screen when it is not, and reserves down to its own bottom edge over its own columns;
#  - a hidden strip (showStrip false while the panel hosts the item) is unmapped and reserves nothing;
#  - showStrip written into defaults.json while the program runs takes effect with the next cycle.
#
# Usage: panel_strip_test.sh CORVELLA SCREEN_PROBE
# SCREEN_PROBE writes a PNG of a region of the screen; with CORVELLA_SHOTS_DIR set, every row
# leaves one of the whole screen there.
# CORVELLA_X11_DISPLAY (a number) picks the display; unset, the server picks a free one.
# Exits 77 (skipped) naming what is missing when a tool is not installed.
set -euo pipefail

corvella=$1
probe=$2

. "$(dirname "$0")/../support/desktop_session.sh"
require_tools Xvfb openbox lxqt-panel xdotool xprop xwininfo dbus-daemon
# The panel and the program are restarted row by row, outside `pids`.
panel_pid=
program_pid=
stop_more() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  [ -z "$panel_pid" ] || kill "$panel_pid" 2>/dev/null || true
}

start_display
start_openbox
start_private_bus

mkdir -p "$work/config/corvella" "$work/panel-config/lxqt" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime

# The panel, pinned: one 32-pixel panel across the top edge holding only the StatusNotifierItem
# host, in a configuration of its own, opaque (no compositor here) so that the pictures show it.
panel_height=32
cat >"$work/panel-config/lxqt/panel.conf" <<EOF
[panel1]
plugins=statusnotifier
position=Top
desktop=0
panelSize=$panel_height
iconSize=22
lineCount=1
width=100
width-percent=true
hidable=false
background-color=#2e4a66
opacity=100

[statusnotifier]
type=statusnotifier
EOF
panel_window() {
  local w
  for w in $(xdotool search --onlyvisible --class 'lxqt-panel' 2>/dev/null); do
    if xprop -id "$w" _NET_WM_STRUT_PARTIAL 2>/dev/null | grep -q ' = '; then echo "$w"; return 0; fi
  done
  return 1
}
workarea_top() { xprop -root _NET_WORKAREA | sed 's/.*= //' | cut -d, -f2 | tr -d ' '; }
start_panel() {
  QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/panel-config" HOME="$work" lxqt-panel >>"$work/panel.log" 2>&1 &
  panel_pid=$!
  # Up, reserving its band (the work area starts at or below it), and hosting items.
  panel_up() {
    panel_window && (($(workarea_top) >= panel_height)) &&
      dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames |
      grep -q org.kde.StatusNotifierHost
  }
  waitfor 150 panel_up || fail "lxqt-panel did not come up with its band at the top edge"
}
stop_panel() {
  kill "$panel_pid"
  wait "$panel_pid" 2>/dev/null || true
  panel_pid=
}

settings() { # showStrip value; written whole and renamed into place, as an editor saves
  printf '{"hasLaunchedBefore": true, "showStrip": %s}\n' "$1" >"$work/config/corvella/defaults.json.new"
  mv "$work/config/corvella/defaults.json.new" "$work/config/corvella/defaults.json"
}
start_program() {
  env QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" HOME="$work" NO_AT_BRIDGE=1 \
    "$corvella" >>"$work/corvella.log" 2>&1 &
  program_pid=$!
}
stop_program() {
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  program_pid=
}

# Every window of the program's named Corvella; the strip is the one of the dock type.
program_windows() { xdotool search --name '^Corvella$' 2>/dev/null || true; }
strip_window() {
  local w
  for w in $(program_windows); do
    if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DOCK &&
      xwininfo -id "$w" 2>/dev/null | grep -q IsViewable; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
                           /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
# What the program's windows reserve: "none", or the top band and its columns.
program_band() {
  local w strut bands=()
  for w in $(program_windows); do
    strut=$(xprop -id "$w" _NET_WM_STRUT_PARTIAL 2>/dev/null || true)
    [[ $strut == *' = '* ]] || continue
    IFS=', ' read -r -a s <<<"${strut#*= }"
    local sum=0 v
    for v in "${s[@]}"; do sum=$((sum + v)); done
    ((sum == 0)) || bands+=("top ${s[2]} x ${s[8]}..${s[9]}")
  done
  ((${#bands[@]})) && echo "${bands[*]}" || echo none
}

observed=
# The strip as it is now: "shown X Y W H | band | workarea-top" or "hidden | band | workarea-top".
observe() {
  local w
  if w=$(strip_window); then
    observed="shown $(geometry "$w") | $(program_band) | $(workarea_top)"
  else
    observed="hidden | $(program_band) | $(workarea_top)"
  fi
}
# Whether the strip is as expected: shown at the top-right at y $2, reserving down to its bottom
# over its own columns, the work area starting there; or hidden, reserving nothing, the work area
# starting at $2 (the panel's band or the screen's top).
matches() {
  observe
  local expect=$1 y=$2 sx sy sw sh
  if [ "$expect" = shown ]; then
    [[ $observed == shown* ]] || return 1
    read -r _ sx sy sw sh _ <<<"$observed"
    ((sy == y && sx + sw == 1280)) || return 1
    [ "$(program_band)" = "top $((sy + sh)) x $sx..$((sx + sw - 1))" ] || return 1
    (($(workarea_top) == sy + sh))
  else
    [[ $observed == hidden* ]] && [ "$(program_band)" = none ] && (($(workarea_top) == y))
  fi
}

results=()
shot=0
# row SHOWSTRIP PANEL PLACED EXPECT Y: waits up to 10 s (three cycles) for the strip to match.
row() {
  local label="showStrip=$1 panel=$2 placed=$3" since
  since=$(date +%s%N)
  if waitfor 100 matches "$4" "$5"; then
    results+=("ok    $label: $observed (after $((($(date +%s%N) - since) / 1000000)) ms)")
  else
    results+=("FAIL  $label: want $4 at $5, got $observed")
    printf '%s\n' "${results[@]}"
    fail "$label: the strip should be $4 at y $5; it is $observed"
  fi
  if [ -n "${CORVELLA_SHOTS_DIR:-}" ]; then
    shot=$((shot + 1))
    mkdir -p "$CORVELLA_SHOTS_DIR"
    "$probe" 0 0 1280 800 "$CORVELLA_SHOTS_DIR/$(printf '%02d' $shot)-showStrip-$1-panel-$2-placed-$3.png" >/dev/null || true
  fi
}

# The strip wanted: it moves with the panel, never staying below a band that has gone.
settings true
start_panel
start_program
row true present before shown "$panel_height"
stop_panel
row true gone before shown 0
start_panel
row true present before shown "$panel_height"

# Hidden by hand while the panel shows the item, then the panel goes (the strip must come back
# at the top, not below the band it had) and comes back.
settings false
row false present before hidden "$panel_height"
stop_panel
row false gone before shown 0
start_panel
row false present before hidden "$panel_height"
settings true
row true present before shown "$panel_height"

# Hidden from the start: never placed until the panel goes.
stop_program
settings false
start_program
# Up and hosted by the panel before the row looks: a strip that shows now shows wrongly.
item_hosted() {
  dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
    string:RegisteredStatusNotifierItems | grep -q 'string "'
}
waitfor 100 item_hosted || fail "the program's item never reached the panel"
row false present after hidden "$panel_height"
stop_panel
row false gone after shown 0
start_panel
row false present after hidden "$panel_height"
stop_panel
settings true
row true gone after shown 0

printf '%s\n' "${results[@]}"
echo "PASS"
