#!/usr/bin/env bash
# Runs a test program on its own X server (Xvfb) with a real notification area (trayer), both
# started here and stopped when the program ends. The program sees DISPLAY, QT_QPA_PLATFORM=xcb
# and VELMORA_TRAYER_PID (a test may stop the tray to see the program without one).
# Listing the tests needs neither.
set -u
for a in "$@"; do
  if [ "$a" = "--gtest_list_tests" ]; then exec "$@"; fi
done
fifo_dir=$(mktemp -d)
xvfb_pid=
trayer_pid=
trap 'kill $trayer_pid $xvfb_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$fifo_dir"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../support/xvfb_display.sh"
start_xvfb "$fifo_dir" with_tray
# What the panel says goes to a log the tests quote when it never comes up.
trayer_log="$fifo_dir/trayer.log"
start_panel() {
  trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel --height 32 \
         --SetDockType true --transparent false >>"$trayer_log" 2>&1 &
  trayer_pid=$!
}
start_panel
# The panel's window first; the tests wait for the panel's tray selection itself, which is its
# readiness. A panel that ended at its start is started again, a few times at most.
for _attempt in 1 2 3 4 5; do
  for _ in $(seq 1 400); do
    if xdotool search --class trayer >/dev/null 2>&1; then break 2; fi
    kill -0 "$trayer_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$trayer_pid" 2>/dev/null && break
  echo "with_tray: the panel ended at its start; it is started again" >>"$trayer_log"
  start_panel
done
export VELMORA_TRAYER_PID=$trayer_pid
export VELMORA_TRAYER_LOG=$trayer_log
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
"$@"
