# Sourced by the end-to-end scripts that run the real program on a desktop of their own: a folder
# for everything the run makes, removed at the end with every process started; a virtual display;
# openbox; a private session bus. skip exits 77 with its reason, fail exits 1 showing the logs.
# Sets: work, pids. CORVELLA_X11_DISPLAY (a number) picks the display; unset, the server picks a
# free one.

skip() { echo "SKIP: $*"; exit 77; }
fail() {
  echo "FAIL: $*"
  local log
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- ${log##*/}"; tail -20 "$log"; }; done
  exit 1
}

require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps installs it)"
  done
}

work=$(mktemp -d)
pids=()
# Processes a script keeps outside `pids` (restarted ones) end first, through its own `stop_more`.
cleanup() {
  if declare -F stop_more >/dev/null; then stop_more; fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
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

# A 1280×800 display of its own; exports DISPLAY once the server answers. -noreset: an X server
# resets when its last client leaves, refusing connections meanwhile, so the probe's leaving
# would otherwise race the next client (the window manager) in.
start_display() {
  if [ -n "${CORVELLA_X11_DISPLAY:-}" ]; then
    echo "$CORVELLA_X11_DISPLAY" >"$work/display"
    Xvfb ":$CORVELLA_X11_DISPLAY" -screen 0 1280x800x24 -nolisten tcp -noreset 2>"$work/xvfb.log" &
  else
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  fi
  pids+=($!)
  waitfor 100 test -s "$work/display" || fail "the virtual display did not start"
  export DISPLAY=":$(head -1 "$work/display")"
  waitfor 100 xprop -root || fail "the virtual display does not answer"
}

start_openbox() {
  HOME=$work openbox >"$work/openbox.log" 2>&1 &
  pids+=($!)
  wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
  waitfor 100 wm_ready || fail "openbox did not start"
}

# A session bus of the run's own that starts no service on demand: only what the script starts
# answers. It listens in the folder $1 (default: the run's), started through the command words
# that follow (such as another user's environment). Exports DBUS_SESSION_BUS_ADDRESS.
start_private_bus() {
  local listen=${1:-$work}
  shift $(($# > 0 ? 1 : 0))
  cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$listen</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  chmod 644 "$work/bus.conf"
  "$@" dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3>"$work/bus" 2>"$work/bus.log" &
  pids+=($!)
  waitfor 100 test -s "$work/bus" || fail "the session bus did not start"
  export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
}

# A stand-in system bus beside the private session bus (start_private_bus first), for desktops
# that ask the system bus for logind, accounts and more: a bus of the run's own that answers for
# nobody.
start_system_bus() {
  sed 's|<type>session</type>|<type>system</type>|' "$work/bus.conf" >"$work/system.conf"
  dbus-daemon --config-file="$work/system.conf" --nofork --print-address=3 3>"$work/system-bus" 2>"$work/system-bus.log" &
  pids+=($!)
  waitfor 100 test -s "$work/system-bus" || fail "the stand-in system bus did not start"
  export DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$work/system-bus")
}
