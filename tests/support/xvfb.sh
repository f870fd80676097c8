# Sourced by the scripts that need a virtual display of their own.
# start_xvfb SIZE LOG: starts Xvfb on a display number it picks itself (no race with
# another server starting at the same time), waits until it takes clients, and sets
# DISPLAY and XVFB_PID.
start_xvfb() {
  local size=$1 log=$2 fifo number=""
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fifo" 2>"$log" &
  XVFB_PID=$!
  # The number comes once the server is ready; nothing comes if it gave up.
  read -r -t 60 number <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$number" ]; then
    cat "$log" >&2
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$number"
}
