#!/usr/bin/env bash
# Main-thread stalls of the application in a few scenarios, with the stall watch on
# (ZM_STALL_WATCH=1: every stall over 50 ms is printed with what was running).
# Goal: none over 50 ms in any scenario.
#   video            a local 1080p H.264 MP4 playing
#   library          the library window over ~/Videos with COUNT short clips
#   slow library     the same with ~/Videos on zm-slowfs (every call waits SLOW_MS)
#   slow video       the MP4 played from zm-slowfs
# Each runs SECONDS, then gets SIGTERM (which also writes the preferences).
# Usage: bench/bench_stalls.sh [build-dir] [SECONDS=10] [COUNT=200] [SLOW_MS=20]
# (runs itself under Xvfb when there is no display).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/${ZM_BUILD_DIR:-build}}" && pwd)
seconds=${2:-10}
count=${3:-200}
slowMs=${4:-20}
app=$build/zentrova-media
slowfs=$build/tests/zm-slowfs
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-noreset -screen 0 1920x1080x24" "$0" "$build" "$seconds" "$count" "$slowMs"
fi

work=$(mktemp -d)
mounted=()
cleanup() {
  for m in "${mounted[@]}"; do fusermount3 -u -z "$m" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config \
       XDG_STATE_HOME=$work/home/.state XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export ZENTROVA_MEDIA_RESOURCES=$build/resources

media=$work/media
mkdir -p "$media/clips"
ffmpeg -v error -f lavfi -i testsrc2=s=1920x1080:r=30:d=20 -f lavfi -i sine=f=440:d=20 \
       -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$media/clip.mp4"
ffmpeg -v error -f lavfi -i testsrc=s=320x240:r=10:d=2 -c:v mpeg4 "$media/clips/0.mp4"
for i in $(seq 1 $((count - 1))); do cp "$media/clips/0.mp4" "$media/clips/$i.mp4"; done

# mount_slow SOURCE MOUNTPOINT: zm-slowfs in the background until the end.
mount_slow() {
  mkdir -p "$2"
  "$slowfs" "$1" "$2" "$slowMs" &
  for _ in $(seq 100); do
    [ "$(stat -c %d "$2")" != "$(stat -c %d "$2/..")" ] && { mounted+=("$2"); return 0; }
    sleep 0.1
  done
  echo "zm-slowfs did not mount $2" >&2
  return 1
}

# scenario NAME ARGS...: runs the app, stops it, prints its stalls.
scenario() {
  local name=$1; shift
  rm -rf "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
  ZM_STALL_WATCH=1 "$app" "$@" >/dev/null 2>"$work/err" &
  local pid=$!
  sleep "$seconds"
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  local over longest
  over=$(grep -c '^Stall: ' "$work/err" || true)
  longest=$(sed -n 's/^Stall watch: longest \([0-9]*\) ms.*/\1/p' "$work/err" | tail -1)
  echo "== $name: longest ${longest:-?} ms, $over over 50 ms"
  grep '^Stall: ' "$work/err" | sed 's/^Stall: the main thread did not answer for /  /' \
    | sort -t' ' -k3 -n -r | head -5 || true
}

scenario "video" "$media/clip.mp4"
ln -sfn "$media/clips" "$HOME/Videos"
scenario "library ($count clips)"
rm "$HOME/Videos"
mount_slow "$media/clips" "$HOME/Videos"
scenario "slow library ($count clips, ${slowMs} ms a call)"
mount_slow "$media" "$work/slow"
scenario "slow video (${slowMs} ms a call)" "$work/slow/clip.mp4"
