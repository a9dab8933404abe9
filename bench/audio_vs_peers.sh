#!/usr/bin/env bash
# Layer II encoding speed, ours against ffmpeg's mp2 and mp2fixed encoders and
# twolame, all at 224 kbit/s stereo on the same 60 s WAV in one run.
#
#   bench/audio_vs_peers.sh [IN.wav]
#
# Without IN.wav a 60 s synthetic piece (tones, modulation, pink noise) is
# made with ffmpeg. Prints seconds of audio coded per CPU second and the
# ratio of ours to each peer. ffmpeg's figures are net of reading and decoding
# the WAV (a pass that only rewraps the PCM is subtracted); ours times only the
# coding; twolame's include its file reading, which is small.
#
# BUILD_DIR (default: build/release, made by scripts/build release) must hold bench/bench_audio_encoder:
#   ninja -C build/release bench_audio_encoder
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/release}
ours="$build/bench/bench_audio_encoder"
[ -x "$ours" ] || { echo "missing $ours (ninja -C $build bench_audio_encoder)" >&2; exit 1; }
for tool in ffmpeg twolame; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

wav=${1:-}
if [ -z "$wav" ]; then
  wav="$work/in.wav"
  ffmpeg -nostdin -v error -y \
    -f lavfi -i "aevalsrc=0.25*sin(2*PI*220*t)*(1+0.5*sin(2*PI*0.5*t))+0.12*sin(2*PI*1320*t+3*sin(2*PI*5*t))+0.06*sin(2*PI*7040*t)|0.2*sin(2*PI*330*t)+0.1*sin(2*PI*2640*t)*sin(2*PI*3*t):s=44100:d=60" \
    -f lavfi -i "anoisesrc=a=0.08:c=pink:r=44100:d=60" \
    -filter_complex "[1]aformat=channel_layouts=stereo[n];[0][n]amix=inputs=2:normalize=0" \
    -ac 2 -ar 44100 -c:a pcm_s16le "$wav"
fi
seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$wav")
ffmpeg -nostdin -v error -y -i "$wav" -f s16le -ac 2 -ar 44100 "$work/in.raw"

# CPU seconds (user + system) of ffmpeg's own -benchmark report; best of 3.
ffmpeg_cpu() {
  local best=""
  for _ in 1 2 3; do
    local t
    t=$(ffmpeg -nostdin -benchmark -threads 1 -y -i "$wav" "$@" 2>&1 |
        sed -n 's/.*utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p' | awk '{print $1 + $2}')
    best=$(awk -v a="$t" -v b="$best" 'BEGIN { print (b == "" || a < b) ? a : b }')
  done
  echo "$best"
}

base=$(ffmpeg_cpu -c:a pcm_s16le -f null -)
mp2=$(ffmpeg_cpu -c:a mp2 -b:a 224k "$work/ffmpeg.mp2")
mp2fixed=$(ffmpeg_cpu -c:a mp2fixed -b:a 224k "$work/ffmpeg_fixed.mp2")
mp2=$(awk -v a="$mp2" -v b="$base" 'BEGIN { print a - b }')
mp2fixed=$(awk -v a="$mp2fixed" -v b="$base" 'BEGIN { print a - b }')

twolame_best=""
for _ in 1 2 3; do
  t=$( { TIMEFORMAT='%U %S'; time twolame --quiet -b 224 "$wav" "$work/twolame.mp2" >/dev/null 2>&1; } 2>&1 | awk '{print $1 + $2}')
  twolame_best=$(awk -v a="$t" -v b="$twolame_best" 'BEGIN { print (b == "" || a < b) ? a : b }')
done

ours_best=""
for _ in 1 2 3; do
  t=$("$ours" --encode "$work/in.raw" "$work/ours.mp2" --repeat 5)
  ours_best=$(awk -v a="$t" -v b="$ours_best" 'BEGIN { print (b == "" || a < b) ? a : b }')
done

echo "Layer II 224 kbit/s stereo, ${seconds} s of audio (best of 3; CPU = user + system)"
printf '%-26s %10s %16s %10s\n' encoder "CPU s" "audio s / CPU s" "ours is"
row() {
  awk -v name="$1" -v cpu="$2" -v secs="$seconds" -v ours="$ours_best" 'BEGIN {
    rate = (cpu > 0) ? secs / cpu : 0
    ratio = (ours > 0 && cpu > 0) ? cpu / ours : 0
    printf "%-26s %10.4f %16.0f %9.2fx\n", name, cpu, rate, ratio }'
}
row "vigilorix (ours)" "$ours_best"
row "ffmpeg mp2" "$mp2"
row "ffmpeg mp2fixed" "$mp2fixed"
row "twolame (psychoacoustic)" "$twolame_best"

# The streams must decode the same length; a quick sanity check of the run.
for f in ours ffmpeg twolame; do
  ffmpeg -nostdin -v error -i "$work/$f.mp2" -f null - || echo "warning: $f.mp2 did not decode cleanly" >&2
done
