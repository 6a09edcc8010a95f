#!/usr/bin/env bash
# The program's item in xfce4-panel (its systray plugin hosts StatusNotifierItems and runs the
# watcher), on a virtual display under openbox, as a user meets it: the panel shows the item, a
# right click opens the item's menu (the panel asks with dbusmenu's group calls), and "Quit
# Corvella" chosen there ends the program with status 0.
#
# Usage: xfce4_panel_test.sh CORVELLA FIXTURES SCREEN_PROBE
# Exits 77 (skipped) naming what is missing when a tool is not installed.
set -euo pipefail

corvella=$1
fixtures=$2
probe=$3
. "$(dirname "$0")/panel_session.sh"

require_tools Xvfb openbox xfce4-panel xdotool xprop xwininfo dbus-daemon dbus-send dbus-monitor
[ -e /usr/share/xfce4/panel/plugins/systray.desktop ] || skip "xfce4-panel's systray plugin is not installed"

start_session

# One panel along the top holding the systray plugin alone, pinned through xfconf's files.
channel=$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml
mkdir -p "$channel"
cat >"$channel/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="icon-size" type="uint" value="24"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML
xfce4-panel >"$work/panel.log" 2>&1 &
pids+=($!)
waitfor 150 bus_has org.kde.StatusNotifierWatcher || fail "xfce4-panel runs no StatusNotifierWatcher"

# What the panel asks of the item's menu, for the report below.
dbus-monitor --session "interface='com.canonical.dbusmenu'" >"$work/monitor.log" 2>&1 &
pids+=($!)

start_program
waitfor 150 has_items || fail "the program's item never registered with the panel's watcher"
service=$(watched_items | head -1)
echo "item registered: $service"

waitfor 100 panel_window xfce4-panel || fail "no panel window"
panel=$(panel_window xfce4-panel)
read -r px py pw ph <<<"$(geometry "$panel")"
echo "panel $panel at $px,$py, $pw x $ph"
# The item is the panel's only drawing: wait until it is there, and find it.
drawn() { QT_QPA_PLATFORM=xcb "$probe" "$px" "$py" "$pw" "$ph" "$work/panel.png" >"$work/probe" 2>/dev/null; }
waitfor 100 drawn || fail "the panel shows nothing where the item should be"
read -r ix iy iw ih _ <"$work/probe"
echo "item drawn at $ix,$iy, $iw x $ih"
if [ -n "${CORVELLA_SCREENSHOTS:-}" ]; then cp "$work/panel.png" "$CORVELLA_SCREENSHOTS/xfce4-panel.png"; fi

# A right click on the item opens its menu; the last entry is Quit.
visible() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }
before=$(visible)
seen=$(wc -l <"$work/monitor.log")
menu_asked() { tail -n +$((seen + 1)) "$work/monitor.log" | grep -q -E 'member=(AboutToShow|AboutToShowGroup)\b'; }
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2))
sleep 0.2
xdotool click 3
waitfor 50 menu_asked || fail "a right click on the item asked nothing of its menu"
# The menu is a GTK popup (an override-redirect window of the plugin's process): wait until it is
# mapped, then pick its last entry.
popup() {
  local w
  for w in $(comm -13 <(echo "$before") <(visible)); do
    xwininfo -id "$w" | grep -q 'Override Redirect State: yes' || continue
    read -r mx my mw mh <<<"$(geometry "$w")"
    ((mw > 40 && mh > 40)) && return 0
  done
  return 1
}
waitfor 50 popup || fail "no menu opened"
popup
echo "menu open at $mx,$my, $mw x $mh"
if [ -n "${CORVELLA_SCREENSHOTS:-}" ]; then
  QT_QPA_PLATFORM=xcb "$probe" "$mx" "$my" "$mw" "$mh" "$CORVELLA_SCREENSHOTS/xfce4-panel-menu.png" >/dev/null || true
fi
xdotool key Up
xdotool key Return

waitfor 100 ended || fail "Quit chosen in xfce4-panel's menu left the program running"
status=0
wait "$program" || status=$?
echo "dbusmenu calls of xfce4-panel after the right click: $(tail -n +$((seen + 1)) "$work/monitor.log" |
  grep -o 'member=[A-Za-z]*' | uniq -c | tr -s ' \n' ' ')"
((status == 0)) || fail "the program ended with status $status"
echo "PASS"
