#!/bin/sh
# Writes H.264 FLV streams made by ffmpeg with libx264 and, beside each,
# ffmpeg's own decode of it as planar YUV 4:2:0 in display order (the oracle).
# Ends by copying itself to OUTPUT_DIR/done, so that a changed script makes
# the streams anew.
# usage: make-fixtures.sh OUTPUT_DIR
#
# OpenH264 2.3.1 decodes B-pictures exactly as long as every B macroblock
# carries one motion for the whole macroblock: x264's B sub-partitions
# (16x8, 8x16, 8x8: its "b8x8" partition analysis) and direct prediction
# (B_Skip / B_Direct, spatial or temporal) are where its pictures part from
# ffmpeg's. The exact streams therefore leave those out and keep everything
# else of x264's B-frames: up to three of them in a row, B-pictures used as
# references (pyramid), implicit weighted bi-prediction, CABAC and CAVLC, 8x8
# transforms, several slices. The GOP lengths are chosen so that no IDR
# picture arrives while the library still holds a reordered P-picture for
# display (see idr_after_reordered_p). The limit_* streams show the library's
# two known limits.
set -eu
out=$1
script=$(readlink -f "$0")
mkdir -p "$out"
cd "$out"
ff="ffmpeg -nostdin -v error -y"
x264() { # name source size profile x264-params
  $ff -f lavfi -i "$2=size=$3:rate=10" -t 4 -c:v libx264 -profile:v "$4" -pix_fmt yuv420p -x264-params "$5" \
      -f flv "$1.flv"
}
fixed="b-adapt=0:scenecut=0"
one_motion="direct=none:partitions=p8x8,p4x4,i4x4,i8x8"
x264 high_bframes testsrc2 96x64 high \
    "bframes=3:b-pyramid=normal:weightb=1:$one_motion:$fixed:keyint=10:min-keyint=10:slices=2"
x264 cropped_cavlc mandelbrot 50x30 main \
    "cabac=0:bframes=2:b-pyramid=none:weightb=1:direct=none:partitions=p8x8,p4x4,i4x4:$fixed:keyint=11:min-keyint=11"
x264 main_no_bframes testsrc2 80x48 main "bframes=0:keyint=10:slices=2"
# x264's own B-picture tools (sub-partitions, spatial direct), no pyramid so
# that the B-pictures are exactly the non-reference pictures.
x264 limit_b_motion testsrc2 96x64 high "bframes=3:b-pyramid=none:$fixed:keyint=10:min-keyint=10"
# GOP I B B B P B B P: the last P is decoded before the two B-pictures that
# are shown ahead of it, and is still held for display when the IDR comes.
x264 limit_idr_after_reordered_p testsrc2 96x64 high \
    "bframes=3:b-pyramid=normal:$one_motion:$fixed:keyint=8:min-keyint=8"
for f in *.flv; do
  $ff -i "$f" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "${f%.flv}.yuv"
done
cp "$script" done
