#!/usr/bin/env bash
# The library window's benchmarks on a virtual display: the launch to a drawn home
# (60 history records, three folder rows of 20 cards) and scrolling a grid of 2,000
# pictures to its end. Usage: bench_librarywindow.sh [GRID_COUNT]
set -euo pipefail
build=${ZM_BUILD_DIR:-build}
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/$build/bench/bench_librarywindow"
count=${1:-2000}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export ZENTROVA_MEDIA_RESOURCES="$root/$build/resources"

ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=d=3:s=640x360:r=25" -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p "$tmp/clip.mp4"
for folder in One Two Three; do
  mkdir -p "$tmp/lib/$folder"
  for i in $(seq -w 1 20); do cp "$tmp/clip.mp4" "$tmp/lib/$folder/$folder $i.mp4"; done
done
ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=s=800x600" -frames:v 1 "$tmp/picture.jpg"
mkdir -p "$tmp/grid"
for i in $(seq -w 1 "$count"); do cp "$tmp/picture.jpg" "$tmp/grid/picture $i.jpg"; done

run() {
  local home="$tmp/home-$1"; mkdir -p "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.state" \
    XDG_DATA_HOME="$home/.data" XDG_RUNTIME_DIR="$home" \
    xvfb-run -a -s '-noreset -screen 0 1600x1000x24' "$bin" "$@"
}
for n in 1 2 3; do run launch "$tmp/lib"; done
run scroll "$tmp/grid"
