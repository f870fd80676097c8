#!/usr/bin/env bash
# Files that used to be converted before they played, now played directly:
#  1. open to first frame (bench_firstframe) of a 1080p H.264/AAC MKV and of a 1080p
#     VP9/Opus WebM, beside an MP4 of the same content as the MKV (goal: the MKV
#     within 1.2x of the MP4), and beside the same MKV and WebM through the conversion
#     path (bench_firstframe --converted: the playback transcoder, then the engine on
#     its loopback stream);
#  2. 10 s of the 1080p VP9 WebM: process CPU time played directly, beside the
#     re-encoding path (the playback transcoder's ffmpeg for those 10 s, then the
#     player playing its H.264 result).
#   bench/bench_directplay.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-${ZM_BUILD_DIR:-build}}
runs=${2:-10}
dir=${TMPDIR:-/tmp}/zm-bench
mkdir -p "$dir"
mkv=$dir/direct-1080p.mkv; mp4=$dir/direct-1080p.mp4; webm=$dir/direct-1080p.webm
if [ ! -f "$mkv" ]; then
  ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:d=20 -f lavfi -i sine=d=20 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 60 -c:a aac "$mkv"
fi
[ -f "$mp4" ] || ffmpeg -v error -y -i "$mkv" -c copy -movflags +faststart "$mp4"
if [ ! -f "$webm" ]; then
  ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:d=12 -f lavfi -i sine=d=12 \
    -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 4M -g 60 -c:a libopus "$webm"
fi

# The transcoder runs the tools the build put in its resources.
export ZENTROVA_MEDIA_RESOURCES=${ZENTROVA_MEDIA_RESOURCES:-$(cd "$build" && pwd)/resources}
run() { QT_QPA_PLATFORM=offscreen "$build/bench/bench_firstframe" "$@"; }
for f in "$mp4" "$mkv" "$webm"; do
  echo "== $(basename "$f")"
  run "$f" "$runs" | tail -1
done
for f in "$mkv" "$webm"; do
  echo "== $(basename "$f") through the playback transcoder (forced)"
  run "$f" "$runs" --converted | tail -1
done

echo "== 10 s of the VP9/Opus WebM, played directly"
run "$webm" --play 10
echo "== the same through re-encoding (the transcoder's encoders, then the player on the result)"
h264=$dir/direct-reencoded.mp4
cpu=$( { /usr/bin/time -f '%U %S' ffmpeg -v error -y -t 10 -i "$webm" -c:v libx264 -preset veryfast \
          -c:a aac "$h264" ; } 2>&1 | tail -1 | awk '{print $1 + $2}')
echo "ffmpeg re-encode of 10 s: CPU ${cpu} s"
run "$h264" --play 10
