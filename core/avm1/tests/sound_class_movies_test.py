#!/usr/bin/env python3
"""The AVM1 Sound class heard through vindle-run --audio.

A one-second 1 kHz sine is encoded by ffmpeg as MP3 and put into movies as an
exported DefineSound ("tone"), or written beside them as a file with ID3 tags
for loadSound. Each movie's script plays it with start offsets, loops, volume,
pan and transforms; the WAV that vindle-run writes is measured with sox
(per-channel RMS and peak) and by sample counts, against ffmpeg's own decode
of the same MP3 and the tags ffprobe reads back.

Usage: sound_class_movies_test.py VINDLE_RUN JS2AVM1 OUT_DIR
"""
import json
import os
import re
import struct
import subprocess
import sys
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "tools"))
import swf_writer  # noqa: E402
from swf_writer import tag  # noqa: E402

RATE = 44100
FPS = 30


def actions(js2avm1, out, name, source, version):
    js = os.path.join(out, name + ".js")
    raw = os.path.join(out, name + ".bin")
    with open(js, "w", encoding="utf-8") as f:
        f.write(source)
    subprocess.run([sys.executable, js2avm1, js, "--swf", str(version), "--raw", "-o", raw], check=True)
    return tag(12, open(raw, "rb").read())


def movie(version, frames, tags):
    # The stage rectangle has 16-bit fields.
    body = swf_writer.rect(0, 2000, 0, 2000, nbits=16) + struct.pack("<HH", FPS << 8, frames) + tags
    return swf_writer.swf_file(version, body + tag(1, b"") * frames + tag(0, b""))


def define_sound(mp3, samples):
    # MP3, 44 kHz, 16-bit, mono; the data starts with the seek-sample count.
    flags = (2 << 4) | (3 << 2) | (1 << 1) | 0
    return tag(14, struct.pack("<HBI", 1, flags, samples) + struct.pack("<h", 0) + mp3)


def export(names):
    body = struct.pack("<H", len(names))
    for cid, name in names:
        body += struct.pack("<H", cid) + name.encode() + b"\0"
    return tag(56, body)


def empty_sprite_placed(name):
    sprite = tag(39, struct.pack("<HH", 2, 1) + tag(1, b"") + tag(0, b""))
    place = tag(26, struct.pack("<BHH", 0x22, 1, 2) + name.encode() + b"\0")
    return sprite + place


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, timeout=300, **kw)


def sox_stat(path, channel, trim=None):
    cmd = ["sox", path, "-n"]
    if trim:
        cmd += ["trim", str(trim[0]), str(trim[1])]
    cmd += ["remix", str(channel), "stat"]
    err = subprocess.run(cmd, capture_output=True, text=True, timeout=60).stderr
    out = {}
    for key, label in (("rms", "RMS     amplitude"), ("max", "Maximum amplitude"), ("min", "Minimum amplitude")):
        m = re.search(re.escape(label) + r":\s+(-?[0-9.]+)", err)
        out[key] = float(m.group(1)) if m else None
    return out


