#!/bin/sh
# Writes the seed corpus of the avm1_run fuzz target: the malformed cases of the
# interpreter tests and a few well-formed blocks, each preceded by a byte that
# picks SWF version 7. Run from anywhere; needs python3.
set -e
here=$(cd "$(dirname "$0")" && pwd)
asm="$here/../../../tests/tools/avm1asm"
out="$here/corpus/avm1_run"
mkdir -p "$out"
i=0
emit() {
    i=$((i + 1))
    printf '%s\n' "$1" > "$out/.src"
    { printf '\003'; python3 "$asm" "$out/.src" --raw; } > "$out/seed-$i"
}
emit 'raw 96 05 00 07 01'
emit 'raw 96 03 00 0A 05 01'
emit 'raw 99 02 00 FF 7F'
emit 'raw 01'
emit 'raw 9B 05 00 61 00'
emit 'raw 8E 04 00 00 01 00 02'
emit 'raw 8F 03 00 00 00 00'
emit 'raw 8F 08 00 00 FF 00 00 00 00 00 65 00'
emit 'raw 94 02 00 FF 7F'
emit 'raw 88 01'
emit 'push "o"
with {
pop
}'
emit 'try catch=r:1 {
push "x"
throw
} catch {
push r:1
trace
} finally {
pop
}'
emit 'function2 "f" regs=3 flags=this+arguments+global (1:"a") {
push r:1
return
}
push 1, 1, "f"
callfunction'
emit 'pool "a", "b"
push c:0, c:7, r:3
store 2'
emit 'top:
push 1
jump top'
rm -f "$out/.src"

# Whole programs: the differential programs and the benchmark programs compiled
# by js2avm1 for SWF 8 (first byte 4), with a few rounds where they read N.
js2avm1="$here/../../../tests/tools/js2avm1"
for js in "$here/../../../tests/tools/tests/"avm1diff*/*.js "$here/../bench/programs/"*.js; do
    name=$(basename "$js" .js)
    { printf 'var N = 3;\n'; cat "$js"; } > "$out/.js"
    if python3 "$js2avm1" "$out/.js" --raw -o "$out/.bin" 2>/dev/null; then
        { printf '\004'; cat "$out/.bin"; } > "$out/program-$name"
    fi
done
rm -f "$out/.js" "$out/.bin"

# Seeds of the player target: the AVM1 movies of the runner's tests, movies
# with malformed action blocks, and the player's own movie seeds.
pout="$here/corpus/player"
mkdir -p "$pout"
fixtures="$here/../../../tests/tools/tests/fixtures"
for name in hello timeline; do
    python3 "$asm" "$fixtures/$name.asm" -o "$pout/$name.swf"
done
printf '.swf 6\nraw 96 05 00 07 01\n.frame\n' > "$pout/.src" && python3 "$asm" "$pout/.src" -o "$pout/truncated-push.swf"
printf '.swf 7\ntop:\njump top\n.frame\n' > "$pout/.src" && python3 "$asm" "$pout/.src" -o "$pout/endless-loop.swf"
printf '.swf 5\npush 1, 2\ncall\nraw 8A 03 00 FF FF 05\n.frame\n' > "$pout/.src" && python3 "$asm" "$pout/.src" -o "$pout/call-wait.swf"
rm -f "$pout/.src"
cp "$here/../../fuzz/corpus/player_movie/"*.swf "$pout/"
# A program compiled into a movie, a movie of ffmpeg's SWF muxer and one of Haxe.
python3 "$js2avm1" "$here/../../../tests/tools/tests/avm1diff/closures.js" -o "$pout/js2avm1-closures.swf"
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=32x24:rate=5 -frames:v 3 -bitexact -f swf -y "$pout/ffmpeg-testsrc.swf"
tmp=$(mktemp -d)
cat > "$tmp/Main.hx" <<'HX'
class Main {
    static function main() {
        var s = new flash.display.Sprite();
        s.graphics.beginFill(0xff0000);
        s.graphics.drawRect(0, 0, 20, 20);
        flash.Lib.current.addChild(s);
        trace("hello " + (1 + 2));
    }
}
HX
(cd "$tmp" && haxe -main Main -swf "$pout/haxe-sprite.swf" -swf-header 40:30:24:ffffff)
rm -rf "$tmp"
