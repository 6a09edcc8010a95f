# Shared by the panel tests (sourced): a virtual display of its own under openbox, a session bus of
# its own that starts services as a desktop's bus does (the panels' settings daemons), and the
# program with settings that skip the first launch and leave the strip to the panel.
# Sets work (removed at the end), DISPLAY and DBUS_SESSION_BUS_ADDRESS.

. "$(dirname "${BASH_SOURCE[0]}")/../support/desktop_session.sh"

start_session() {
  mkdir -p "$work/config/corvella" "$work/runtime" "$work/home"
  chmod 700 "$work/runtime"
  export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
  # No accessibility bus: nothing here reads it, and GTK would start one.
  export NO_AT_BRIDGE=1 GTK_A11Y=none
  start_display
  start_openbox
  # The standard session configuration: services are started on demand, with this environment.
  dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >/dev/null 2>"$work/bus.log" &
  pids+=($!)
  waitfor 100 test -s "$work/bus" || fail "the session bus did not start"
  export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
}

bus_has() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# The items the panel's watcher holds.
watched_items() {
  dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
    string:RegisteredStatusNotifierItems 2>/dev/null | grep -o 'string "[^"]*"' | sed 's/string "\(.*\)"/\1/'
}
has_items() { [ -n "$(watched_items)" ]; }

start_program() {
  printf '{"hasLaunchedBefore": true, "showStrip": false}\n' >"$XDG_CONFIG_HOME/corvella/defaults.json"
  QT_QPA_PLATFORM=xcb LANG=C "$corvella" --procfs "$fixtures/proc-captured" --sysfs "$fixtures/sys-none" \
    >"$work/corvella.log" 2>&1 &
  program=$!
  pids+=($program)
}

# The program has ended (a child that ended stays a zombie until waited for).
ended() { ! grep -q -v '^[^)]*) Z' "/proc/$program/stat" 2>/dev/null; }

# "x y width height" of a window, from the server.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
                           /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}

# The biggest visible window of a class: a panel.
panel_window() {
  local w best= area=0 x y width height
  for w in $(xdotool search --onlyvisible --class "$1" 2>/dev/null); do
    read -r x y width height <<<"$(geometry "$w")"
    if ((width * height > area)); then best=$w area=$((width * height)); fi
  done
  [ -n "$best" ] && echo "$best"
}
