#!/usr/bin/env bash
# The converter window's benchmarks on a virtual display: 200 files of mixed kinds
# added at once (frame intervals while rows and estimates come in, time to the last
# estimate), then the program's own CPU use while two 1080p conversions run.
# Usage: bench_converterwindow.sh [RUN_SECONDS=30] [BIG_DIR]: BIG_DIR keeps the two
# 1080p sources (one.mp4, two.mp4) between runs.
set -euo pipefail
build=${ZM_BUILD_DIR:-build}
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/$build/bench/bench_converterwindow"
seconds=${1:-30}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export ZENTROVA_MEDIA_RESOURCES="$root/$build/resources"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# 200 files: 20 videos, 70 songs, 70 pictures, 20 PDFs, 20 text documents.
mix="$tmp/mix"; mkdir -p "$mix"
ff -f lavfi -i "testsrc2=d=8:s=640x360:r=25" -f lavfi -i "sine=d=8" -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p -c:a aac -shortest "$tmp/clip.mp4"
ff -f lavfi -i "sine=d=30:f=440" "$tmp/song.wav"
ff -f lavfi -i "sine=d=30:f=330" -c:a libmp3lame "$tmp/song.mp3"
ff -f lavfi -i "testsrc2=s=1600x1200" -frames:v 1 "$tmp/picture.jpg"
ff -f lavfi -i "testsrc2=s=800x600" -frames:v 1 "$tmp/picture.png"
python3 - "$tmp/page.pdf" <<'PY'
import sys
text = b"BT /F1 24 Tf 72 720 Td (A page to convert) Tj ET"
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           b"/Resources << /Font << /F1 5 0 R >> >> >>",
           b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream",
           b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
out, offsets = b"%PDF-1.4\n", []
for i, body in enumerate(objects, 1):
    offsets.append(len(out)); out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
for i in $(seq -w 1 20); do cp "$tmp/clip.mp4" "$mix/video $i.mp4"; done
for i in $(seq -w 1 35); do cp "$tmp/song.wav" "$mix/song $i.wav"; cp "$tmp/song.mp3" "$mix/tune $i.mp3"; done
for i in $(seq -w 1 35); do cp "$tmp/picture.jpg" "$mix/photo $i.jpg"; cp "$tmp/picture.png" "$mix/drawing $i.png"; done
for i in $(seq -w 1 20); do cp "$tmp/page.pdf" "$mix/page $i.pdf"; done
for i in $(seq -w 1 20); do printf 'Notes %s\n\nA few lines of plain text.\n' "$i" >"$mix/notes $i.txt"; done

run() {
  local home="$tmp/home-$1"; mkdir -p "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.state" \
    XDG_DATA_HOME="$home/.data" XDG_RUNTIME_DIR="$home" \
    xvfb-run -a -s '-noreset -screen 0 1600x1000x24' "$bin" "$@"
}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
run add "$mix" || true
echo "load after adding: $(cut -d' ' -f1-3 /proc/loadavg)"

big=${2:-$tmp/big}; mkdir -p "$big"
for name in one two; do
  [ -s "$big/$name.mp4" ] && continue
  ff -f lavfi -i "testsrc2=d=60:s=1920x1080:r=30,noise=alls=6:allf=t" -f lavfi -i "sine=d=60" \
    -c:v libx264 -preset ultrafast -crf 20 -pix_fmt yuv420p -c:a aac -shortest "$big/$name.mp4"
done
run run "$big/one.mp4" "$big/two.mp4" "$seconds"
echo "load after converting: $(cut -d' ' -f1-3 /proc/loadavg)"
