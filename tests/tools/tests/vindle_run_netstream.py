#!/usr/bin/env python3
"""An AVM1 movie plays an ffmpeg-made FLV over HTTP from a loopback server
(vindle-run --net): each frame shown through its Video against ffmpeg's own
decode of the same FLV frame (PSNR), the status codes its onStatus traces, and
the sound of --audio against ffmpeg's decode (sox).

    vindle_run_netstream.py RUNNER JS2AVM1 OUT_DIR

The server answers /clip.flv with a Content-Length, /chunked/clip.flv without
one in small slow pieces, and /broken.flv with bytes that are not FLV.
"""
import http.server
import math
import os
import shutil
import struct
import subprocess
import sys
import threading
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from swf_writer import movie as swf_movie, tag  # noqa: E402

W, H, FPS, SECONDS = 160, 120, 10, 3
FRAMES = FPS * SECONDS

MOVIE_JS = """
var ns = new NetStream(null);
var started = false;
ns.onStatus = function (info) { trace(info.code); };
ns.onMetaData = function (m) { trace("meta " + m.width + "x" + m.height + " " + m.duration); };
vid.attachVideo(ns);
ns.play(_root.flv);
ns.pause(true);
this.onEnterFrame = function () {
    if (!started && ns.bytesTotal > 0 && ns.bytesLoaded == ns.bytesTotal) {
        started = true;
        trace("start");
        ns.pause(false);
    }
};
"""


def movie(actions, flv_url):
    """Version 8, W x H at FPS: a Video "vid" (a DefineVideoStream of no frames)
    and frame 1's actions, after setting _root.flv."""
    set_url = b'\x96' + struct.pack('<H', 7 + len(flv_url)) + b'\x00flv\x00' + b'\x00' + flv_url.encode() + b'\x00'
    set_url += b'\x1d'  # SetVariable
    body = tag(69, struct.pack('<I', 0))  # FileAttributes
    body += tag(9, b'\x00\x00\x00')  # black background
    body += tag(60, struct.pack('<HHHHBB', 1, 0, W, H, 0, 2))
    body += tag(26, struct.pack('<BHH', 0x22, 1, 1) + b'vid\x00')
    body += tag(12, set_url + actions)
    body += tag(1, b'') + tag(0, b'')
    return swf_movie(8, body, W * 20, H * 20, rate=FPS)


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.startswith('/chunked/'):
            data = open(os.path.join(self.directory, self.path[len('/chunked/'):]), 'rb').read()
            self.send_response(200)
            self.send_header('Content-Type', 'video/x-flv')
            self.send_header('Connection', 'close')
            self.end_headers()
            for i in range(0, len(data), 3000):
                self.wfile.write(data[i:i + 3000])
                self.wfile.flush()
                time.sleep(0.002)
            self.close_connection = True
            return
        super().do_GET()


def rgb_frames(path, count=None):
    args = ['ffmpeg', '-v', 'error', '-i', path, '-fps_mode', 'passthrough', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']
    raw = subprocess.run(args, check=True, capture_output=True).stdout
    size = W * H * 3
    return [raw[i:i + size] for i in range(0, len(raw) - size + 1, size)]


def psnr(a, b):
    mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
    return math.inf if mse == 0 else 10 * math.log10(255 * 255 / mse)


def run_movie(runner, out, url, name, extra=()):
    pngs = os.path.join(out, name + '-%d.png')
    trace = os.path.join(out, name + '.txt')
    cmd = [runner, url, '--net', '--frames', str(FRAMES + 12), '--png', pngs, '--trace', trace] + list(extra)
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=240)
    if r.returncode != 0:
        sys.exit('%s failed: %s' % (name, r.stderr))
    return pngs, open(trace).read().split('\n')


def check_frames(out, name, pngs, lines, reference):
    start = lines.index('start')
    # The frame whose actions resumed the stream shows video frame 0.
    first = None
    for f in range(1, FRAMES + 13):
        shot = rgb_frames(pngs % f)[0]
        if any(shot):
            first = f
            break
    if first is None:
        sys.exit('%s: no frame shows the video' % name)
    worst = math.inf
    for k in range(FRAMES):
        shot = rgb_frames(pngs % (first + k))[0]
        value = psnr(shot, reference[k])
        worst = min(worst, value)
        if value < 40:
            sys.exit('%s: movie frame %d against video frame %d: %.2f dB' % (name, first + k, k, value))
    print('%s: %d frames from movie frame %d, worst %.2f dB (trace line %d)' % (name, FRAMES, first, worst, start))


def check_sequence(name, pngs, reference):
    """Playback that started while the download still ran: every frame shown is
    one of the video's frames (>= 40 dB), in order, ending on the last one."""
    shown = []
    for f in range(1, FRAMES + 13):
        shot = rgb_frames(pngs % f)[0]
        if not any(shot):
            continue
        best = max(range(len(reference)), key=lambda k: psnr(shot, reference[k]))
        value = psnr(shot, reference[best])
        if value < 40:
            sys.exit('%s: movie frame %d matches no video frame (best %d, %.2f dB)' % (name, f, best, value))
        shown.append(best)
    if not shown or shown != sorted(shown) or shown[-1] != len(reference) - 1:
        sys.exit('%s: video frames shown %s' % (name, shown))
    print('%s: video frames %s' % (name, shown))


