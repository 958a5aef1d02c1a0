# Sourced by the scripts that run a test program on an X server of its own (tests/tray,
# tests/desktop). start_xvfb WORK_DIR NAME starts Xvfb on the first free display, sets xvfb_pid and
# exports DISPLAY once the display takes a client; it ends the script, saying so as NAME, when it
# cannot.
start_xvfb() {
  local work_dir=$1 name=$2 display= ready=0
  # Xvfb picks its display by trying one lock after another, beside the other tests' servers. A
  # start that ends before it names its display is tried again.
  for _try in 1 2 3; do
    rm -f "$work_dir/display"
    mkfifo "$work_dir/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work_dir/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    if read -r -t 20 display <"$work_dir/display" && [ -n "$display" ]; then break; fi
    kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null
    display=
  done
  [ -n "$display" ] || { echo "$name: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$display"
  # The display must take a client before anything else starts on it: under load a client started
  # at once has been seen to find the display refusing it ("cannot open display") and end.
  for _ in $(seq 1 600); do
    if xprop -root >/dev/null 2>&1; then ready=1; break; fi
    sleep 0.05
  done
  [ "$ready" = 1 ] || { echo "$name: the display $DISPLAY takes no client" >&2; exit 1; }
}
