# Sourced by the measuring scripts (after tests/support/desktop_session.sh, with `corvella` set to
# the program): one running copy of the program on the script's display, its strip, its dashboard.
# Sets: program_env (the copy's environment, for second launches), program_pid. Each copy gets a
# home of its own under $work; `program_launcher`, when set, is put before the program's command
# (a profiler); program_pid is then the program's own process, not the launcher's.

program_env=()
program_pid=
launcher_pid=
program_launcher=()
stop_more() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  if [ -n "$launcher_pid" ]; then wait "$launcher_pid" 2>/dev/null || true; fi
  if [ -n "$program_pid" ]; then
    # A launcher's child is no child of this shell: wait for it to be gone.
    for ((n = 0; n < 100; n++)); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  program_pid=
  launcher_pid=
}

# A fresh program with settings of its own (not a first launch), its strip on screen; $2, when
# given, is the settings file's text instead.
start_program() {
  local home=$work/home-$1
  mkdir -p "$home/config/corvella" "$home/runtime"
  chmod 700 "$home/runtime"
  echo "${2:-{\"hasLaunchedBefore\": true\}}" >"$home/config/corvella/defaults.json"
  program_env=(QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" HOME="$home"
               XDG_STATE_HOME="$home/state" NO_AT_BRIDGE=1)
  env "${program_env[@]}" "${program_launcher[@]}" "$corvella" >"$work/corvella-$1.log" 2>&1 &
  launcher_pid=$!
  program_pid=$launcher_pid
  if ((${#program_launcher[@]})); then
    # env(1) runs the program in its own place; a profiler's script starts it as a child.
    program_child() {
      if [ "$(cat "/proc/$launcher_pid/comm" 2>/dev/null)" = corvella ]; then echo "$launcher_pid"; else pgrep -P "$launcher_pid" -x corvella; fi
    }
    waitfor 300 program_child || fail "the program did not start under ${program_launcher[0]}"
    program_pid=$(program_child)
  fi
  strip_shown() { [ -n "$(docks)" ]; }
  waitfor 300 strip_shown || fail "the strip did not show: $(cat "$work/corvella-$1.log")"
}
# The program's visible dock windows (the strip).
docks() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DOCK && echo "$w"
  done
}
# The dashboard (or the history window, the only other one these runs open): a visible top-level
# window of the program's own that is not the strip, at least 200 pixels wide and tall.
dashboard_window() {
  local w strip
  strip=$(docks | head -1)
  for w in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); do
    [ "$w" = "$strip" ] && continue
    read -r width height <<<"$(xwininfo -id "$w" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')"
    ((width >= 200 && height >= 200)) && { echo "$w"; return 0; }
  done
  return 1
}
# Opened as a second launch opens it: the second copy asks the running one over the bus and ends.
open_dashboard() {
  env "${program_env[@]}" "$corvella" >>"$work/second.log" 2>&1 || true
  waitfor 100 dashboard_window || fail "the second launch opened no dashboard"
}
# Closed as the user closes it from the keyboard: Escape, which the open dashboard holds.
close_dashboard() {
  xdotool key Escape
  dashboard_gone() { ! dashboard_window; }
  waitfor 100 dashboard_gone || fail "Escape did not close the dashboard"
}
# The history window, asked for as `corvella --show-history` asks the running copy.
open_history() {
  env "${program_env[@]}" "$corvella" --show-history >>"$work/second.log" 2>&1 || true
  waitfor 100 dashboard_window || fail "the second launch opened no history window"
}
