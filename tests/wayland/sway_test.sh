#!/usr/bin/env bash
# The program under a real Wayland compositor without XWayland (sway, headless) with a real panel
# (waybar and its tray), as a user of such a desktop meets it:
#  - the item shows in waybar's tray and no strip window exists: the panel item is the program's
#    face, and the hint about QT_QPA_PLATFORM=xcb is not printed;
#  - Activate on the item (as waybar sends it on a click) opens the dashboard as a window titled
#    "Corvella"; Escape closes it, and so does the focus going elsewhere;
#  - once no panel hosts the item any more, the strip shows, and the hint is printed, once.
# A screenshot of the desktop with the dashboard open is taken with grim; it is kept in
# $CORVELLA_SHOT_DIR when that is set.
#
# sway refuses to run as root: run as root, the desktop and the program run as user 65534
# (nobody); run as another user, as that user.
#
# Usage: sway_test.sh CORVELLA FIXTURES
# Exits 77 (skipped) naming what is missing when a tool is not installed.
set -euo pipefail

corvella=$1
fixtures=$2

. "$(dirname "$0")/../support/desktop_session.sh"
require_tools sway swaymsg waybar grim wtype jq dbus-daemon dbus-send
if [ -z "$(find /usr/lib /usr/local/lib -path '*/qt6/plugins/platforms/libqwayland-*.so' -print -quit 2>/dev/null)" ]; then
  skip "Qt's Wayland platform plugin is not installed (qt6-wayland; scripts/install-deps installs it)"
fi
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null 2>&1 || skip "setpriv is not installed: sway cannot be run as an unprivileged user"
  getent passwd 65534 >/dev/null || skip "no unprivileged user 65534 to run sway as"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi

