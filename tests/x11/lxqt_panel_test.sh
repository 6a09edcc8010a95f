#!/usr/bin/env bash
# The program's item in lxqt-panel (its status notifier plugin runs the watcher and hosts the
# items), on a virtual display under openbox: the panel looks the item's icon up by its name, in
# the folder the item names (IconThemePath) when no theme of its own holds it, and draws it: the
# item's place in the panel is not the panel's background alone.
#
# Usage: lxqt_panel_test.sh CORVELLA FIXTURES SCREEN_PROBE
# Exits 77 (skipped) naming what is missing when a tool is not installed.
set -euo pipefail

corvella=$1
fixtures=$2
probe=$3
. "$(dirname "$0")/panel_session.sh"

require_tools Xvfb openbox lxqt-panel xdotool xprop xwininfo dbus-daemon dbus-send

start_session

# One panel along the top with the status notifier plugin alone.
mkdir -p "$XDG_CONFIG_HOME/lxqt"
cat >"$XDG_CONFIG_HOME/lxqt/panel.conf" <<'CONF'
panels=panel1

[panel1]
plugins=statusnotifier
position=Top
desktop=0
panelSize=32
iconSize=24

[statusnotifier]
type=statusnotifier
alignment=Left
CONF
QT_QPA_PLATFORM=xcb lxqt-panel >"$work/panel.log" 2>&1 &
pids+=($!)
waitfor 150 bus_has org.kde.StatusNotifierWatcher || fail "lxqt-panel runs no StatusNotifierWatcher"

start_program
waitfor 150 has_items || fail "the program's item never registered with the panel's watcher"
echo "item registered: $(watched_items | head -1)"

waitfor 100 panel_window lxqt-panel || fail "no panel window"
panel=$(panel_window lxqt-panel)
read -r px py pw ph <<<"$(geometry "$panel")"
echo "panel $panel at $px,$py, $pw x $ph"
drawn() { QT_QPA_PLATFORM=xcb "$probe" "$px" "$py" "$pw" "$ph" "$work/panel.png" >"$work/probe" 2>/dev/null; }
if ! waitfor 100 drawn; then
  fail "the panel shows a blank item: $(cat "$work/probe")"
fi
read -r ix iy iw ih count <"$work/probe"
echo "icon drawn at $ix,$iy, $iw x $ih ($count pixels not the panel's background)"
((iw >= 8 && ih >= 8)) || fail "what the panel drew is no icon: $iw x $ih"
if [ -n "${CORVELLA_SCREENSHOTS:-}" ]; then cp "$work/panel.png" "$CORVELLA_SCREENSHOTS/lxqt-panel.png"; fi
echo "PASS"
