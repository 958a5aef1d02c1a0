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
trap 'kill $trayer_pid $xvfb_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo_dir/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display <"$fifo_dir/display" || { echo "with_tray: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
# What the panel says goes to a log the tests quote when it never comes up.
trayer_log="$fifo_dir/trayer.log"
trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel --height 32 \
       --SetDockType true --transparent false >"$trayer_log" 2>&1 &
trayer_pid=$!
# The panel's window first; the tests wait for the panel's tray selection itself, which is its
# readiness.
for _ in $(seq 1 400); do
  if xdotool search --class trayer >/dev/null 2>&1; then break; fi
  sleep 0.05
done
export VELMORA_TRAYER_PID=$trayer_pid
export VELMORA_TRAYER_LOG=$trayer_log
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
"$@"