chmod 755 "$work"
# A checkout in a private folder (a clone under /root) is out of that user's reach: the program,
# what it finds beside itself (its tables and icons) and the fake trees are copied where it can.
if [ ${#as_user[@]} -gt 0 ] && ! "${as_user[@]}" test -x "$corvella" -a -r "$fixtures/proc-captured/meminfo"; then
  mkdir -p "$work/bin"
  cp "$corvella" "$work/bin/"
  for beside in resources icons; do
    if [ -d "$(dirname "$corvella")/$beside" ]; then cp -r "$(dirname "$corvella")/$beside" "$work/bin/"; fi
  done
  cp -r "$fixtures" "$work/fixtures"
  chmod -R a+rX "$work/bin" "$work/fixtures"
  corvella=$work/bin/$(basename "$corvella")
  fixtures=$work/fixtures
  "${as_user[@]}" test -x "$corvella" -a -r "$fixtures/proc-captured/meminfo" ||
    skip "user 65534 cannot run the program even from $work"
fi

runtime=$work/runtime
mkdir -p "$runtime" "$work/home" "$work/config/corvella" "$work/config/waybar"
# Everything the desktop's user writes to is theirs.
if [ ${#as_user[@]} -gt 0 ]; then chown -R 65534:65534 "$runtime" "$work/home" "$work/config"; fi
chmod 700 "$runtime"
# Not a first launch: the first-launch window would take the focus the dashboard needs.
echo '{"hasLaunchedBefore": true}' >"$work/config/corvella/defaults.json"

# The session: a bus, the compositor, the panel. Only what each needs reaches it.
base_env=(HOME="$work/home" XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$work/config" PATH="$PATH" LANG=C.UTF-8)
# A sanitizer build's options (make test-asan) still reach the program.
for option in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS; do
  if [ -n "${!option:-}" ]; then base_env+=("$option=${!option}"); fi
done
start_private_bus "$runtime" "${as_user[@]}" env -i "${base_env[@]}"
bus=$DBUS_SESSION_BUS_ADDRESS

cat >"$work/sway.conf" <<EOF
output HEADLESS-1 resolution 1280x800 background #2e3440 solid_color
xwayland disable
default_border pixel 2
EOF
chmod 644 "$work/sway.conf"
"${as_user[@]}" env -i "${base_env[@]}" DBUS_SESSION_BUS_ADDRESS="$bus" WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
pids+=($!)
compositor_socket() { find "$runtime" -maxdepth 1 -type s -name 'wayland-[0-9]*' -print -quit | grep -q .; }
waitfor 200 compositor_socket || fail "sway did not start: $(tail -20 "$work/sway.log")"
# The compositor names its socket itself; clients reach it under this session's own name.
ln -s "$(basename "$(find "$runtime" -maxdepth 1 -type s -name 'wayland-[0-9]*' -print -quit)")" \
  "$runtime/wayland-corv-e2e"
session_env=("${base_env[@]}" DBUS_SESSION_BUS_ADDRESS="$bus" WAYLAND_DISPLAY=wayland-corv-e2e)
sway_ipc() { "${as_user[@]}" env -i "${session_env[@]}" SWAYSOCK="$(find "$runtime" -maxdepth 1 -name 'sway-ipc.*' -print -quit)" swaymsg "$@"; }
waitfor 100 sway_ipc -t get_version || fail "sway does not answer: $(tail -20 "$work/sway.log")"

cat >"$work/config/waybar/config" <<'EOF'
{
  "layer": "top",
  "position": "top",
  "height": 30,
  "modules-left": ["sway/workspaces"],
  "modules-right": ["tray", "clock"],
  "tray": {"icon-size": 20, "spacing": 8},
  "clock": {"format": "{:%H:%M}"}
}
EOF
if [ ${#as_user[@]} -gt 0 ]; then chown -R 65534:65534 "$work/config/waybar"; fi
"${as_user[@]}" env -i "${session_env[@]}" waybar >"$work/waybar.log" 2>&1 &
waybar_pid=$!
pids+=($waybar_pid)

bus_call() { "${as_user[@]}" env -i "${session_env[@]}" dbus-send --session --print-reply "$@"; }
# The items waybar's tray holds.
tray_items() {
  bus_call --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
    string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems 2>/dev/null
}
waitfor 200 tray_items ||
  fail "waybar's tray did not start: $(tail -20 "$work/waybar.log")"

"${as_user[@]}" env -i "${session_env[@]}" NO_AT_BRIDGE=1 "$corvella" --procfs "$fixtures/proc-captured" \
  --sysfs "$fixtures/sys-none" >"$work/corvella.out" 2>"$work/corvella.err" &
corvella_pid=$!
pids+=($corvella_pid)

# The program's item, by its bus name, once the tray holds it.
item=""
find_item() {
  item=$(tray_items | grep -o "org.kde.StatusNotifierItem-$corvella_pid-[0-9]*" | head -1)
  [ -n "$item" ]
}
for ((n = 0; n < 200; n++)); do
  find_item && break
  sleep 0.1
done
[ -n "$item" ] || fail "the item never reached waybar's tray: $(cat "$work/corvella.err")"
# A reading has reached the panel (the label): by now a strip would have been shown.
label() {
  bus_call --dest="$item" /StatusNotifierItem org.freedesktop.DBus.Properties.Get \
    string:org.kde.StatusNotifierItem string:XAyatanaLabel 2>/dev/null | grep -o 'string "[^"]\+"'
}
waitfor 200 label || fail "no reading reached the panel: $(cat "$work/corvella.err")"
echo "item $item in waybar's tray, label $(label)"

# The program's windows as sway shows them, one "title|type" a line (type floating_con or con).
program_windows() {
  sway_ipc -t get_tree -r | jq -r --argjson pid "$corvella_pid" \
    '.. | objects | select(has("pid") and (.app_id == "org.corvella.Corvella" or .pid == $pid)) | "\(.name)|\(.type)"'
}
# A strip is shown with the same title the label came with; a second for the compositor to map it.
sleep 1
[ -z "$(program_windows)" ] || fail "a window of the program shows while waybar hosts the item: $(program_windows)"
grep -q 'QT_QPA_PLATFORM=xcb' "$work/corvella.err" && fail "the XWayland hint was printed with no strip: $(cat "$work/corvella.err")"

# Activate, as waybar's tray sends it on a click: the dashboard, a window titled "Corvella".
activate() { bus_call --dest="$item" /StatusNotifierItem org.kde.StatusNotifierItem.Activate int32:1200 int32:15 >/dev/null; }
dashboard_shown() { program_windows | grep -qx 'Corvella|floating_con'; }
dashboard_gone() { [ -z "$(program_windows)" ]; }
activate
waitfor 100 dashboard_shown || fail "Activate opened no floating window titled Corvella: $(program_windows); $(cat "$work/corvella.err")"
focused() { sway_ipc -t get_tree -r | jq -r '.. | objects | select(.focused == true) | .name' | grep -qx Corvella; }
waitfor 50 focused || fail "the dashboard does not have the focus"
sleep 0.5  # the cards painted before the picture
"${as_user[@]}" env -i "${session_env[@]}" grim "$work/home/dashboard.png" || fail "grim took no screenshot"
if [ -n "${CORVELLA_SHOT_DIR:-}" ]; then
  mkdir -p "$CORVELLA_SHOT_DIR"
  cp "$work/home/dashboard.png" "$CORVELLA_SHOT_DIR/sway-waybar-dashboard.png"
fi
echo "dashboard: $(program_windows)"

"${as_user[@]}" env -i "${session_env[@]}" wtype -k Escape
waitfor 50 dashboard_gone || fail "Escape did not close the dashboard: $(program_windows)"

# The focus going elsewhere (another workspace) closes it too.
activate
waitfor 100 dashboard_shown || fail "the second Activate opened no dashboard"
waitfor 50 focused || fail "the dashboard does not have the focus the second time"
sway_ipc workspace 2 >/dev/null
waitfor 50 dashboard_gone || fail "losing the focus did not close the dashboard: $(program_windows)"
sway_ipc workspace 1 >/dev/null

# No panel any more: the strip shows, and says once how to give it a fixed place.
kill "$waybar_pid"
strip_shown() { program_windows | grep -q '^Corvella|'; }
waitfor 100 strip_shown || fail "no strip once the panel went: $(cat "$work/corvella.err")"
if [ -n "${CORVELLA_SHOT_DIR:-}" ]; then
  "${as_user[@]}" env -i "${session_env[@]}" grim "$work/home/strip.png" && cp "$work/home/strip.png" "$CORVELLA_SHOT_DIR/sway-strip-without-panel.png"
fi
hints=$(grep -c 'QT_QPA_PLATFORM=xcb' "$work/corvella.err" || true)
[ "$hints" = 1 ] || fail "the XWayland hint was printed $hints times: $(cat "$work/corvella.err")"
echo "without a panel: strip $(program_windows); stderr: $(cat "$work/corvella.err")"

kill "$corvella_pid"
wait "$corvella_pid" || fail "the program did not end cleanly: $(cat "$work/corvella.err")"
echo "PASS"
