#!/usr/bin/env python3
"""Stage3D from AS3, in Haxe movies run by vindle-run on the GPU renderer.

Rules.hx traces a table of Stage3D's rules (layers, requests settled at the
next frame, the argument errors of the Context3D, buffer, texture and program
natives, a triangle read back through drawToBitmapData, a context made again
after dispose); its lines must equal Rules.expected at SWF versions 23 and 30
(a line starting "vN " holds for version N only). On the software renderer,
which makes no Stage3D contexts, a request ends in one "error" event 3702
and no context; the hybrid renderer either refuses the same way (on a
software Vulkan adapter, where its frames stay on the CPU) or serves the
GPU renderer's table, and serves that table on any adapter once the rule that
keeps a software adapter's frames on the CPU is set aside (vindle-run's
--renderer hybrid-gpu).

Compressed.hx draws a compressedAlpha texture uploaded from an ATF file that
this test makes (DXT5 blocks) texel for texel; its read-back must equal the
blocks as decoded here, within 1 where interpolated values may round.

Cube.hx draws a textured cube with the depth test; its frames must match a
numpy model of the same cube at the layer's place (moved in frame 3,
hidden in frame 4) (the AGAL programs' arithmetic in float32,
perspective-correct texture coordinates, nearest sampling, the depth test):
every pixel whose model neighbourhood holds one colour must be equal, the
pixels along edges may take either side.

With VK_INSTANCE_LAYERS naming the Khronos validation layer, any validation
message in the runner's output fails the test.

    vindle_run_stage3d_as3.py RUNNER SOURCE_DIR OUT_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

try:
    import numpy as np
except ImportError:
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("numpy is missing (python3-numpy)")
    sys.exit(1)

SIZE = 128


def compile_movie(source_dir, out, main, name, flash_version, size, extra=()):
    for f in ("Agal.hx", main + ".hx"):
        shutil.copyfile(os.path.join(source_dir, f), os.path.join(out, f))
    subprocess.run(["haxe", "-cp", out, "-main", main, "-swf", os.path.join(out, name), "-swf-version",
                    str(flash_version), "-swf-header", "%d:%d:30:FFFFFF" % (size, size), "-D", "native_trace",
                    "-D", "dontWaitStage"] + list(extra), check=True)


def run(runner, out, movie, frames, renderer, extra=()):
    # The renderer is chosen only for drawn frames (--png).
    trace = movie + ".txt"
    stem = "%s-%s" % (movie[:-4], renderer)
    args = [runner, movie, "--frames", str(frames), "--trace", trace, "--png", stem + "-%d.png", "--renderer",
            renderer] + list(extra)
    p = subprocess.run(args, cwd=out, capture_output=True, timeout=300)
    log = (p.stdout + p.stderr).decode("utf-8", "replace")
    if p.returncode != 0:
        print("%s: status %d\n%s" % (" ".join(args), p.returncode, log))
        return None, log
    with open(os.path.join(out, trace), encoding="utf-8") as f:
        lines = f.read().splitlines()
    # native_trace lines begin with the source position: "Rules.hx:17: ".
    lines = [line.split(": ", 1)[1] if ".hx:" in line.split(" ", 1)[0] else line for line in lines]
    return lines, log


def validation_clean(log, what):
    bad = [line for line in log.splitlines() if "Validation Error" in line or "VUID-" in line]
    for line in bad[:5]:
        print("%s: %s" % (what, line))
    return not bad


def expected_lines(path, version):
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("v") and " " in line and line.split(" ", 1)[0][1:].isdigit():
                tag, rest = line.split(" ", 1)
                if int(tag[1:]) == version:
                    out.append(rest)
            elif line:
                out.append(line)
    return out


def compare_lines(got, want, what):
    if got == want:
        return True
    print("%s: traces differ from the expected table" % what)
    shown = 0
    for i in range(max(len(got), len(want))):
        g = got[i] if i < len(got) else "<none>"
        w = want[i] if i < len(want) else "<none>"
        if g != w and shown < 10:
            shown += 1
            print("  line %d\n    got:  %s\n    want: %s" % (i + 1, g, w))
    return False


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    img = np.zeros((height, stride), dtype=np.int64)
    prev = np.zeros(stride, dtype=np.int64)
    at = 0
    for y in range(height):
        kind = raw[at]
        line = np.frombuffer(raw[at + 1:at + 1 + stride], dtype=np.uint8).astype(np.int64)
        at += 1 + stride
        out = np.zeros(stride, dtype=np.int64)
        for x in range(stride):
            a = out[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if kind == 0:
                p = 0
            elif kind == 1:
                p = a
            elif kind == 2:
                p = b
            elif kind == 3:
                p = (a + b) // 2
            else:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            out[x] = (line[x] + p) & 255
        img[y] = out
        prev = out
    return img.reshape(height, width, channels)[:, :, :3]


# ---- the cube model

def cube_matrix():
    def mul(a, b):
        return [sum(a[r * 4 + k] * b[k * 4 + c] for k in range(4)) for r in range(4) for c in range(4)]
    ry = [0.8, 0, 0.6, 0, 0, 1, 0, 0, -0.6, 0, 0.8, 0, 0, 0, 0, 1]
    rx = [1, 0, 0, 0, 0, 0.96, -0.28, 0, 0, 0.28, 0.96, 0, 0, 0, 0, 1]
    t = [1.0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 5, 0, 0, 0, 1]
    p = [3.0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 10 / 9, -10 / 9, 0, 0, 1, 0]
    return np.array(mul(p, mul(t, mul(rx, ry))), dtype=np.float32).reshape(4, 4)


CORNERS = [
    [[-1, -1, 1], [1, -1, 1], [1, 1, 1], [-1, 1, 1]],
    [[1, -1, -1], [-1, -1, -1], [-1, 1, -1], [1, 1, -1]],
    [[1, -1, 1], [1, -1, -1], [1, 1, -1], [1, 1, 1]],
    [[-1, -1, -1], [-1, -1, 1], [-1, 1, 1], [-1, 1, -1]],
    [[-1, 1, 1], [1, 1, 1], [1, 1, -1], [-1, 1, -1]],
    [[-1, -1, -1], [1, -1, -1], [1, -1, 1], [-1, -1, 1]],
]
UV = [[0.0, 1.0], [1.0, 1.0], [1.0, 0.0], [0.0, 0.0]]


def texel(x, y):
    return np.array([x * 60 + 20, y * 60 + 20, (x + y) * 30 + 10])


def cube_model():
    m = cube_matrix()
    image = np.zeros((SIZE, SIZE, 3), dtype=np.int64)
    image[:, :] = [0, 51, 102]
    depth = np.full((SIZE, SIZE), np.inf)
    ys, xs = np.mgrid[0:SIZE, 0:SIZE]
    px, py = xs + 0.5, ys + 0.5
    for face in range(6):
        verts = []
        for k in range(4):
            pos = np.array(CORNERS[face][k] + [1], dtype=np.float32)
            clip = (m @ pos).astype(np.float64)
            w = clip[3]
            sx = (clip[0] / w + 1) * SIZE / 2
            sy = (1 - clip[1] / w) * SIZE / 2
            verts.append((sx, sy, clip[2] / w, 1 / w, UV[k][0] / w, UV[k][1] / w))
        for tri in ((0, 1, 2), (0, 2, 3)):
            a, b, c = (verts[i] for i in tri)
            area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
            w0 = ((b[0] - px) * (c[1] - py) - (b[1] - py) * (c[0] - px)) / area
            w1 = ((c[0] - px) * (a[1] - py) - (c[1] - py) * (a[0] - px)) / area
            w2 = 1 - w0 - w1
            inside = (w0 >= 0) & (w1 >= 0) & (w2 >= 0)
            z = w0 * a[2] + w1 * b[2] + w2 * c[2]
            inv_w = w0 * a[3] + w1 * b[3] + w2 * c[3]
            u = (w0 * a[4] + w1 * b[4] + w2 * c[4]) / inv_w
            v = (w0 * a[5] + w1 * b[5] + w2 * c[5]) / inv_w
            hit = inside & (z < depth)
            depth[hit] = z[hit]
            tx = np.clip(np.floor(u * 4), 0, 3).astype(np.int64)
            ty = np.clip(np.floor(v * 4), 0, 3).astype(np.int64)
            colours = np.stack([tx * 60 + 20, ty * 60 + 20, (tx + ty) * 30 + 10], axis=-1)
            image[hit] = colours[hit]
    return image


def compare_cube(png, out, dx=0, dy=0, shown=True):
    ours = read_png(png)
    # The layer at (dx, dy) over the stage's white background.
    drawn = cube_model()
    model = np.full((SIZE, SIZE, 3), 255, dtype=np.int64)
    if shown:
        model[dy:, dx:] = drawn[:SIZE - dy, :SIZE - dx]
    if ours.shape != model.shape:
        print("cube: frame is %r, model %r" % (ours.shape, model.shape))
        return False
    # A pixel is inside a region when its 3 x 3 neighbourhood has one model colour.
    padded = np.pad(model, ((1, 1), (1, 1), (0, 0)), mode="edge")
    uniform = np.ones((SIZE, SIZE), dtype=bool)
    for dy in (0, 1, 2):
        for dx in (0, 1, 2):
            uniform &= np.all(padded[dy:dy + SIZE, dx:dx + SIZE] == model, axis=-1)
    differ = np.any(ours != model, axis=-1)
    inner = differ & uniform
    # An edge pixel must take the colour of some neighbour in the model.
    edge_bad = 0
    for y, x in zip(*np.nonzero(differ & ~uniform)):
        near = padded[y:y + 3, x:x + 3].reshape(-1, 3)
        if not np.any(np.all(near == ours[y, x], axis=-1)):
            edge_bad += 1
    covered = int(np.count_nonzero(np.all(model != [0, 51, 102], axis=-1) & np.any(model != 255, axis=-1)))
    print("%s: %d pixels of the cube, %d inner pixels differ, %d edge pixels match no neighbour" %
          (os.path.basename(png), covered, int(np.count_nonzero(inner)), edge_bad))
    if np.count_nonzero(inner) or edge_bad:
        np.save(os.path.join(out, "cube-model.npy"), model)
        return False
    return covered > 2000 if shown else covered == 0


# ---- the compressed texture: DXT5 blocks made here, in an ATF file

COMPRESSED_SIZE = 32


def dxt5_blocks():
    """The blocks of a COMPRESSED_SIZE texture: half of them opaque, half with
    alpha in both modes; end colours in either order."""
    seed = 2024
    def next_byte():
        nonlocal seed
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        return (seed >> 16) & 0xFF
    blocks = []
    count = (COMPRESSED_SIZE // 4) ** 2
    for b in range(count):
        if b % 2 == 0:
            alpha = [255, 255] + [0] * 6
        else:
            a0, a1 = next_byte(), next_byte()
            alpha = [a0, a1] + [next_byte() for _ in range(6)]
        c0 = next_byte() | next_byte() << 8
        c1 = next_byte() | next_byte() << 8
        if b % 3 == 0:
            c0, c1 = min(c0, c1), max(c0, c1)
        colour = [c0 & 255, c0 >> 8, c1 & 255, c1 >> 8] + [next_byte() for _ in range(4)]
        blocks.append(bytes(alpha + colour))
    return blocks


def dxt5_decode(blocks):
    """RGBA texels (rows of COMPRESSED_SIZE) of the blocks, as DXT5 reads them."""
    n = COMPRESSED_SIZE
    image = np.zeros((n, n, 4), dtype=np.int64)
    def expand(c):
        r, g, b = (c >> 11) & 31, (c >> 5) & 63, c & 31
        return np.array([(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)], dtype=np.float64)
    for i, block in enumerate(blocks):
        a0, a1 = block[0], block[1]
        if a0 > a1:
            alphas = [a0, a1] + [((7 - k) * a0 + k * a1) / 7 for k in range(1, 7)]
        else:
            alphas = [a0, a1] + [((5 - k) * a0 + k * a1) / 5 for k in range(1, 5)] + [0, 255]
        abits = int.from_bytes(block[2:8], "little")
        e0 = expand(block[8] | block[9] << 8)
        e1 = expand(block[10] | block[11] << 8)
        # The colour block of DXT5 has four colours whatever the order of its ends.
        palette = [e0, e1, (2 * e0 + e1) / 3, (e0 + 2 * e1) / 3]
        cbits = int.from_bytes(block[12:16], "little")
        bx, by = (i % (n // 4)) * 4, (i // (n // 4)) * 4
        for t in range(16):
            x, y = bx + t % 4, by + t // 4
            image[y, x, :3] = np.floor(palette[(cbits >> (2 * t)) & 3] + 0.5)
            image[y, x, 3] = int(np.floor(alphas[(abits >> (3 * t)) & 7] + 0.5))
    return image


def atf_file(blocks):
    """An ATF file of format 4 (compressed with alpha), one level: the DXT5
    blocks, then empty forms of the other platforms."""
    dxt = b"".join(blocks)
    log2 = COMPRESSED_SIZE.bit_length() - 1
    body = bytes([4, log2, log2, 1]) + struct.pack(">I", len(dxt)) + dxt + struct.pack(">II", 0, 0)
    return b"ATF" + bytes([0, 0, 0, 0xFF, 3]) + struct.pack(">I", len(body)) + body


def check_compressed(lines, image):
    """The traced rows against the decoded texels: alpha everywhere, colour
    where the texel is opaque (the read-back's colour of a translucent texel
    depends on how the bitmap keeps it); interpolated values may round either
    way on the GPU."""
    n = COMPRESSED_SIZE
    if len(lines) != n:
        print("compressed.swf: %d lines traced, %d expected" % (len(lines), n))
        return False
    bad = 0
    for y, line in enumerate(lines):
        values = [int(v, 16) for v in line.split()]
        if len(values) != n:
            print("compressed.swf: row %d has %d pixels" % (y, len(values)))
            return False
        for x, v in enumerate(values):
            got = [(v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24]
            want = image[y, x]
            channels = range(4) if want[3] == 255 else (3,)
            if any(abs(got[k] - want[k]) > 1 for k in channels):
                if bad < 5:
                    print("compressed.swf: pixel %d,%d is %r, the blocks give %r" % (x, y, got, list(want)))
                bad += 1
    opaque = int(np.count_nonzero(image[:, :, 3] == 255))
    print("compressed.swf: %d texels (%d opaque), %d differ" % (n * n, opaque, bad))
    return bad == 0 and opaque >= n * n // 2


def main():
    runner, source_dir, out = (os.path.abspath(a) for a in sys.argv[1:4])
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    os.makedirs(out, exist_ok=True)
    status = 0

    # The rule table at two SWF versions (Flash 12 is SWF 23, Flash 19 SWF 30).
    for flash, version in ((12, 23), (19, 30)):
        movie = "rules%d.swf" % version
        compile_movie(source_dir, out, "Rules", movie, flash, 64)
        lines, log = run(runner, out, movie, 3, "gpu")
        if lines is None:
            return 1
        want = expected_lines(os.path.join(source_dir, "Rules.expected"), version)
        if not compare_lines(lines, want, movie):
            status = 1
        if not validation_clean(log, movie):
            status = 1

    # No contexts on the software renderer: one error event per request.
    lines, _ = run(runner, out, "rules23.swf", 3, "software")
    if lines is None:
        return 1
    # Layer 0 listens for errors; layer 1's request fails unheard.
    events = [line for line in lines if line.startswith(("error event", "create ", "layer 1"))]
    want = ["error event 3702 Error #3702: Context3D not available. bubbles false"]
    if events != want:
        print("software renderer: %r, expected %r" % (events, want))
        status = 1

    # The hybrid renderer makes contexts on its GPU side only where frames may
    # go there: on a software Vulkan adapter (lavapipe) it refuses like the
    # software renderer, elsewhere it serves the same table as the GPU renderer.
    lines, log = run(runner, out, "rules23.swf", 3, "hybrid")
    if lines is None:
        return 1
    served = expected_lines(os.path.join(source_dir, "Rules.expected"), 23)
    refused = [line for line in lines if line.startswith(("error event", "create ", "layer 1"))] == want
    if not refused and lines != served:
        print("hybrid renderer: neither the refusal nor the GPU table:\n  " + "\n  ".join(lines))
        status = 1
    print("hybrid renderer: %s" % ("refused, error 3702" if refused else "served"))

    # With the rule that keeps a software adapter's frames on the CPU set aside,
    # the hybrid renderer serves contexts on any adapter: the GPU renderer's table.
    lines, log = run(runner, out, "rules23.swf", 3, "hybrid-gpu")
    if lines is None:
        return 1
    if lines != served:
        print("hybrid renderer, frames allowed on the GPU: not the GPU table:\n  " + "\n  ".join(lines))
        status = 1
    if not validation_clean(log, "hybrid renderer, frames allowed on the GPU"):
        status = 1

    blocks = dxt5_blocks()
    with open(os.path.join(out, "texture.atf"), "wb") as f:
        f.write(atf_file(blocks))
    compile_movie(source_dir, out, "Compressed", "compressed.swf", 12, 64,
                  ["-resource", os.path.join(out, "texture.atf") + "@atf"])
    lines, log = run(runner, out, "compressed.swf", 2, "gpu")
    if lines is None:
        return 1
    if not validation_clean(log, "compressed.swf") or not check_compressed(lines, dxt5_decode(blocks)):
        status = 1

    compile_movie(source_dir, out, "Cube", "cube.swf", 12, SIZE)
    lines, log = run(runner, out, "cube.swf", 4, "gpu")
    if lines is None:
        return 1
    if not validation_clean(log, "cube.swf"):
        status = 1
    model = cube_model()
    want = "read back " + " ".join("FF%02X%02X%02X" % tuple(model[y, x]) for x, y in ((64, 64), (2, 2), (50, 80), (80, 50)))
    if lines != [want]:
        print("cube.swf traces %r, expected %r" % (lines, [want]))
        status = 1
    for frame, dx, dy, shown in ((1, 0, 0, True), (2, 0, 0, True), (3, 16, 8, True), (4, 0, 0, False)):
        png = os.path.join(out, "cube-gpu-%d.png" % frame)
        if not os.path.exists(png):
            print("no frame %d written" % frame)
            return 1
        if not compare_cube(png, out, dx, dy, shown):
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