def wav_channels(path):
    with wave.open(path) as w:
        n = w.getnframes()
        data = w.readframes(n)
        ch = w.getnchannels()
    samples = struct.unpack("<%dh" % (len(data) // 2), data)
    return [samples[i::ch] for i in range(ch)]


def active_span(channel, threshold=200):
    """First and last sample whose magnitude passes the threshold."""
    idx = [i for i, v in enumerate(channel) if abs(v) > threshold]
    return (idx[0], idx[-1]) if idx else (None, None)


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = []

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed.append(what)

    def near(self, got, want, tol, what):
        self.check(got is not None and abs(got - want) <= tol, "%s: %r, expected %r ± %r" % (what, got, want, tol))


def main():
    runner, js2avm1, out = [os.path.abspath(p) for p in sys.argv[1:4]]
    os.makedirs(out, exist_ok=True)
    c = Checks()

    # The tone, a raw MP3 for DefineSound (no tag, no info frame) and a tagged file.
    lavfi = "aevalsrc=0.5*sin(2*PI*1000*t):s=44100:d=1"
    raw_mp3 = os.path.join(out, "tone_raw.mp3")
    run(["ffmpeg", "-y", "-hide_banner", "-f", "lavfi", "-i", lavfi, "-ac", "1",
         "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0", "-write_xing", "0", raw_mp3])
    tagged = os.path.join(out, "tagged.mp3")
    run(["ffmpeg", "-y", "-hide_banner", "-f", "lavfi", "-i", lavfi, "-ac", "1",
         "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "3", "-metadata", "title=Song",
         "-metadata", "artist=Someone", "-metadata", "album=Record", "-metadata", "comment=Note",
         "-metadata", "track=7", tagged])
    ref_wav = os.path.join(out, "ref.wav")
    # Decoded as it is, mono: asking ffmpeg for two channels would mix the single channel in at -3 dB,
    # while the player copies it to both at full level.
    run(["ffmpeg", "-y", "-hide_banner", "-i", raw_mp3, "-ac", "1", "-ar", "44100", ref_wav])
    ref_left = wav_channels(ref_wav)[0]
    ref_len = len(ref_left)
    ref = sox_stat(ref_wav, 1, (0.2, 0.5))
    ref_peak = sox_stat(ref_wav, 1)["max"]
    probe = json.loads(run(["ffprobe", "-v", "quiet", "-print_format", "json", "-show_format", tagged]).stdout)
    tags = {k.lower(): v for k, v in probe["format"].get("tags", {}).items()}
    c.check(tags.get("title") == "Song" and tags.get("artist") == "Someone", "ffprobe tags %r" % tags)
    probe_ms = float(probe["format"]["duration"]) * 1000

    mp3 = open(raw_mp3, "rb").read()
    library = define_sound(mp3, ref_len) + export([(1, "tone")])

    def play(name, source, frames=60, version=8, extra=b""):
        path = os.path.join(out, name + ".swf")
        with open(path, "wb") as f:
            f.write(movie(version, frames, library + extra + actions(js2avm1, out, name, source, version)))
        wav = os.path.join(out, name + ".wav")
        trace = os.path.join(out, name + ".txt")
        run([runner, path, "--frames", str(frames), "--audio", wav, "--trace", trace], cwd=out)
        return wav, open(trace).read().splitlines()

    # Panned hard left: the right channel is silent, the left one the tone.
    wav, lines = play("pan", 's = new Sound(); s.attachSound("tone"); s.setPan(-100); s.start();'
                      'trace(s.getPan()); var t = s.getTransform(); trace(t.ll + " " + t.lr + " " + t.rr + " " + t.rl);')
    right = sox_stat(wav, 2)
    c.check(right["rms"] == 0.0 and right["max"] == 0.0, "pan: right channel %r, expected silence" % right)
    c.near(sox_stat(wav, 1, (0.2, 0.5))["rms"], ref["rms"], ref["rms"] * 0.03, "pan: left RMS")
    c.check(lines == ["-100", "100 0 0 0"], "pan: trace %r" % lines)

    # Volume 50: both channels at half the reference's level.
    wav, lines = play("volume", 's = new Sound(); s.attachSound("tone"); s.setVolume(50); s.start();'
                      'trace(s.getVolume());')
    for ch in (1, 2):
        st = sox_stat(wav, ch, (0.2, 0.5))
        c.near(st["rms"], ref["rms"] * 0.5, ref["rms"] * 0.02, "volume 50: channel %d RMS" % ch)
        c.near(sox_stat(wav, ch)["max"], ref_peak * 0.5, ref_peak * 0.02, "volume 50: channel %d peak" % ch)
    c.check(lines == ["50"], "volume: trace %r" % lines)

    # A transform sending the (mono) source to the right only; an object with
    # only `rl` changes nothing else.
    wav, lines = play("transform", 's = new Sound(); s.attachSound("tone");'
                      's.setTransform({ll: 0, lr: 100, rr: 0, rl: 0}); s.setTransform({rl: 0}); s.start();'
                      'var t = s.getTransform(); trace(t.ll + " " + t.lr + " " + t.rr + " " + t.rl);')
    c.check(sox_stat(wav, 1)["max"] == 0.0, "transform: left channel not silent")
    c.near(sox_stat(wav, 2, (0.2, 0.5))["rms"], ref["rms"], ref["rms"] * 0.03, "transform: right RMS")
    c.check(lines == ["0 100 0 0"], "transform: trace %r" % lines)

    # A clip's transform reaches the sounds it owns, not the others.
    wav, lines = play("owner", 'var s = new Sound(mc); s.attachSound("tone"); s.setVolume(25); s.start();'
                      'var g = new Sound(); trace(s.getVolume() + " " + g.getVolume());',
                      extra=empty_sprite_placed("mc"))
    c.near(sox_stat(wav, 1, (0.2, 0.5))["rms"], ref["rms"] * 0.25, ref["rms"] * 0.02, "owner: RMS at 25")
    c.check(lines == ["25 100"], "owner: trace %r" % lines)

    # Lengths: once from the start; from 0.5 s three times; a negative offset
    # plays from the start.
    spans = {}
    for name, call in (("once", "s.start(0, 0);"), ("loops", "s.start(0.5, 3);"), ("negative", "s.start(-1);")):
        wav, lines = play("len_" + name, 's = new Sound(); s.attachSound("tone");' + call + 'trace(s.duration);',
                          frames=90)
        first, last = active_span(wav_channels(wav)[0])
        spans[name] = (first, last)
        c.near(float(lines[0]) if lines else None, ref_len * 1000.0 / RATE, 30, name + ": duration (ms)")
    # The tone's own extent in ffmpeg's decode (encoder delay and padding are quiet).
    rf, rl = active_span(ref_left)
    one = rl - rf
    for name, want in (("once", one), ("negative", one)):
        f, l = spans[name]
        c.near(l - f if f is not None else None, want, 600, name + ": playing span (samples)")
    f, l = spans["loops"]
    # Each loop restarts at the in point: three times what lies after 0.5 s,
    # less the quiet padding at the end of the last one.
    want = 3 * (ref_len - RATE // 2) - (ref_len - rl)
    c.near(l - f if f is not None else None, want, 600, "loops: playing span (samples)")

    # loadSound of a tagged file: id3 and onLoad before loadSound returns.
    load_script = ('var s = new Sound();'
                   's.onID3 = function() { var i = this.id3; trace("id3 " + i.songname + "|" + i.TIT2 + "|"'
                   ' + i.artist + "|" + i.album + "|" + i.comment + "|" + i.COMM[0] + "|" + i.track); };'
                   's.onLoad = function(ok) { trace("load " + ok); if (ok) trace(Math.round(this.duration)); %s };'
                   'trace("before"); s.loadSound("%s", %s); trace("after");')
    wav, lines = play("load", load_script % ("this.start();", "tagged.mp3", "false"))
    # ffmpeg writes the comment as a TXXX frame named "comment", not as COMM: no comment for the id3 object.
    want = ["before", "id3 Song|Song|Someone|Record|undefined|undefined|7", "load true"]
    c.check(lines[:3] == want and lines[4:] == ["after"], "load: trace %r" % lines)
    if len(lines) > 3:
        c.near(float(lines[3]), probe_ms, 60, "load: duration against ffprobe")
    c.near(sox_stat(wav, 1, (0.2, 0.5))["rms"], ref["rms"], ref["rms"] * 0.03, "load: RMS of the loaded sound")

    # Streaming: the sound starts by itself once loaded.
    wav, lines = play("stream", load_script % ("", "tagged.mp3", "true"))
    c.check(lines[:3] == want, "stream: trace %r" % lines)
    c.near(sox_stat(wav, 1, (0.2, 0.5))["rms"], ref["rms"], ref["rms"] * 0.03, "stream: RMS")

    # A missing file, a FIFO nobody writes to and a device: onLoad(false) at
    # once, and the player goes on.
    fifo = os.path.join(out, "pipe.mp3")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    for name, url in (("missing", "missing.mp3"), ("fifo", "pipe.mp3"), ("device", "file:///dev/zero")):
        _, lines = play("bad_" + name, load_script % ("", url, "true") + "trace(s.getPosition());")
        c.check(lines == ["before", "load false", "after", "undefined"],
                "%s: trace %r" % (name, lines))

    for f in c.failed:
        print(f)
    print("%d passed, %d failed" % (c.passed, len(c.failed)))
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())
