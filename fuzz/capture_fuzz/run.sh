#!/bin/bash
# Makes a small seed corpus with ffmpeg (Y4M in each 4:2:0 flavour and odd
# sizes, WAVE mono/stereo/multichannel with and without extra chunks) and runs
# both capture reader fuzzers on it.
# Usage: run.sh BUILD/fuzz [SECONDS each]   (the directory with fuzz_y4m_reader)
set -euo pipefail
dir=${1:?usage: run.sh FUZZ_BUILD_DIR [SECONDS]}
seconds=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/y4m" "$work/wav"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i testsrc=size=16x16:rate=25 -frames:v 2 -pix_fmt yuv420p "$work/y4m/plain.y4m"
ff -f lavfi -i testsrc=size=18x10:rate=30000/1001 -frames:v 2 -pix_fmt yuvj420p -strict -1 "$work/y4m/jpeg.y4m"
ff -f lavfi -i testsrc=size=17x9:rate=12 -frames:v 1 -pix_fmt yuv420p "$work/y4m/odd.y4m"
ff -f lavfi -i testsrc=size=8x8:rate=25 -frames:v 1 -pix_fmt yuv422p -strict -1 "$work/y4m/c422.y4m"
ff -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.005 -ac 2 -c:a pcm_s16le "$work/wav/stereo.wav"
ff -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.01 -c:a pcm_s16le -bitexact "$work/wav/mono.wav"
ff -f lavfi -i sine=frequency=440:sample_rate=22050:duration=0.002 -ac 4 -c:a pcm_s16le "$work/wav/quad.wav"
ff -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.005 -c:a pcm_u8 "$work/wav/u8.wav"
status=0
for reader in y4m wav; do
  echo "== fuzz_${reader}_reader, ${seconds} s"
  "$dir/fuzz_${reader}_reader" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 "$work/$reader" || status=1
done
exit $status
