#!/usr/bin/env bash
# A second launch with --show-history, as a user or a desktop launcher starts it beside the running
# program, on a virtual display under openbox with a session bus of its own: the second copy hands
# the request to the first over the bus and ends with 0 within seconds, and the first copy shows its
# history window ("Corvella — History", a window of the first copy's process) and runs on. Then the
# window is closed by the window manager (as its title bar's close button does), minimised and
# closed, and only minimised: each time the next request shows it again, in front and not hidden.
#
# Usage: show_history_test.sh CORVELLA FIXTURES
# Exits 77 (skipped) naming what is missing when a tool is not installed.
set -euo pipefail

corvella=$1
fixtures=$2

. "$(dirname "$0")/../support/desktop_session.sh"
require_tools Xvfb openbox xdotool xprop wmctrl dbus-daemon dbus-send

start_display
start_openbox
start_private_bus

mkdir -p "$work/config/corvella" "$work/runtime" "$work/home"
chmod 700 "$work/runtime"
printf '{"hasLaunchedBefore": true}\n' >"$work/config/corvella/defaults.json"
# Both copies alike: the same display, bus, settings and fake machine.
program=(env QT_QPA_PLATFORM=xcb LANG=C XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
  HOME="$work/home" NO_AT_BRIDGE=1
  "$corvella" --procfs "$fixtures/proc-captured" --sysfs "$fixtures/sys-none")

bus_has() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    "string:$1" 2>/dev/null | grep -q 'boolean true'
}
# The visible windows titled "… History" (xdotool matches the title as a pattern; the exact title
# is checked below from _NET_WM_NAME, which holds it in UTF-8).
history_windows() { xdotool search --onlyvisible --name 'History$' 2>/dev/null; }
has_history_window() { [ -n "$(history_windows)" ]; }

"${program[@]}" >"$work/corvella.log" 2>&1 &
first=$!
pids+=($first)
waitfor 150 bus_has org.corvella.Corvella || fail "the first copy never took its name on the bus"
! has_history_window || fail "a history window before anyone asked for it"

# The second copy: asks, and ends.
started=$(date +%s%N)
status=0
timeout 20 "${program[@]}" --show-history >"$work/second.log" 2>&1 || status=$?
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
echo "the second copy ended with $status after $elapsed_ms ms"
((status == 0)) || fail "the second copy ended with $status: $(cat "$work/second.log")"
((elapsed_ms < 10000)) || fail "the second copy took $elapsed_ms ms to hand over"
[ ! -s "$work/second.log" ] || fail "the second copy said: $(cat "$work/second.log")"

waitfor 100 has_history_window || fail "the first copy showed no history window"
window=$(history_windows | head -1)
title=$(xprop -id "$window" _NET_WM_NAME)
expected='_NET_WM_NAME(UTF8_STRING) = "Corvella — History"'
# xprop writes bytes outside ASCII as octal escapes in the C locale.
expected_escaped='_NET_WM_NAME(UTF8_STRING) = "Corvella \342\200\224 History"'
[ "$title" = "$expected" ] || [ "$title" = "$expected_escaped" ] || fail "the history window is titled: $title"
owner=$(xprop -id "$window" _NET_WM_PID | sed 's/.*= //')
[ "$owner" = "$first" ] || fail "the history window belongs to process $owner, not to the first copy ($first)"
# A child that ended stays a zombie until waited for.
grep -q -v '^[^)]*) Z' "/proc/$first/stat" 2>/dev/null || fail "the first copy ended"
[ "$(history_windows | wc -l)" -eq 1 ] || fail "more than one history window: $(history_windows | tr '\n' ' ')"
echo "history window $window: $title, process $owner"

# Shown means mapped and not minimised in the window manager's eyes.
shown() {
  local w
  w=$(history_windows | head -1)
  [ -n "$w" ] && ! xprop -id "$w" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN
}
gone() { ! has_history_window; }
ask_again() {
  local status=0
  timeout 20 "${program[@]}" --show-history >"$work/again.log" 2>&1 || status=$?
  ((status == 0)) || fail "$1: the asking copy ended with $status: $(cat "$work/again.log")"
  waitfor 100 shown || fail "$1: the history window did not come back"
  [ "$(history_windows | wc -l)" -eq 1 ] || fail "$1: more than one history window"
  window=$(history_windows | head -1)
  echo "$1: shown again"
}
minimise() {
  xdotool windowminimize "$window"
  minimised() { xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }
  waitfor 100 minimised || fail "openbox did not minimise the history window"
}

# Closed by the window manager: WM_DELETE_WINDOW, as the title bar's close button sends it.
wmctrl -i -c "$window"
waitfor 100 gone || fail "wmctrl -c did not close the history window"
ask_again "closed by the window manager"

# Minimised, then closed from the window manager's list (openbox closes minimised windows too).
minimise
wmctrl -i -c "$window"
waitfor 100 gone || fail "wmctrl -c did not close the minimised history window"
ask_again "minimised and closed"

# Only minimised: the request brings it back instead of leaving it in the task list.
minimise
ask_again "minimised"
echo "PASS"
