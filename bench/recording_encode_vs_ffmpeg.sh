#!/usr/bin/env bash
# A 60 s 320x240 recording with sound, from the same Y4M and WAV, made by
# `vigilorix-cli encode` and by ffmpeg (one thread, MPEG-1 video 1150 kbit/s,
# MP2 224 kbit/s, MPEG-1 system stream) in one run.
#
#   bench/recording_encode_vs_ffmpeg.sh [SECONDS]
#
# Prints, best of 3, each side's wall-clock and CPU seconds and the ratio
# ffmpeg / ours (above 1: ours is faster). Both read the same files from the
# same directory and write their output there.
#
# BUILD_DIR (default: build/release, made by scripts/build release) must hold src/cli/vigilorix-cli:
#   ninja -C build/release vigilorix-cli
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/release}
cli="$build/src/cli/vigilorix-cli"
[ -x "$cli" ] || { echo "missing $cli (ninja -C $build vigilorix-cli)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "missing ffmpeg" >&2; exit 1; }
seconds=${1:-60}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=320x240:rate=24" -t "$seconds" -pix_fmt yuv420p "$work/in.y4m"
ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100" -t "$seconds" -ac 2 -c:a pcm_s16le \
  "$work/in.wav"
# Warm the page cache so that neither side pays for the first read.
cat "$work/in.y4m" "$work/in.wav" >/dev/null

# "wall cpu" of the best (by wall time) of three runs of the command.
best_of_3() {
  local best_wall="" best_cpu=""
  for _ in 1 2 3; do
    local t
    t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 | tail -1)
    local wall cpu
    wall=$(awk '{print $1}' <<<"$t")
    cpu=$(awk '{print $2 + $3}' <<<"$t")
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
      best_wall=$wall
      best_cpu=$cpu
    fi
  done
  echo "$best_wall $best_cpu"
}

ours=$(best_of_3 "$cli" encode "$work/in.y4m" "$work/ours.mpg" --audio "$work/in.wav")
peer=$(best_of_3 ffmpeg -nostdin -v error -y -threads 1 -i "$work/in.y4m" -i "$work/in.wav" \
  -c:v mpeg1video -b:v 1150k -g 12 -bf 2 -c:a mp2 -b:a 224k -f mpeg "$work/ffmpeg.mpg")

# Both outputs must be real recordings for the figures to mean anything.
for f in ours ffmpeg; do
  if ! ffmpeg -nostdin -v error -i "$work/$f.mpg" -f null - 2>"$work/$f.err" || [ -s "$work/$f.err" ]; then
    echo "$f.mpg does not decode cleanly:" >&2
    cat "$work/$f.err" >&2
    exit 1
  fi
done

read -r ours_wall ours_cpu <<<"$ours"
read -r peer_wall peer_cpu <<<"$peer"
printf '%ss 320x240 recording with sound (Y4M + WAV -> MPEG-1 system stream)\n' "$seconds"
printf '  vigilorix-cli encode : %6.2f s wall  %6.2f s CPU  %9d bytes\n' "$ours_wall" "$ours_cpu" \
  "$(stat -c %s "$work/ours.mpg")"
printf '  ffmpeg -threads 1    : %6.2f s wall  %6.2f s CPU  %9d bytes\n' "$peer_wall" "$peer_cpu" \
  "$(stat -c %s "$work/ffmpeg.mpg")"
awk -v a="$peer_wall" -v b="$ours_wall" -v c="$peer_cpu" -v d="$ours_cpu" \
  'BEGIN { printf "  ratio ffmpeg/ours    : %6.2f wall  %6.2f CPU\n", a / b, (d > 0 ? c / d : 0) }'
