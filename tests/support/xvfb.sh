# Sourced by the scripts that need a virtual display of their own.
# start_xvfb SIZE LOG: starts Xvfb on a display number it picks itself (no race with
# another server starting at the same time), waits until it takes clients, and sets
# DISPLAY and XVFB_PID.
start_xvfb() {
  local size=$1 log=$2 fifo number=""
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  # -noreset: by default the server resets when its last client leaves, and a client
  # connecting meanwhile is dropped ("could not connect to display"); the checks
  # poll with short-lived clients (xwininfo, xdotool) while the program starts.
  Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" -nolisten tcp 3>"$fifo" 2>"$log" &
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

# stop_pids PID...: ends a test's processes and waits (10 s at most) until they are
# gone, so none writes into the test's folder after remove_work (a program told to
# stop saves its settings first).
stop_pids() {
  local pid alive
  for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    alive=""
    for pid in "$@"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ -z "$alive" ] && return 0
    sleep 0.2
  done
  for pid in "$@"; do kill -9 "$pid" 2>/dev/null || true; done
}

# remove_work DIR: removes a test's folder after lazily unmounting the FUSE file
# systems that session daemons (GVfs, the document portal) mounted under it and
# may outlive the test by a moment.
remove_work() {
  local dir=$1 mount
  findmnt -rn -o TARGET | awk -v d="$dir/" 'index($0, d) == 1' | sort -r | while read -r mount; do
    fusermount3 -uz "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
  done
  # Daemons of the test's bus may still be writing there for a moment.
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$dir" 2>/dev/null && return 0
    sleep 0.5
  done
  rm -rf "$dir" || true
}

# start_session_bus DIR: a session bus of the test's own, its socket in DIR (no
# autolaunched bus leaves a socket in /tmp); sets DBUS_SESSION_BUS_ADDRESS and BUS_PID.
start_session_bus() {
  local dir=$1
  dbus-daemon --session --fork --address="unix:path=$dir/bus" --print-address=3 --print-pid=4 \
    3>"$dir/bus.address" 4>"$dir/bus.pid"
  BUS_PID=$(cat "$dir/bus.pid")
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$dir/bus.address")
  export DBUS_SESSION_BUS_ADDRESS
}
