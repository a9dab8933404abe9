#!/bin/bash
# Encodes the same Y4M clips with our MPEG-1 video encoder and with ffmpeg's
# (single thread, 1150 kbit/s, GOP 12, two B pictures) and prints pictures per
# second of CPU time for both, the ratio, and the PSNR each reaches.
#
#   bench/video_vs_ffmpeg.sh [BUILD_DIR]     (default: build/release)
#
# Needs bench_video_encode built in BUILD_DIR (ninja bench_video_encode) and
# ffmpeg on PATH. Two kinds of content, 240 frames at 24 pictures per second:
# "object", a textured still background with a small moving object (a camera
# watching a room), and "moving", ffmpeg's testsrc2 pattern, where most of the
# picture moves and changes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
ours=$build/bench/bench_video_encode
if [[ ! -x $ours ]]; then
  echo "missing $ours: build it with 'ninja -C $build bench_video_encode'" >&2
  exit 1
fi
command -v ffmpeg >/dev/null || { echo "ffmpeg not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=240
runs=3

make_clip() {  # KIND WIDTH HEIGHT OUT
  local w=$2 h=$3 ow=$(($2 / 5)) oh=$(($3 / 5))
  if [[ $1 == object ]]; then
    ffmpeg -v error -y -f lavfi -i "mandelbrot=s=${w}x${h}:r=24:start_scale=0.3:end_scale=0.3" \
      -f lavfi -i "testsrc2=s=${ow}x${oh}:r=24" \
      -filter_complex "[0:v][1:v]overlay=x='20+t*18':y='${oh}+t*8'" \
      -frames:v $frames -pix_fmt yuv420p "$4"
  else
    ffmpeg -v error -y -f lavfi -i "testsrc2=s=${w}x${h}:r=24" -frames:v $frames -pix_fmt yuv420p "$4"
  fi
}

psnr() {  # STREAM SOURCE
  ffmpeg -i "$1" -i "$2" -lavfi "[0:v]setpts=N/24/TB[a];[1:v]setpts=N/24/TB[b];[a][b]psnr=shortest=1" \
    -f null - 2>&1 | grep -o 'average:[0-9.]*' | tail -1 | cut -d: -f2
}

ffmpeg_seconds() {  # SOURCE OUT -> least CPU seconds of $runs runs
  local best=
  for ((i = 0; i < runs; i++)); do
    local t
    t=$(ffmpeg -hide_banner -benchmark -y -i "$1" -threads 1 -c:v mpeg1video -b:v 1150k -g 12 -bf 2 "$2" 2>&1 |
        sed -n 's/.*utime=\([0-9.]*\)s.*/\1/p')
    if [[ -z $best ]] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

our_seconds() {  # SOURCE OUT -> least CPU seconds of $runs runs
  local best=
  for ((i = 0; i < runs; i++)); do
    local t
    t=$("$ours" "$1" "$2" --bitrate 1150000 | sed -n 's/.*cpu_seconds \([0-9.]*\).*/\1/p')
    if [[ -z $best ]] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

printf '%-8s %-10s %10s %10s %7s %8s %9s\n' content size ours_fps ffmpeg_fps ratio ours_dB ffmpeg_dB
for kind in object moving; do
for size in 176x144 320x240 352x288 1280x720; do
  w=${size%x*}
  h=${size#*x}
  clip=$work/clip_$size.y4m
  make_clip "$kind" "$w" "$h" "$clip"
  ot=$(our_seconds "$clip" "$work/ours.m1v")
  # Our encoder codes three pictures fewer than it is given.
  ofps=$(awk "BEGIN{printf \"%.0f\", ($frames - 3) / $ot}")
  op=$(printf '%.2f' "$(psnr "$work/ours.m1v" "$clip")")
  ft=$(ffmpeg_seconds "$clip" "$work/ffmpeg.m1v")
  ffps=$(awk "BEGIN{printf \"%.0f\", $frames / $ft}")
  fp=$(printf '%.2f' "$(psnr "$work/ffmpeg.m1v" "$clip")")
  ratio=$(awk "BEGIN{printf \"%.2f\", $ofps / $ffps}")
  printf '%-8s %-10s %10s %10s %7s %8s %9s\n' "$kind" "$size" "$ofps" "$ffps" "$ratio" "$op" "$fp"
done
done