def main():
    runner, js2avm1, out = sys.argv[1], sys.argv[2], sys.argv[3]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    www = os.path.join(out, 'www')
    os.makedirs(www)
    flv = os.path.join(www, 'clip.flv')
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i',
                    'testsrc=size=%dx%d:rate=%d:duration=%d' % (W, H, FPS, SECONDS), '-f', 'lavfi', '-i',
                    'sine=f=440:d=%d:r=22050' % SECONDS, '-c:v', 'flv1', '-q:v', '2', '-g', '10', '-c:a',
                    'libmp3lame', '-ar', '22050', '-f', 'flv', flv], check=True)
    # The same pictures with a Nellymoser sound.
    nelly = os.path.join(www, 'nelly.flv')
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i',
                    'testsrc=size=%dx%d:rate=%d:duration=%d' % (W, H, FPS, SECONDS), '-f', 'lavfi', '-i',
                    'sine=f=440:d=%d:r=22050' % SECONDS, '-c:v', 'flv1', '-q:v', '2', '-g', '10', '-c:a',
                    'nellymoser', '-ar', '22050', '-f', 'flv', nelly], check=True)
    open(os.path.join(www, 'broken.flv'), 'wb').write(b'GIF89a' + bytes(5000))
    src = os.path.join(out, 'movie.js')
    open(src, 'w').write(MOVIE_JS)
    actions_path = os.path.join(out, 'actions.bin')
    subprocess.run([sys.executable, js2avm1, src, '--swf', '8', '--raw', '-o', actions_path], check=True)
    actions = open(actions_path, 'rb').read()
    for name, url in (('player', 'clip.flv'), ('chunked', 'chunked/clip.flv'), ('broken', 'broken.flv'),
                      ('nelly', 'nelly.flv')):
        open(os.path.join(www, name + '.swf'), 'wb').write(movie(actions, url))

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), lambda *a: Handler(*a, directory=www))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = 'http://127.0.0.1:%d/' % server.server_port
    try:
        reference = rgb_frames(flv)
        assert len(reference) == FRAMES, len(reference)
        wav = os.path.join(out, 'player.wav')
        pngs, lines = run_movie(runner, out, base + 'player.swf', 'player', ['--audio', wav])
        check_frames(out, 'player', pngs, lines, reference)
        expect_tail = ['NetStream.Buffer.Flush', 'NetStream.Play.Stop', 'NetStream.Buffer.Empty']
        codes = [l for l in lines if l.startswith('NetStream.') and l != 'NetStream.Buffer.Full']
        if codes[:2] != ['NetStream.Play.Start', 'NetStream.Pause.Notify'] or codes[-3:] != expect_tail:
            sys.exit('player: status codes %s' % codes)
        if not any(l.startswith('meta %dx%d %d' % (W, H, SECONDS)) for l in lines):
            sys.exit('player: no metadata line in %s' % lines)
        check_audio(out, flv, wav)

        wav = os.path.join(out, 'nelly.wav')
        pngs, lines = run_movie(runner, out, base + 'nelly.swf', 'nelly', ['--audio', wav])
        check_frames(out, 'nelly', pngs, lines, reference)
        check_audio(out, nelly, wav)

        pngs, lines = run_movie(runner, out, base + 'chunked.swf', 'chunked')
        check_sequence('chunked', pngs, reference)

        pngs, lines = run_movie(runner, out, base + 'broken.swf', 'broken')
        codes = [l for l in lines if l.startswith('NetStream.') and l != 'NetStream.Buffer.Full']
        if codes != ['NetStream.Play.Start', 'NetStream.Pause.Notify']:
            sys.exit('broken: status codes %s' % codes)
    finally:
        server.shutdown()
    print('ok')


def sound_windows(path):
    """The RMS of the left channel in 50 ms windows."""
    w = wave.open(path)
    n, ch, rate = w.getnframes(), w.getnchannels(), w.getframerate()
    samples = struct.unpack('<%dh' % (n * ch), w.readframes(n))[0::ch]
    win = rate // 20
    return [math.sqrt(sum(x * x for x in samples[i:i + win]) / win) for i in range(0, len(samples) - win + 1, win)]


def check_audio(out, flv, wav):
    """The stream's sound against ffmpeg's decode: as long, without gaps, at the
    same level, and at the same pitch (sox)."""
    ref = os.path.join(out, os.path.basename(flv) + '.reference.wav')
    # The file's sound is mono: each output channel carries it whole.
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-i', flv, '-ac', '1', '-ar', '44100', ref], check=True)

    def sounding(path):
        windows = sound_windows(path)
        on = [i for i, v in enumerate(windows) if v > 100]
        if not on:
            sys.exit('audio: %s is silent' % path)
        body = windows[on[0] + 1:on[-1]]
        return len(on), body

    ours, ours_body = sounding(wav)
    theirs, theirs_body = sounding(ref)
    if abs(ours - theirs) > 2:
        sys.exit('audio: %d sounding windows against %d' % (ours, theirs))
    if min(ours_body) < 0.9 * min(theirs_body):
        sys.exit('audio: a gap in the sound (%s)' % ours_body)
    level, ref_level = sum(ours_body) / len(ours_body), sum(theirs_body) / len(theirs_body)
    if abs(level - ref_level) > 0.05 * ref_level:
        sys.exit('audio: level %.1f against %.1f' % (level, ref_level))

    def frequency(path):
        r = subprocess.run(['sox', path, '-n', 'remix', '1', 'stat'], capture_output=True, text=True)
        for line in r.stderr.splitlines():
            if line.startswith('Rough   frequency:'):
                return float(line.split(':')[1])
        sys.exit('audio: no frequency from sox for %s' % path)

    f, ref_f = frequency(wav), frequency(ref)
    if abs(f - ref_f) > 0.05 * ref_f:
        sys.exit('audio: frequency %.0f against %.0f' % (f, ref_f))
    print('audio: %d windows / %d, level %.1f / %.1f, frequency %.0f / %.0f' % (ours, theirs, level, ref_level, f,
                                                                                ref_f))


if __name__ == '__main__':
    main()
