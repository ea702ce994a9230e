#!/usr/bin/env python3
"""The AS3 sound classes in vindle-run.

Sounds.hx embeds an ffmpeg-made MP3 tone (@:sound) and loads the same tone,
tagged by id3v2 (track 03/12, year 0000), by URL from the movie's folder; it
traces SoundTransform's rules, a script-made channel, SoundMixer's settings
and computeSpectrum's output, the load's events with the ID3 fields, and the
errors of the load methods. The traces must equal Sounds.expected, and the
mixer's output (--audio) must hold the loaded tone at the volume its
channel was given before the data arrived.

    vindle_run_sound_as3.py RUNNER SOURCE_DIR OUT_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import wave

from as3_movie_util import read_lines, differs


def peak(data):
    samples = struct.unpack("<%dh" % (len(data) // 2), data)
    return max(abs(s) for s in samples) if samples else 0


def wav_peak(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            return 0
        return peak(w.readframes(w.getnframes()))


def main():
    runner, source_dir, out = sys.argv[1:4]
    for tool in ("haxe", "ffmpeg", "id3v2"):
        if shutil.which(tool) is None:
            print("%s is not installed" % tool)
            return 1
    os.makedirs(out, exist_ok=True)
    tone = os.path.join(out, "tone.mp3")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                    "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k", tone], check=True)
    tagged = os.path.join(out, "tagged.mp3")
    shutil.copyfile(tone, tagged)
    subprocess.run(["id3v2", "--TALB", "Album", "--TPE1", "Artist", "--TIT2", "Song", "--COMM", "Comment",
                    "--TRCK", "03/12", "--TYER", "0000", tagged], check=True, capture_output=True)
    shutil.copyfile(os.path.join(source_dir, "Sounds.hx"), os.path.join(out, "Sounds.hx"))
    subprocess.run(["haxe", "-cp", out, "-main", "Sounds", "-swf", "sounds.swf", "-swf-version", "11",
                    "-swf-header", "200:150:30:FFFFFF", "-D", "native_trace", "-D", "dontWaitStage"],
                   check=True, cwd=out)
    p = subprocess.run([runner, "sounds.swf", "--frames", "60", "--trace", "out.txt", "--audio", "out.wav"],
                       cwd=out, capture_output=True, timeout=300)
    if p.returncode != 0:
        print("vindle-run: status %d\n%s" % (p.returncode, p.stderr.decode("utf-8", "replace")))
        return 1
    status = 0
    if differs("Sounds traces", read_lines(os.path.join(out, "out.txt")),
               read_lines(os.path.join(source_dir, "Sounds.expected"))):
        status = 1
    # Only the loaded tone sounds, at the volume 0.25 its channel was given
    # before the data arrived; the embedded plays are stopped, or silent.
    source = peak(subprocess.run(["ffmpeg", "-loglevel", "error", "-i", tone, "-f", "s16le", "-"],
                                 check=True, capture_output=True).stdout)
    ratio = wav_peak(os.path.join(out, "out.wav")) / max(source, 1)
    if not 0.24 <= ratio <= 0.26:
        print("the mixer's output peaks at %.4f of the tone's, not 0.25" % ratio)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
