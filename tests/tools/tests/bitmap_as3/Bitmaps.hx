// BitmapData driven over small random bitmaps: every case prints its inputs
// and the pixels it leaves (read back through getVector / getPixels), so
// that the driver can model the same case and compare the words.
import flash.display.BitmapData;
import flash.display.BitmapDataChannel;
import flash.errors.Error;
import flash.filters.BlurFilter;
import flash.filters.ColorMatrixFilter;
import flash.filters.ConvolutionFilter;
import flash.filters.DisplacementMapFilter;
import flash.filters.GlowFilter;
import flash.filters.GradientGlowFilter;
import flash.filters.BevelFilter;
import flash.filters.DropShadowFilter;
import flash.display.JPEGEncoderOptions;
import flash.geom.ColorTransform;
import flash.geom.Point;
import flash.geom.Rectangle;
import flash.utils.ByteArray;
import flash.utils.Endian;
import flash.Vector;

@:bitmap("pic.png") class Pic extends BitmapData {}

class Bitmaps {
    static inline var W = 7;
    static inline var H = 5;
    static var state:Int = 0x2545F491;

    // xorshift32: shifts and xors only, so every target computes it alike.
    static function next():Int {
        var x = state;
        x ^= x << 13;
        x ^= x >>> 17;
        x ^= x << 5;
        state = x;
        return x;
    }

    static function below(n:Int):Int {
        return Std.int(((next() >>> 1) % n));
    }

    // Pixel words with alpha 0, 255 and values between, all three often.
    static function word():UInt {
        var w:Int = next();
        var pick = below(4);
        if (pick == 0) w &= 0x00FFFFFF;
        else if (pick == 1) w |= 0xFF000000;
        return w;
    }

    static function hex(v:UInt):String {
        return StringTools.hex(v, 8);
    }

    static function random_bitmap(transparent:Bool):BitmapData {
        var b = new BitmapData(W, H, transparent, 0);
        var words = new Array<String>();
        for (y in 0...H) for (x in 0...W) {
            var w = word();
            b.setPixel32(x, y, w);
            words.push(hex(w));
        }
        trace("in " + (transparent ? "t " : "o ") + words.join(" "));
        return b;
    }

    static function dump(tag:String, b:BitmapData) {
        var bytes = b.getPixels(b.rect);
        bytes.position = 0;
        var words = new Array<String>();
        while (bytes.bytesAvailable >= 4) words.push(hex(bytes.readUnsignedInt()));
        trace(tag + " " + words.join(" "));
    }

    // A coordinate or size in halves from lo to hi: edges round half to even.
    static function half(lo:Int, hi:Int):Float {
        return (lo * 2 + below((hi - lo) * 2 + 1)) / 2;
    }

    static function random_rect():Rectangle {
        var r = new Rectangle(half(-4, W), half(-4, H), half(-6, W + 2), half(-6, H + 2));
        trace("rect " + r.x + " " + r.y + " " + r.width + " " + r.height);
        return r;
    }

    static function random_point():Point {
        var p = new Point(below(W + 6) - 4, below(H + 6) - 4);
        trace("point " + p.x + " " + p.y);
        return p;
    }

    static function error_of(f:Void->Void):String {
        try {
            f();
            return "ok";
        } catch (e:Error) {
            return e.name + " " + e.errorID;
        }
    }

