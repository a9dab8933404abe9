#!/bin/bash
# Builds a seed corpus of JPEGs made by cjpeg (baseline, progressive,
# greyscale, 4:4:4, arithmetic, restart markers) and runs the JPEG reader
# fuzzer on it.  Usage: run.sh PATH/TO/fuzz_jpeg_reader [SECONDS]
set -euo pipefail
fuzzer=${1:?usage: run.sh FUZZER [SECONDS]}
seconds=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
# A small picture with gradients, written as a binary PPM.
/usr/bin/python3 - "$work/seed.ppm" <<'PY'
import sys
w, h = 40, 24
px = bytearray()
for y in range(h):
    for x in range(w):
        px += bytes((x * 255 // (w - 1), y * 255 // (h - 1), ((x + y) * 9) & 255))
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + px)
PY
i=0
for opts in "" "-progressive" "-grayscale" "-sample 1x1" "-arithmetic" "-restart 1" "-quality 20 -optimize" \
            "-grayscale -progressive"; do
  # shellcheck disable=SC2086
  cjpeg $opts "$work/seed.ppm" > "$work/corpus/seed$i.jpg"
  i=$((i + 1))
done
"$fuzzer" -max_total_time="$seconds" -rss_limit_mb=3072 -max_len=20000 "$work/corpus"
