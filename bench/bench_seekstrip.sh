#!/usr/bin/env bash
# The seek strip of a 2-hour 1080p H.264 film: a one-minute piece (a key frame every
# 10 s, as encoders make for films) copied 120 times into one file, then
# bench_seekstrip on it (4 Mbit/s: about 3.6 GB for 2 hours). Usage: bench_seekstrip.sh [MINUTES=120]
set -euo pipefail
build=${ZM_BUILD_DIR:-build}
root="$(cd "$(dirname "$0")/.." && pwd)"
minutes=${1:-120}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=d=60:s=1920x1080:r=25,hue=H=t*0.2" \
  -c:v libx264 -preset ultrafast -b:v 4M -g 250 -pix_fmt yuv420p "$tmp/piece.mp4"
for _ in $(seq "$minutes"); do echo "file '$tmp/piece.mp4'"; done > "$tmp/list.txt"
ffmpeg -hide_banner -loglevel error -f concat -safe 0 -i "$tmp/list.txt" -c copy "$tmp/film.mp4"
QT_QPA_PLATFORM=offscreen "$root/$build/bench/bench_seekstrip" "$tmp/film.mp4" "$((minutes * 60))"
