#!/usr/bin/env bash
# Launch speed, measured from outside (bench_launchpoll: from exec until the window
# shows, read back from the X server) on Xvfb with a window manager (openbox) and
# Mesa's software OpenGL, beside Debian's mpv (`mpv --no-config --vo=x11`) on the same
# local 1080p H.264 MP4 made here by ffmpeg. Runs alternate; medians are compared.
#   1. launch -> first picture of the MP4 (goal: at most 1.0 x mpv's);
#   2. plain launch -> library window drawn (goal: at most 400 ms);
#   3. resident memory after 10 s of playing the MP4 (goal: at most 250 MB), with the
#      share that is the GL driver's mapped code.
# With COLD=N it also times N first launches of each with the page cache dropped
# before each (root only; it slows the whole machine, so keep N small).
# mpv and openbox are installed when missing (apt-get, as root or through sudo); the
# application never uses them.
# Usage: bench/bench_launch.sh [BUILD_DIR] [RUNS=7]
# ZM_LAUNCH_TRACE=1 adds one traced launch of each kind (the program's own marks).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/${ZM_BUILD_DIR:-build}}" && pwd)
runs=${2:-7}
app=$build/zentrova-media
poll=$build/bench/bench_launchpoll
[ -x "$app" ] && [ -x "$poll" ] || { echo "build zentrova-media and bench_launchpoll first" >&2; exit 2; }

missing=()
command -v mpv >/dev/null || missing+=(mpv)
command -v openbox >/dev/null || missing+=(openbox)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=/dev/null
. "$root/tests/support/xvfb.sh"
start_xvfb 1920x1080 "$work/xvfb.log"
pids+=("$XVFB_PID")
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config \
       XDG_STATE_HOME=$work/home/.state XDG_CACHE_HOME=$work/home/.cache XDG_DATA_HOME=$work/home/.data
mkdir -p "$HOME/Videos" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
start_session_bus "$XDG_RUNTIME_DIR"
pids+=("$BUS_PID")
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=("$!")
export ZENTROVA_MEDIA_RESOURCES=$build/resources

clip=$work/clip.mp4
ffmpeg -v error -f lavfi -i testsrc2=s=1920x1080:r=30:d=30 -f lavfi -i sine=f=440:d=30 \
       -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$clip"
# A small library for the plain launch: 20 short clips in ~/Videos.
ffmpeg -v error -f lavfi -i testsrc2=s=640x360:r=25:d=3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
       "$HOME/Videos/Clip 01.mp4"
for i in $(seq -w 2 20); do cp "$HOME/Videos/Clip 01.mp4" "$HOME/Videos/Clip $i.mp4"; done
sleep 1  # the window manager up

ours=("$app" "$clip")
theirs=(mpv --no-config --vo=x11 "$clip")
# Each launch starts from the same stored state (no resume position, no history);
# the caches (GStreamer's registry, thumbnails) stay, as on a user's machine.
fresh() { rm -rf "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME"; }
# time_of ARGS...: the poller's figure in ms, or "-" when the window never showed.
time_of() { "$poll" --log "$work/programs.log" "$@" | awk '/^ms / {print $2}' || true; }
median() { sort -n | awk '{a[NR] = $1} END {if (NR) print a[int((NR + 1) / 2)]; else print "-"}'; }
drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "machine load before: $(load) ($(nproc) cores)"

# Warm-up, not counted: GStreamer's registry, fonts and the thumbnails are made here.
fresh; time_of "${ours[@]}" >/dev/null
time_of "${theirs[@]}" >/dev/null
fresh; time_of --drawn "$app" >/dev/null

echo "== launch -> first picture, 1080p H.264 MP4 ($runs runs each, alternating)"
a=(); b=()
for run in $(seq "$runs"); do
  fresh; x=$(time_of "${ours[@]}"); y=$(time_of "${theirs[@]}")
  echo "run $run: zentrova-media ${x:--} ms, mpv ${y:--} ms"
  [ -n "$x" ] && a+=("$x"); [ -n "$y" ] && b+=("$y")
done
ma=$(printf '%s\n' "${a[@]}" | median); mb=$(printf '%s\n' "${b[@]}" | median)
echo "median: zentrova-media $ma ms, mpv $mb ms"
echo "ratio: $(awk -v a="$ma" -v b="$mb" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}') x mpv (goal <= 1.0)"

echo "== plain launch -> library window drawn ($runs runs; goal <= 400 ms)"
c=()
for run in $(seq "$runs"); do
  fresh; x=$(time_of --drawn "$app")
  echo "run $run: ${x:--} ms"
  [ -n "$x" ] && c+=("$x")
done
echo "median: $(printf '%s\n' "${c[@]}" | median) ms"

echo "== resident memory after 10 s of playing the MP4 (goal <= 250 MB)"
fresh
echo "zentrova-media: $("$poll" --log "$work/programs.log" --hold 10 "${ours[@]}" | awk '!/^ms/ {printf "%s %s  ", $1, $2}')"
echo "mpv:            $("$poll" --log "$work/programs.log" --hold 10 "${theirs[@]}" | awk '!/^ms/ {printf "%s %s  ", $1, $2}')"

if [ -n "${ZM_LAUNCH_TRACE:-}" ]; then
  echo "== traced launches (ms since exec, thread, mark)"
  fresh; rm -f "$work/trace.log"
  "$poll" --log "$work/trace.log" "${ours[@]}" | sed 's/^ms /seen from outside: /' || tail -20 "$work/trace.log"
  grep '^launch-trace' "$work/trace.log" | sed 's/^launch-trace /  /'
  echo "-- plain launch"
  fresh; rm -f "$work/trace.log"
  "$poll" --drawn --log "$work/trace.log" "$app" | sed 's/^ms /seen from outside: /' || tail -20 "$work/trace.log"
  grep '^launch-trace' "$work/trace.log" | sed 's/^launch-trace /  /'
fi

if [ -n "${COLD:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "COLD=1 needs root (drop_caches)"; exit 2; }
  echo "== first launch with the page cache dropped ($COLD runs each, alternating)"
  for run in $(seq "$COLD"); do
    fresh; drop_caches; x=$(time_of "${ours[@]}")
    drop_caches; y=$(time_of "${theirs[@]}")
    drop_caches; z=$(time_of --drawn "$app")
    echo "run $run: first picture zentrova-media ${x:--} ms, mpv ${y:--} ms; library drawn ${z:--} ms"
  done
fi
echo "machine load after: $(load)"
