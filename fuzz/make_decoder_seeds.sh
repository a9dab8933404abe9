#!/usr/bin/env bash
# Makes the seed corpus of fuzz_mpeg_decoder: tiny MPEG-1 streams of every
# kind the decoder reads (ffmpeg's output, kept small so mutations reach deep).
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/mpeg_decoder"
mkdir -p "$out"
ff() { ffmpeg -nostdin -v error -y "$@"; }
src="testsrc2=size=48x32:rate=24"
ff -f lavfi -i "$src" -frames:v 1 -c:v mpeg1video -q:v 4 -f mpeg1video "$out/intra.m1v"
ff -f lavfi -i "$src" -frames:v 6 -c:v mpeg1video -q:v 6 -g 6 -bf 2 -f mpeg1video "$out/ibbp.m1v"
ff -f lavfi -i "$src" -frames:v 5 -c:v mpeg1video -q:v 10 -g 5 -bf 0 -f mpeg1video "$out/ipp.m1v"
ff -f lavfi -i "testsrc2=size=64x48:rate=24,scroll=h=0.1:v=0.05" -frames:v 6 -c:v mpeg1video -q:v 8 \
   -g 6 -bf 2 -me_range 64 -f mpeg1video "$out/motion.m1v"
ff -f lavfi -i "$src" -frames:v 3 -c:v mpeg1video -q:v 3 -g 3 -bf 1 \
   -intra_matrix 8,10,12,14,16,18,20,22,10,12,14,16,18,20,22,24,12,14,16,18,20,22,24,26,14,16,18,20,22,24,26,28,16,18,20,22,24,26,28,30,18,20,22,24,26,28,30,32,20,22,24,26,28,30,32,34,22,24,26,28,30,32,34,36 \
   -inter_matrix 16,17,18,19,20,21,22,23,17,18,19,20,21,22,23,24,18,19,20,21,22,23,24,25,19,20,21,22,23,24,25,26,20,21,22,23,24,25,26,27,21,22,23,24,25,26,27,28,22,23,24,25,26,27,28,29,23,24,25,26,27,28,29,30 \
   -f mpeg1video "$out/matrices.m1v"
ff -f lavfi -i "testsrc2=size=40x24:rate=24" -frames:v 2 -c:v mpeg1video -q:v 1 -qmin 1 -f mpeg1video "$out/fine_odd.m1v"
ff -f lavfi -i "$src[out0];sine=frequency=440:sample_rate=44100[out1]" -frames:v 4 -c:v mpeg1video -q:v 6 \
   -g 4 -bf 1 -c:a mp2 -b:a 64k -shortest -packetsize 512 -f mpeg "$out/system.mpg"
ff -f lavfi -i "$src[out0];color=c=gray:size=32x32:rate=24[out1]" -frames:v 2 -map 0:0 -map 0:1 \
   -c:v mpeg1video -q:v 6 -packetsize 256 -f mpeg "$out/two_videos.mpg"
ff -f lavfi -i "$src" -frames:v 3 -c:v mpeg1video -q:v 6 -g 3 -bf 1 -packetsize 512 -f vob "$out/pes.vob"
ls -l "$out"
