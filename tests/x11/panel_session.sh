# Shared by the panel tests (sourced): a virtual display of its own under openbox, a session bus of
# its own that starts services as a desktop's bus does (the panels' settings daemons), and the
# program with settings that skip the first launch and leave the strip to the panel.
# Needs: $work set to an empty folder the caller removes. Sets DISPLAY and DBUS_SESSION_BUS_ADDRESS.

skip() { echo "SKIP: $*"; exit 77; }
fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- ${log##*/}"; tail -20 "$log"; }; done
  exit 1
}

pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # Services the bus started on its own (the settings daemons) end with it.
  rm -rf "$work"
}
trap cleanup EXIT

# Runs the command until it succeeds, every tenth of a second, at most $1 times.
waitfor() {
  local tries=$1
  shift
  for ((n = 0; n < tries; n++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps installs it)"
  done
}

start_session() {
  mkdir -p "$work/config/corvella" "$work/runtime" "$work/home"
  chmod 700 "$work/runtime"
  export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
  # No accessibility bus: nothing here reads it, and GTK would start one.
  export NO_AT_BRIDGE=1 GTK_A11Y=none
  # The server picks a free display number, or takes the first free one of CORVELLA_TEST_DISPLAYS
  # ("110 111 …") on a machine whose displays are shared out.
  if [ -n "${CORVELLA_TEST_DISPLAYS:-}" ]; then
    local n
    for n in $CORVELLA_TEST_DISPLAYS; do
      [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
      Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp 2>"$work/xvfb.log" &
      pids+=($!)
      echo "$n" >"$work/display"
      break
    done
    [ -s "$work/display" ] || fail "no free display among $CORVELLA_TEST_DISPLAYS"
    export DISPLAY=":$(head -1 "$work/display")"
    waitfor 100 xprop -root -display "$DISPLAY" || fail "the virtual display did not start"
  else
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    pids+=($!)
    waitfor 100 test -s "$work/display" || fail "the virtual display did not start"
    export DISPLAY=":$(head -1 "$work/display")"
  fi
  openbox >"$work/openbox.log" 2>&1 &
  pids+=($!)
  wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
  waitfor 100 wm_ready || fail "openbox did not start"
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
