#!/usr/bin/env bash
# Runs a test program on its own X server (Xvfb) managed by a real window manager (openbox), both
# started here and stopped when the program ends. gtest_discover_tests runs each test as a process of
# its own, so every test gets a fresh display: no window of one test can cover, take the focus from
# or be stacked against a window of another. The program sees DISPLAY and VELMORA_OPENBOX_PID; its
# own Qt platform stays as ctest set it (the test program shows no window; the velmora2 it starts
# is put on xcb by the desktop support code). Listing the tests needs neither.
set -u
for a in "$@"; do
  if [ "$a" = "--gtest_list_tests" ]; then exec "$@"; fi
done
work_dir=$(mktemp -d)
xvfb_pid=
openbox_pid=
trap 'kill $openbox_pid $xvfb_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$work_dir"' EXIT
# Xvfb picks its display by trying one lock after another, beside the other tests' servers. A start
# that ends before it names its display is tried again.
display=
for _try in 1 2 3; do
  rm -f "$work_dir/display"
  mkfifo "$work_dir/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work_dir/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  if read -r -t 20 display <"$work_dir/display" && [ -n "$display" ]; then break; fi
  kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null
  display=
done
[ -n "$display" ] || { echo "with_openbox: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
# The display must take a client before the window manager starts: under load a client started at
# once has been seen to find the display refusing it ("cannot open display") and end.
ready=0
for _ in $(seq 1 600); do
  if xprop -root >/dev/null 2>&1; then ready=1; break; fi
  sleep 0.05
done
[ "$ready" = 1 ] || { echo "with_openbox: the display $DISPLAY takes no client" >&2; exit 1; }
# The window manager with the system's default configuration (never the user's own), without a
# session manager. What it says goes to a log the tests quote when it never comes up.
openbox_log="$work_dir/openbox.log"
config=/etc/xdg/openbox/rc.xml
start_wm() {
  if [ -f "$config" ]; then
    openbox --sm-disable --config-file "$config" >>"$openbox_log" 2>&1 &
  else
    openbox --sm-disable >>"$openbox_log" 2>&1 &
  fi
  openbox_pid=$!
}
# openbox manages the screen once it has set _NET_SUPPORTING_WM_CHECK on the root window. One that
# ended at its start is started again, a few times at most.
managed=0
for _attempt in 1 2 3; do
  start_wm
  for _ in $(seq 1 400); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then managed=1; break 2; fi
    kill -0 "$openbox_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$openbox_pid" 2>/dev/null; wait "$openbox_pid" 2>/dev/null
  echo "with_openbox: the window manager did not take the screen; it is started again" >>"$openbox_log"
done
if [ "$managed" != 1 ]; then
  echo "with_openbox: openbox does not manage $DISPLAY:" >&2
  cat "$openbox_log" >&2
  exit 1
fi
export VELMORA_OPENBOX_PID=$openbox_pid
export VELMORA_OPENBOX_LOG=$openbox_log
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
"$@"
