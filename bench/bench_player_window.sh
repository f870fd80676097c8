#!/usr/bin/env bash
# The player window's speed goals, on a local 1080p H.264 MP4 made here:
#   1. launch to the first video frame on screen, under 800 ms (median of 5 runs);
#   2. while playing at 1x for 10 s: process CPU time at most 1.3 x gst-play-1.0's on
#      the same file, and resident memory under 250 MB.
# Usage: bench/bench_player_window.sh [build-dir]   (runs itself under Xvfb when
# there is no display).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/${ZM_BUILD_DIR:-build}}" && pwd)
app=$build/zentrova-media
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-noreset -screen 0 1920x1080x24" "$0" "$build"
fi

# gst-play-1.0 needs an X video sink; without Debian's X and GL sink packages it
# falls back to DirectFB, which crashes under Xvfb. The application does not use them.
if ! gst-inspect-1.0 ximagesink >/dev/null 2>&1 || ! gst-inspect-1.0 glimagesink >/dev/null 2>&1; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q gstreamer1.0-x gstreamer1.0-gl >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config \
       XDG_STATE_HOME=$work/home/.state XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export ZENTROVA_MEDIA_RESOURCES=$build/resources
clip=$work/clip.mp4
ffmpeg -v error -f lavfi -i testsrc2=s=1920x1080:r=30:d=30 -f lavfi -i sine=f=440:d=30 \
       -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$clip"

echo "== launch to first video frame on screen (goal < 800 ms)"
times=()
for run in 1 2 3 4 5; do
  start=$(date +%s%3N)
  line=$(ZM_REPORT_FIRST_FRAME=1 timeout 20 "$app" "$clip" 2>/dev/null | grep '^first-frame' || true)
  if [ -z "$line" ]; then echo "run $run: no frame reported"; continue; fi
  ms=$(( ${line#first-frame } - start ))
  times+=("$ms")
  echo "run $run: $ms ms"
done
if [ ${#times[@]} -gt 0 ]; then
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  echo "median: $median ms"
fi

# CPU ticks (user + system) and resident kB of a process after it ran `seconds`.
measure() {
  local seconds=$1; shift
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep "$seconds"
  local stat rss
  if [ ! -e /proc/$pid/stat ]; then echo "0 0"; wait $pid 2>/dev/null || true; return; fi  # it died
  stat=$(cat /proc/$pid/stat)
  rss=$(awk '/^VmRSS/ {print $2}' /proc/$pid/status)
  kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
  set -- $(echo "$stat" | sed 's/^.*) //')
  echo "$(( ${12} + ${13} )) $rss"
}

echo "== 10 s of playback at 1x (goals: CPU <= 1.3 x gst-play-1.0, RSS < 250 MB)"
hz=$(getconf CLK_TCK)
report() { echo "$1: cpu $(awk "BEGIN {printf \"%.2f\", $2 / $hz}") s, rss $(( $3 / 1024 )) MB"; }
read -r ours ourRss < <(measure 10 "$app" "$clip")
report "zentrova-media" "$ours" "$ourRss"
# The sound goes where the application sends it on this machine (its log names the
# element), so that both play the same way; the picture to gst-play's default sink.
sink=$(grep -ho 'sound goes to [a-z0-9]*' "$XDG_STATE_HOME"/Moxtrel/logs/*.log 2>/dev/null | tail -1 | awk '{print $4}')
sink=${sink:-autoaudiosink}
echo "audio output: $sink"
read -r ref refRss < <(measure 10 gst-play-1.0 --audiosink="$sink" "$clip")
report "gst-play-1.0" "$ref" "$refRss"
# For scale: the same with X's plain image sink (no OpenGL, no scaling).
read -r xi xiRss < <(measure 10 gst-play-1.0 --audiosink="$sink" --videosink=ximagesink "$clip")
report "gst-play-1.0 with ximagesink" "$xi" "$xiRss"
if [ "$ref" -lt "$hz" ]; then
  # If gst-play-1.0 cannot play here at all, the floor is decoding the same file at
  # 1x with nothing drawn.
  echo "gst-play-1.0 did not play (under a second of CPU); reference: decoding at 1x"
  read -r ref refRss < <(measure 10 gst-launch-1.0 -q filesrc location="$clip" ! decodebin ! fakesink sync=true)
  report "decode at 1x" "$ref" "$refRss"
fi
echo "ratio: $(awk "BEGIN {printf \"%.2f\", $ours / ($ref > 0 ? $ref : 1)}")"
