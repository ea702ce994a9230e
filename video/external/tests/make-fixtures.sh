#!/bin/sh
# Writes H.264 FLV streams made by ffmpeg with libx264 (B-frames, several
# slices, a size that is no multiple of 16) and, beside each, ffmpeg's own
# decode of it as planar YUV 4:2:0 (the oracle).
# usage: make-fixtures.sh OUTPUT_DIR
set -eu
out=$1
mkdir -p "$out"
cd "$out"
ff="ffmpeg -nostdin -v error -y"
$ff -f lavfi -i testsrc2=size=96x64:rate=10:duration=2 -c:v libx264 -profile:v high -pix_fmt yuv420p \
    -x264-params bframes=3:b-pyramid=normal:keyint=8:min-keyint=8:scenecut=0:slices=2 -f flv high_bframes.flv
$ff -f lavfi -i mandelbrot=size=50x30:rate=10 -t 2 -c:v libx264 -profile:v main -pix_fmt yuv420p \
    -x264-params cabac=0:bframes=2:b-pyramid=none:weightb=1:keyint=12 -f flv cropped_cavlc.flv
$ff -f lavfi -i testsrc2=size=80x48:rate=10:duration=2 -c:v libx264 -profile:v main -pix_fmt yuv420p \
    -x264-params bframes=0:keyint=10:slices=2 -f flv main_no_bframes.flv
for f in *.flv; do
  $ff -i "$f" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "${f%.flv}.yuv"
done
touch done
