#!/usr/bin/env python3
"""Haxe movies that drive flash.text, run through vindle-run.

Formats, Fields, Engine, Elements, Blocks and Lines print tables of TextFormat,
TextField, text-engine format-record, content-element, text-block and text-line rules, compared
line by line with their .expected files; the sizes Formats rounds are also
checked against python3's round (ties to even) and the 32-bit rule.

Styles parses CSS, turns styles into formats and lays a field's HTML out
with the sheet; the colours it reads are checked against python3's int().

Fonts lists, registers and asks embedded fonts; the list's order and styles
are checked against the movie's DefineFont3 records sorted by python3.

Metrics lays out embedded Liberation Sans (Haxe @:font) and traces line
metrics, character boxes and scroll limits; they are checked against the
font's own ascent, descent and advances read with fontTools (each laid-out
quantity within a twip per glyph of the exact value), and the scroll limits
against the limit rules applied to the traced sizes.

Device lays out device text (embedFonts false) in "Liberation Sans" and
traces the same kind of table: each character's box, the line width and
textWidth are checked exactly against the advances and kerning pairs that
fontTools reads from the file fc-match gives for the name (bold: for
"Liberation Sans:bold"), in font units scaled to the size, cut to whole
twips and rounded half away from zero to whole pixels, with the letter
spacing rounded to whole pixels (ties to even) and left out of a step it
would bring below one twip. The name is not a Windows font, so the lines
take Times New Roman's Windows ascent and descent (whole pixels near the
design values 1825 and 443 of 2048 scaled to the size, Windows's own figures
where they are known). The movie runs twice: on a 550 x 400 stage, which
vindle-run's 550 x 400 viewport shows unscaled, and on a 400 x 300 stage
shown at 4/3, where a line's ascent and height are those of the unscaled
run at the device size (4/3 of the font size) divided by 4/3, rounded.

Typing types into a script-made input field through vindle-run --input: its
"textInput" events (one cancelled) and "change" events are traced.

Draw makes bordered fields of that font from script; its first frame must
equal, byte for byte, the frame of a timeline twin built here that places a
DefineEditText of the same text, font and box (the font tag is taken from
the Haxe movie).

LinesDraw makes three text lines of one block and places them all at one
point; its first frame is compared (ImageMagick, within a small colour
tolerance) with a twin of three DefineEditText fields holding the lines'
texts, each where line creation stands its line: the index times the line's
traced height below that point. The fields, like the lines' own, are
unselectable word-wrapping outline fields of the same font name, size and
colour.

    vindle_run_text_as3.py RUNNER SOURCE_DIR OUT_DIR
"""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import swf_writer as sw  # noqa: E402

from as3_movie_util import read_lines, differs

FONT = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
TWIP = 0.05


def strip(lines):
    """The traced text without Haxe's "File.hx:N: " prefix."""
    return [re.sub(r"^\w+\.hx:\d+: ", "", line) for line in lines]


def compile_program(source_dir, out, name, version, header="400:300:24:FFFFFF"):
    shutil.copyfile(os.path.join(source_dir, name + ".hx"), os.path.join(out, name + ".hx"))
    movie = os.path.join(out, "%s-%d.swf" % (name.lower(), version))
    subprocess.run(["haxe", "-cp", out, "-main", name, "-swf", movie, "-swf-version", str(version), "-swf-header",
                    header, "-D", "native_trace", "-D", "dontWaitStage"], check=True)
    return movie


def run(runner, args):
    p = subprocess.run([runner] + args, capture_output=True, timeout=300)
    if p.returncode != 0:
        print("vindle-run %s: status %d\n%s" % (" ".join(args), p.returncode, p.stderr.decode("utf-8", "replace")))
    return p


def traced(runner, movie, out, name):
    trace = os.path.join(out, name + ".trace.txt")
    p = run(runner, [movie, "--frames", "1", "--trace", trace])
    return strip(read_lines(trace)) if p.returncode == 0 else None


def whole(x):
    """The whole-number rule of TextFormat: ties to even, else -2147483648."""
    if math.isnan(x) or math.isinf(x):
        return -2147483648
    r = round(x)
    return r if -2147483648 <= r <= 2147483647 else -2147483648