    static function main() {
        var seed = Std.parseInt(haxe.macro.Compiler.getDefine("seed"));
        if (seed != null) state = seed;
        var rounds = 6;

        // Pixels set one by one read back whole; setVector and setPixels
        // store the same words.
        for (i in 0...rounds) {
            trace("case roundtrip");
            var t = random_bitmap(true);
            dump("out", t);
            var o = random_bitmap(false);
            dump("out", o);
            #if flash10
            var copy = new BitmapData(W, H, true, 0);
            copy.setVector(copy.rect, t.getVector(t.rect));
            dump("vector", copy);
            #end
            var bytes = t.getPixels(t.rect);
            bytes.position = 0;
            var again = new BitmapData(W, H, true, 0);
            again.setPixels(again.rect, bytes);
            dump("bytes", again);
        }

        for (i in 0...rounds * 2) {
            trace("case fill");
            var b = random_bitmap(i % 2 == 0);
            var r = random_rect();
            var c = word();
            trace("color " + hex(c));
            b.fillRect(r, c);
            dump("out", b);
        }

        for (i in 0...rounds * 3) {
            trace("case copy");
            var s = random_bitmap(i % 3 != 0);
            var d = random_bitmap(i % 2 == 0);
            var r = random_rect();
            var p = random_point();
            var merge = below(2) == 1;
            trace("merge " + merge);
            d.copyPixels(s, r, p, null, null, merge);
            dump("out", d);
        }

        for (i in 0...rounds * 3) {
            trace("case alphacopy");
            var s = random_bitmap(i % 3 != 0);
            var a = random_bitmap(true);
            var d = random_bitmap(i % 2 == 0);
            var r = random_rect();
            var p = random_point();
            var ap = random_point();
            var merge = below(2) == 1;
            trace("merge " + merge);
            d.copyPixels(s, r, p, a, ap, merge);
            dump("out", d);
        }

        for (i in 0...rounds * 2) {
            trace("case colortransform");
            var b = random_bitmap(i % 2 == 0);
            var r = random_rect();
            var ct = new ColorTransform(below(20) / 8, below(20) / 8, below(20) / 8, below(20) / 8,
                                        below(512) - 256, below(512) - 256, below(512) - 256, below(512) - 256);
            if (i == 0) ct = new ColorTransform();
            trace("ct " + ct.redMultiplier + " " + ct.greenMultiplier + " " + ct.blueMultiplier + " " + ct.alphaMultiplier +
                  " " + ct.redOffset + " " + ct.greenOffset + " " + ct.blueOffset + " " + ct.alphaOffset);
            b.colorTransform(r, ct);
            dump("out", b);
        }

        var operations = ["==", "!=", "<", "<=", ">", ">="];
        for (i in 0...rounds * 2) {
            trace("case threshold");
            var s = random_bitmap(true);
            var d = random_bitmap(i % 2 == 0);
            var r = random_rect();
            var p = random_point();
            var op = operations[i % 6];
            var value = word();
            var color = word();
            var mask:UInt = below(3) == 0 ? 0xFFFFFFFF : (below(2) == 0 ? 0xFF000000 : next());
            var copy = below(2) == 1;
            trace("threshold " + op + " " + hex(value) + " " + hex(color) + " " + hex(mask) + " " + copy);
            var n = d.threshold(s, r, p, op, value, color, mask, copy);
            trace("count " + n);
            dump("out", d);
        }

        for (i in 0...rounds * 2) {
            trace("case palette");
            var s = random_bitmap(true);
            var d = random_bitmap(i % 2 == 0);
            var r = random_rect();
            var p = random_point();
            var tables = new Array<String>();
            var arrays = new Array<Array<Int>>();
            for (t in 0...4) {
                var kind = below(3);
                if (kind == 0) {
                    arrays.push(null);
                    tables.push("null");
                } else {
                    var n = kind == 1 ? 256 : below(20);
                    var a = new Array<Int>();
                    var words = new Array<String>();
                    for (k in 0...n) {
                        var w = next();
                        a.push(w);
                        words.push(hex(w));
                    }
                    arrays.push(a);
                    tables.push(words.join(","));
                }
            }
            trace("tables " + tables.join(" "));
            d.paletteMap(s, r, p, arrays[0], arrays[1], arrays[2], arrays[3]);
            dump("out", d);
        }

        var multipliers:Array<UInt> = [0, 1, 128, 255, 256, 257, 0x80000000, 0xFFFFFFFF];
        for (i in 0...rounds * 2) {
            trace("case merge");
            var s = random_bitmap(i % 3 != 0);
            var d = random_bitmap(i % 2 == 0);
            var r = random_rect();
            var p = random_point();
            var m = new Array<UInt>();
            for (k in 0...4) m.push(below(2) == 0 ? multipliers[below(multipliers.length)] : below(300));
            trace("merge " + m.join(" "));
            d.merge(s, r, p, m[0], m[1], m[2], m[3]);
            dump("out", d);
        }

        var channels:Array<UInt> = [1, 2, 4, 8, 3, 0, 16];
        for (i in 0...rounds * 2) {
            trace("case channel");
            var s = random_bitmap(i % 3 != 0);
            var d = random_bitmap(i % 2 == 0);
            var r = random_rect();
            var p = random_point();
            var from = channels[below(channels.length)];
            var to = channels[below(channels.length)];
            trace("channel " + from + " " + to);
            d.copyChannel(s, r, p, from, to);
            dump("out", d);
        }

        for (i in 0...rounds * 2) {
            trace("case noise");
            var b = new BitmapData(W, H, i % 2 == 0, 0);
            var seed = below(3) == 0 ? below(3) - 1 : next();
            var low:UInt = below(3) == 0 ? 256 : below(256);
            var high:UInt = below(3) == 0 ? 256 : below(256);
            var ch:UInt = below(32);
            var gray = below(2) == 1;
            trace("noise " + (i % 2 == 0) + " " + seed + " " + low + " " + high + " " + ch + " " + gray);
            b.noise(seed, low, high, ch, gray);
            dump("out", b);
        }

        for (i in 0...rounds) {
            trace("case scroll");
            var b = random_bitmap(true);
            var x = below(2 * W + 1) - W;
            var y = below(2 * H + 1) - H;
            trace("scroll " + x + " " + y);
            b.scroll(x, y);
            dump("out", b);
        }

        // The symbol-backed class: the image's size and pixels, arguments ignored.
        trace("case symbol");
        var pic = new Pic(0, 0);
        trace("symbol " + pic.width + " " + pic.height + " " + pic.transparent);
        dump("out", pic);

        trace("case done");
    }
}
