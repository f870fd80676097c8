#!/usr/bin/env bash
# The library's benchmarks: bench_library's three parts, with Debian's ffmpegthumbnailer
# (installed here when missing; the application does not use it) timed on the same
# 1080p H.264 file as the fresh frame grab. Usage: bench_library.sh [FLOOD_COUNT]
set -euo pipefail
build=${ZM_BUILD_DIR:-build}
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/$build/bench/bench_library"
count=${1:-500}
export ZENTROVA_MEDIA_RESOURCES="$root/$build/resources" QT_QPA_PLATFORM=offscreen
if ! command -v ffmpegthumbnailer >/dev/null; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends ffmpegthumbnailer >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=d=120:s=1920x1080:r=25" \
  -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p "$tmp/film 1080p.mp4"
ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=d=10:s=1280x720:r=25" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$tmp/clip 720p.mp4"

"$bin" scan
"$bin" thumbs "$tmp/film 1080p.mp4"
# One picture, each a process of its own, alternating: ffmpegthumbnailer and ours.
times=() cpu=() own=() owncpu=()
ms() { awk "BEGIN{printf \"%d\", $1 * 1000}"; }
for run in 1 2 3 4 5 6 7; do
  /usr/bin/time -o "$tmp/time" -f '%e %U %S' ffmpegthumbnailer -i "$tmp/film 1080p.mp4" -o "$tmp/ft.png" -s 480 \
    >/dev/null 2>&1
  read -r wall user sys < "$tmp/time"
  times+=("$(ms "$wall")") cpu+=("$(ms "$user + $sys")")
  /usr/bin/time -o "$tmp/time" -f '%e %U %S' "$bin" once "$tmp/film 1080p.mp4" "$tmp/own.jpg" >/dev/null 2>&1
  read -r wall user sys < "$tmp/time"
  own+=("$(ms "$wall")") owncpu+=("$(ms "$user + $sys")")
done
median() { printf '%s\n' "$@" | sort -n | sed -n 4p; }
echo "ffmpegthumbnailer -s 480, same file: median $(median "${times[@]}") ms wall, $(median "${cpu[@]}") ms CPU" \
  "(runs: ${times[*]})"
echo "bench_library once (the same grab as a process of its own, Qt start-up included): median" \
  "$(median "${own[@]}") ms wall, $(median "${owncpu[@]}") ms CPU (runs: ${own[*]})"
"$bin" flood "$count" "$tmp/clip 720p.mp4"