def check_rounding(lines):
    bad = 0
    for line in lines:
        m = re.fullmatch(r"size (-?[\d.e+]+) -> (-?\d+)", line)
        if m and int(m.group(2)) != whole(float(m.group(1))):
            print("size %s read back %s, python3 gives %d" % (m.group(1), m.group(2), whole(float(m.group(1)))))
            bad += 1
    return bad


class Check:
    def __init__(self):
        self.failures = 0

    def near(self, what, got, exact, tolerance):
        if abs(got - exact) > tolerance + 1e-9:
            print("%s: %r, the font gives %.4f (tolerance %.3f)" % (what, got, exact, tolerance))
            self.failures += 1

    def equal(self, what, got, want):
        if got != want:
            print("%s: %r, expected %r" % (what, got, want))
            self.failures += 1


def check_metrics(lines):
    from fontTools.ttLib import TTFont
    font = TTFont(FONT)
    upm = font["head"].unitsPerEm
    ascent, descent = font["hhea"].ascent, -font["hhea"].descent
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]

    def advance(ch, size):
        return hmtx[cmap[ord(ch)]][0] * size / upm

    c = Check()
    values = {}
    for line in lines:
        parts = line.split()
        values.setdefault(parts[0], []).append([p for p in parts[1:]])
    heights = {}
    for size, x, width, height, asc, desc, leading in values["metrics"]:
        size = int(size)
        exact_width = sum(advance(ch, size) for ch in "Hxg")
        c.near("ascent at %d" % size, float(asc), ascent * size / upm, TWIP)
        c.near("descent at %d" % size, float(desc), descent * size / upm, TWIP)
        c.near("line height at %d" % size, float(height), (ascent + descent) * size / upm, 2 * TWIP)
        c.near("line width at %d" % size, float(width), exact_width, 3 * TWIP)
        c.equal("line x at %d" % size, float(x), 2.0)
        c.equal("leading at %d" % size, float(leading), 0.0)
        heights[size] = float(height)
    for size, tw, th in values["size"]:
        c.near("textWidth at %s" % size, float(tw), sum(advance(ch, int(size)) for ch in "Hxg"), 3 * TWIP)
        c.equal("textHeight at %s" % size, float(th), heights[int(size)])
    for size, i, x, y, w, h in values["char"]:
        size, i = int(size), int(i)
        c.near("char %d x at %d" % (i, size), float(x), 2 + sum(advance(ch, size) for ch in "Hxg"[:i]), (i + 1) * TWIP)
        c.near("char %d width at %d" % (i, size), float(w), advance("Hxg"[i], size), 2 * TWIP)
        c.equal("char %d y at %d" % (i, size), float(y), 2.0)
        c.equal("char %d height at %d" % (i, size), float(h), heights[size])

    wide = float(values["wide"][0][0])
    c.near("wide text width", wide, 30 * advance("W", 20), 30 * TWIP)
    text_twips = round(wide * 20)
    visible = 200 * 20 - 80
    limit_input = max(0, int((text_twips - visible + visible // 4) / 20))
    limit_dynamic = max(0, int((text_twips - visible) / 20))
    c.equal("maxScrollH input", int(values["maxScrollH"][0][1]), limit_input)
    c.equal("maxScrollH dynamic", int(values["maxScrollH"][1][1]), limit_dynamic)
    c.equal("maxScrollH wrapped", int(values["maxScrollH"][2][1]), 0)
    c.equal("scrollH -15", int(values["scrollH"][0][1]), min(15, limit_input))
    c.equal("scrollH big", int(values["scrollH"][1][1]), limit_input)

    # Ten lines of one height in a 100-pixel box, and three lines that fit.
    line = round(heights[20] * 20)
    box = 100 * 20

    def max_scroll(n):
        target = n * line - (box - 80)
        for i in range(n):
            if i * line >= target:
                return i + 1
        return n

    def bottom(n, scroll):
        top = (scroll - 1) * line if scroll - 1 < n else 0
        threshold = top - 80 + box
        for i in range(n):
            if (i + 1) * line > threshold:
                return max(i, 1)
        return n

    n, got_max, got_bottom = (int(v) for v in values["tall"][0])
    c.equal("tall lines", n, 10)
    c.equal("tall maxScrollV", got_max, max_scroll(10))
    c.equal("tall bottomScrollV", got_bottom, bottom(10, 1))
    for v, scroll, got in values["scrollV"]:
        want = min(max(int(v), 1), max_scroll(10))
        c.equal("scrollV = %s" % v, int(scroll), want)
        c.equal("bottomScrollV after scrollV = %s" % v, int(got), bottom(10, want))
    c.equal("three lines that fit", [int(v) for v in values["few"][0]], [3, 1, max_scroll(3), bottom(3, 1)])
    return c.failures


# Times New Roman's ascent and descent on Windows, in pixels, at pixel sizes
# where Windows's figures are known, and its design ascent and descent.
WINDOWS_TNR = {12: (12, None), 20: (17, 5)}
TNR_ASCENT, TNR_DESCENT, TNR_EM = 1825, 443, 2048


def fc_file(pattern):
    """The file fc-match gives for a pattern, or None."""
    if shutil.which("fc-match") is None:
        return None
    p = subprocess.run(["fc-match", "-f", "%{file}", pattern], capture_output=True, text=True)
    return p.stdout.strip() or None if p.returncode == 0 else None


def half_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


def device_cases(lines):
    """The traced cases of Device.hx by index: font size, bold, letter spacing, text, line metrics,
    text extent (textWidth, textHeight, numLines) and character boxes."""
    cases = {}
    for line in lines:
        head, _, rest = line.partition(" ")
        if head == "case":
            i, size, bold, spacing, text = rest.split(" ", 4)
            cases[int(i)] = {"size": int(size), "bold": bold == "1", "spacing": float(spacing), "text": text,
                             "chars": {}}
        elif head in ("metrics", "size"):
            parts = rest.split()
            cases[int(parts[0])]["metrics" if head == "metrics" else "extent"] = [float(v) for v in parts[1:]]
        elif head == "char":
            parts = rest.split()
            cases[int(parts[0])]["chars"][int(parts[1])] = [float(v) for v in parts[2:]]
    return cases


class DeviceFont:
    """Advances and kerning pairs of a font file in font units, read with fontTools."""

    def __init__(self, path):
        from fontTools.ttLib import TTFont
        font = TTFont(path)
        self.upm = font["head"].unitsPerEm
        self.cmap = font.getBestCmap()
        self.hmtx = font["hmtx"]
        self.pairs = {}
        if "kern" in font:
            for table in font["kern"].kernTables:
                if getattr(table, "format", 0) == 0 and table.coverage & 1:
                    for (left, right), value in table.kernTable.items():
                        self.pairs.setdefault((left, right), value)

    def steps(self, text, size, spacing):
        """The pen steps of the characters, in twips."""
        height = size * 20
        spacing_tw = round(math.trunc(spacing * 20) / 20) * 20  # python3 rounds ties to even
        steps = []
        for i, ch in enumerate(text):
            glyph = self.cmap[ord(ch)]
            units = self.hmtx[glyph][0]
            if i + 1 < len(text):
                units += self.pairs.get((glyph, self.cmap[ord(text[i + 1])]), 0)
            # height / upm is a power of two apart from the size: the product is exact.
            s = half_away(math.trunc(height * units / self.upm) / 20) * 20
            if s + spacing_tw >= 1:
                s += spacing_tw
            steps.append(s)
        return steps


def check_device(lines, scaled_lines):
    regular, bold = fc_file("Liberation Sans"), fc_file("Liberation Sans:bold")
    if regular is None or bold is None:
        print("fc-match gives no file for Liberation Sans")
        return 1
    fonts = {False: DeviceFont(regular), True: DeviceFont(bold)}
    c = Check()
    cases = device_cases(lines)
    c.equal("Device cases", len(cases), 14)
    unscaled = {}
    for i, case in sorted(cases.items()):
        size, text = case["size"], case["text"]
        what = "device case %d (%d px%s, spacing %s)" % (i, size, " bold" if case["bold"] else "", case["spacing"])
        steps = fonts[case["bold"]].steps(text, size, case["spacing"])
        x, width, height, ascent, descent, leading = case["metrics"]
        c.equal(what + " line x", x, 2.0)
        c.equal(what + " line width", width, sum(steps) / 20)
        text_width, text_height, num_lines = case["extent"]
        c.equal(what + " textWidth", text_width, sum(steps) / 20)
        c.equal(what + " textHeight", text_height, height)
        c.equal(what + " numLines", num_lines, 1.0)
        c.equal(what + " leading", leading, 0.0)
        c.equal(what + " height", height, ascent + descent)
        for name, got, design in (("ascent", ascent, TNR_ASCENT), ("descent", descent, TNR_DESCENT)):
            c.equal(what + " %s is whole pixels" % name, got, math.floor(got))
            band = (-1, 3) if size <= 20 else (-3, 3)
            off = got - (design * size * 2 + TNR_EM) // (2 * TNR_EM)
            if not band[0] <= off <= band[1]:
                print("%s %s: %r, Times New Roman's design value %d/%d at %d px is %d" %
                      (what, name, got, design, TNR_EM, size, got - off))
                c.failures += 1
        known = WINDOWS_TNR.get(size)
        if known and not case["bold"]:
            c.equal(what + " ascent (Windows)", ascent, known[0])
            if known[1] is not None:
                c.equal(what + " descent (Windows)", descent, known[1])
        x_at = 2.0
        for k in range(len(text)):
            cx, cy, cw, ch = case["chars"].get(k, [None] * 4)
            c.equal(what + " char %d x" % k, cx, x_at)
            c.equal(what + " char %d width" % k, cw, steps[k] / 20)
            c.equal(what + " char %d y" % k, cy, 2.0)
            c.equal(what + " char %d height" % k, ch, height)
            x_at += steps[k] / 20
        if not case["bold"] and case["spacing"] == 0:
            unscaled[size] = (round(ascent * 20), round(height * 20))
    # The 4/3 run: ascent and height of the device size, divided by the scale.
    for i, case in sorted(device_cases(scaled_lines).items()):
        if case["bold"] or case["spacing"] != 0:
            continue
        device = half_away(case["size"] * 4 / 3)
        if device not in unscaled:
            continue
        a, h = unscaled[device]
        _, _, height, ascent, _, _ = case["metrics"]
        what = "device case %d at 4/3 (%d px on %d device pixels)" % (i, case["size"], device)
        c.equal(what + " ascent", round(ascent * 20), half_away(a * 3 / 4))
        c.equal(what + " height", round(height * 20), half_away(h * 3 / 4))
    return c.failures


def css_color(text):
    """A CSS colour as style sheets read it, by python3's int(): "#", then at
    most six hexadecimal digits after an optional "+" (trailing white space
    dropped); anything else 0."""
    if not text.startswith("#"):
        return 0
    digits = text[1:].rstrip("\t\n\r ")
    if len(digits) > 6 or not re.fullmatch(r"\+?[0-9a-fA-F]+", digits):
        return 0
    return int(digits, 16)


def check_colors(lines):
    bad = 0
    for line in lines:
        m = re.fullmatch(r"color \[(.*)\] -> (-?\d+)", line)
        if m:
            text = m.group(1).replace("\\t", "\t").replace("\\n", "\n")
            if int(m.group(2)) != css_color(text):
                print("colour %r read %s, python3 gives %d" % (text, m.group(2), css_color(text)))
                bad += 1
    return bad


def check_font_list(lines, movie):
    """enumerateFonts against the movie's DefineFont3 records (name and style
    flags) sorted by python3 on their lower-case names."""
    fonts = []
    for code, body in tags_of(movie):
        if code != 75:
            continue
        flags, name_len = body[2], body[4]
        name = body[5:5 + name_len].rstrip(b"\0").decode("utf-8")
        style = {0: "regular", 1: "bold", 2: "italic", 3: "boldItalic"}[flags & 3]
        fonts.append((name.lower(), "%s/%s/embedded" % (name, style)))
    want = ",".join(entry for _, entry in sorted(fonts))
    for prefix in ("enumerate ", "enumerate device "):
        got = next(line[len(prefix):] for line in lines if line.startswith(prefix))
        if got != want:
            print("%s: %r, the movie's fonts sorted give %r" % (prefix.strip(), got, want))
            return 1
    return 0


def tags_of(path):
    with open(path, "rb") as f:
        data = f.read()
    body = zlib.decompress(data[8:]) if data[:3] == b"CWS" else data[8:]
    pos = (5 + 4 * (body[0] >> 3) + 7) // 8 + 4
    tags = []
    while pos < len(body):
        code_len, = struct.unpack_from("<H", body, pos)
        code, length = code_len >> 6, code_len & 0x3F
        pos += 2
        if length == 0x3F:
            length, = struct.unpack_from("<I", body, pos)
            pos += 4
        tags.append((code, body[pos:pos + length]))
        pos += length
        if code == 0:
            break
    return tags


def draw_twin(haxe_movie):
    """The fields of Draw.hx as DefineEditText records over the movie's own font tag."""
    font = next(body for code, body in tags_of(haxe_movie) if code == 75)
    font_id, = struct.unpack_from("<H", font, 0)
    has_text, read_only, has_color, has_font = 0x80, 0x08, 0x04, 0x01
    has_layout, border, outlines = 0x2000, 0x0800, 0x0100
    flags = has_text | read_only | has_color | has_font | has_layout | border | outlines
    field = struct.pack("<H", 100) + sw.rect(0, 200 * 20, 0, 40 * 20) + struct.pack("<HHH", flags, font_id, 400)
    field += bytes([255, 0, 0, 255]) + struct.pack("<BHHHh", 0, 0, 0, 0, 0) + b"\0" + b"Vindle text\0"
    place = bytes([0x06]) + struct.pack("<HH", 1, 100) + sw.translate(20 * 20, 20 * 20)
    tags = sw.tag(69, struct.pack("<I", 0x08)) + sw.tag(9, bytes([255, 255, 255])) + sw.tag(75, font, long=True)
    tags += sw.tag(37, field) + sw.tag(26, place) + sw.tag(1) + sw.tag(0)
    return sw.movie(10, tags, 240 * 20, 100 * 20)


LINES_TEXT = ["Vindle text\n", "second line\n", "third"]


def lines_twin(heights):
    """LinesDraw's lines as DefineEditText fields (font class "_sans", 14 px, blue, 200 px wide),
    the field of line i at (20, 10) plus i times its height in twips."""
    has_text, word_wrap, read_only, has_color = 0x80, 0x40, 0x08, 0x04
    has_font_class, has_layout, no_select, outlines = 0x8000, 0x2000, 0x1000, 0x0100
    flags = has_text | word_wrap | read_only | has_color | has_font_class | has_layout | no_select | outlines
    tags = sw.tag(69, struct.pack("<I", 0x08)) + sw.tag(9, bytes([255, 255, 255]))
    for i, (text, height) in enumerate(zip(LINES_TEXT, heights)):
        field = struct.pack("<H", 100 + i) + sw.rect(0, 200 * 20, 0, height) + struct.pack("<H", flags)
        field += b"_sans\0" + struct.pack("<H", 14 * 20) + bytes([0, 0, 255, 255])
        field += struct.pack("<BHHHh", 0, 0, 0, 0, 0) + b"\0" + text.encode() + b"\0"
        place = bytes([0x06]) + struct.pack("<HH", 1 + i, 100 + i) + sw.translate(20 * 20, 10 * 20 + height * i)
        tags += sw.tag(37, field) + sw.tag(26, place)
    tags += sw.tag(1) + sw.tag(0)
    return sw.movie(10, tags, 240 * 20, 100 * 20)


def check_lines_draw(runner, source_dir, out):
    movie = compile_program(source_dir, out, "LinesDraw", 10, header="240:100:24:FFFFFF")
    trace = os.path.join(out, "LinesDraw.trace.txt")
    p = run(runner, [movie, "--frames", "1", "--trace", trace, "--png", os.path.join(out, "lines-draw-%d.png")])
    if p.returncode != 0:
        return 1
    traced_lines = strip(read_lines(trace))
    lengths = [len(t) for t in LINES_TEXT]
    got = [line.split() for line in traced_lines]
    if len(got) != len(LINES_TEXT) or any(len(g) != 5 or int(g[1]) != want for g, want in zip(got, lengths)):
        print("LinesDraw traced %r, expected three lines of lengths %r" % (traced_lines, lengths))
        return 1
    heights = [int(round(float(g[2]) * 20)) for g in got]
    # The bounds of a line hold its field where it is drawn.
    tops = [int(round(float(g[4]) * 20)) for g in got]
    if tops != [10 * 20 + h * i for i, h in enumerate(heights)]:
        print("LinesDraw's line tops %r (twips) are not where their fields stand" % tops)
        return 1
    twin = os.path.join(out, "lines-twin.swf")
    with open(twin, "wb") as f:
        f.write(lines_twin(heights))
    if run(runner, [twin, "--frames", "1", "--png", os.path.join(out, "lines-twin-%d.png")]).returncode != 0:
        return 1
    # ImageMagick counts the pixels whose colours differ by more than the fuzz.
    c = subprocess.run(["compare", "-metric", "AE", "-fuzz", "3%", os.path.join(out, "lines-draw-1.png"),
                        os.path.join(out, "lines-twin-1.png"), os.path.join(out, "lines-diff.png")],
                       capture_output=True, text=True)
    differing = c.stderr.strip()
    if c.returncode not in (0, 1) or differing != "0":
        print("LinesDraw's frame differs from its DefineEditText twin's in %s pixels (lines-diff.png)" % differing)
        return 1
    return 0


def have_font_tools():
    try:
        import fontTools  # noqa: F401
        return True
    except ImportError:
        return False


def main():
    runner, source_dir, out = sys.argv[1:4]
    if not have_font_tools():
        # python3-fonttools installs for the system's python3; CMake may have found another.
        system = "/usr/bin/python3"
        if os.path.exists(system) and os.path.realpath(sys.executable) != os.path.realpath(system):
            os.execv(system, [system] + sys.argv)
        print("fontTools is missing (python3-fonttools)")
        return 1
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    os.makedirs(out, exist_ok=True)
    status = 0

    # Haxe's exception wrapper needs a stack trace, which SWF 18 and later give.
    for name in ("Formats", "Fields", "Engine", "Elements", "Blocks", "Lines"):
        lines = traced(runner, compile_program(source_dir, out, name, 43), out, name)
        expected = read_lines(os.path.join(source_dir, name + ".expected"))
        if lines is None or differs(name, lines, expected):
            status = 1
        if name == "Formats" and lines is not None and check_rounding(lines):
            status = 1

    lines = traced(runner, compile_program(source_dir, out, "Styles", 43), out, "Styles")
    if lines is None or differs("Styles", lines, read_lines(os.path.join(source_dir, "Styles.expected"))):
        status = 1
    elif check_colors(lines):
        status = 1

    movie = compile_program(source_dir, out, "Fonts", 43)
    lines = traced(runner, movie, out, "Fonts")
    if lines is None or differs("Fonts", lines, read_lines(os.path.join(source_dir, "Fonts.expected"))):
        status = 1
    elif check_font_list(lines, movie):
        status = 1

    lines = traced(runner, compile_program(source_dir, out, "Metrics", 10), out, "Metrics")
    if lines is None or check_metrics(lines):
        status = 1

    lines = traced(runner, compile_program(source_dir, out, "Device", 10, header="550:400:24:FFFFFF"), out,
                   "Device")
    scaled = traced(runner, compile_program(source_dir, out, "Device", 10), out, "DeviceScaled")
    if lines is None or scaled is None or check_device(lines, scaled):
        status = 1

    # Typing into a script-made input field: the AS3 events of the text-field hooks.
    movie = compile_program(source_dir, out, "Typing", 10)
    events = os.path.join(out, "typing-events.txt")
    with open(events, "w") as f:
        f.write("2 move 50 15\n2 down 50 15\n2 up 50 15\n3 text ab\n4 text x\n5 text c\n")
    trace = os.path.join(out, "Typing.trace.txt")
    p = run(runner, [movie, "--frames", "7", "--input", events, "--trace", trace])
    if p.returncode != 0 or differs("Typing", strip(read_lines(trace)),
                                    read_lines(os.path.join(source_dir, "Typing.expected"))):
        status = 1

    movie = compile_program(source_dir, out, "Draw", 10, header="240:100:24:FFFFFF")
    with open(os.path.join(out, "draw-twin.swf"), "wb") as f:
        f.write(draw_twin(movie))
    p = run(runner, [movie, "--frames", "1", "--png", os.path.join(out, "draw-%d.png")])
    q = run(runner, [os.path.join(out, "draw-twin.swf"), "--frames", "1", "--png",
                     os.path.join(out, "draw-twin-%d.png")])
    if p.returncode != 0 or q.returncode != 0:
        return 1
    with open(os.path.join(out, "draw-1.png"), "rb") as f:
        ours = f.read()
    with open(os.path.join(out, "draw-twin-1.png"), "rb") as f:
        twin = f.read()
    if ours != twin:
        print("Draw's frame differs from its DefineEditText twin's")
        status = 1
    if shutil.which("compare") is None:
        print("ImageMagick's compare is not installed")
        status = 1
    elif check_lines_draw(runner, source_dir, out):
        status = 1
    print("text_as3: %s" % ("failed" if status else "passed"))
    return status


if __name__ == "__main__":
    sys.exit(main())
