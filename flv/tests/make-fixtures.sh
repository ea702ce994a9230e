#!/bin/sh
# Writes FLV files made by ffmpeg with every codec it can put in FLV, and, beside
# each, ffprobe's list of its packets (codec type, dts, pts, size) as the oracle.
# usage: make-fixtures.sh OUTPUT_DIR
set -eu
out=$1
mkdir -p "$out"
cd "$out"
ff="ffmpeg -nostdin -v error -y"
v="-f lavfi -i testsrc=size=64x48:rate=10:duration=1"
a="-f lavfi -i sine=frequency=440:sample_rate=22050:duration=1"
a44="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1"
$ff $v $a -c:v flv1 -c:a adpcm_swf -f flv h263_adpcm.flv
$ff $v -c:v flashsv -f flv flashsv.flv
$ff $v -c:v flashsv2 -f flv flashsv2.flv
$ff $v $a44 -c:v libx264 -bf 2 -g 10 -pix_fmt yuv420p -c:a aac -f flv h264_aac.flv
$ff $a -c:a libmp3lame -f flv mp3.flv
$ff $a -ar 22050 -c:a nellymoser -f flv nellymoser.flv
$ff $a -c:a pcm_s16le -f flv pcm.flv
for f in *.flv; do
  ffprobe -v error -show_entries packet=codec_type,dts,pts,size -of csv=p=0 "$f" > "$f.packets"
  ffprobe -v error -show_entries format=duration -of csv=p=0 "$f" > "$f.duration"
done
touch done
