// Edge cases of BitmapData, one line each: the limits by SWF version, the
// errors and their order, and the rules the numbers follow.
import flash.display.BitmapData;
import flash.display.Sprite;
import flash.errors.Error;
import flash.filters.BitmapFilter;
import flash.filters.BlurFilter;
import flash.filters.ColorMatrixFilter;
import flash.filters.ConvolutionFilter;
import flash.filters.DisplacementMapFilter;
import flash.filters.DropShadowFilter;
import flash.filters.GlowFilter;
import flash.filters.GradientGlowFilter;
import flash.filters.BevelFilter;
import flash.display.JPEGEncoderOptions;
import flash.display.PNGEncoderOptions;
import flash.geom.ColorTransform;
import flash.geom.Matrix;
import flash.geom.Point;
import flash.geom.Rectangle;
import flash.utils.ByteArray;
import flash.Vector;

@:bitmap("pic.png") class Pic extends BitmapData {}

class FakeDrawable implements flash.display.IBitmapDrawable {
    public function new() {}
}

class Edges {
    static function hex(v:UInt):String {
        return StringTools.hex(v, 8);
    }

    static function error_of(f:Void->Void):String {
        try {
            f();
            return "ok";
        } catch (e:flash.errors.EOFError) {
            return "EOFError " + e.errorID + " " + e.message;
        } catch (e:Error) {
            return e.name + " " + e.errorID + " " + e.message;
        }
    }

    static function show(name:String, value:Dynamic) {
        trace(name + " " + value);
    }

    static function rect_str(r:Rectangle):String {
        return r == null ? "null" : r.x + "," + r.y + "," + r.width + "," + r.height;
    }

    static function main() {
        // Size limits: the same calls give different answers by version.
        // (A passing size at the last product limit takes 2 GiB: only failing
        // ones are tried there.)
        var sizes = [[0, 10], [-1, 10], [10, 0], [2880, 2880], [2881, 1], [8191, 2048], [8192, 1], [8191, 2049],
                     [30000, 1], [1, 16777215], [4096, 4097], [23171, 23171], [107374183, 1], [1, 107374183]];
        for (s in sizes) {
            show("size " + s[0] + "x" + s[1], error_of(function() {
                var b = new BitmapData(s[0], s[1], false, 0);
                b.dispose();
            }));
        }

        show("default fill", hex(new BitmapData(1, 1).getPixel32(0, 0)) + " " + new BitmapData(1, 1).transparent);
        var b = new BitmapData(1, 1, false, 0x00336699);
        show("opaque fill", hex(b.getPixel32(0, 0)));
        b = new BitmapData(1, 1, true, 0x80FF0000);
        show("transparent fill", hex(b.getPixel32(0, 0)));

        var t = new BitmapData(4, 4, true, 0x00000000);
        show("outside", t.getPixel(-1, 0) + " " + t.getPixel32(4, 0));
        t.setPixel32(-1, 0, 0xFFFFFFFF);
        t.setPixel(0, 0, 0xFF8040);
        show("setPixel on alpha 0", hex(t.getPixel32(0, 0)));

        var big = new BitmapData(20, 20, true, 0xFF102030);
        var bytes = big.getPixels(new Rectangle(-5, -5, 10, 10));
        show("getPixels overlap", bytes.length + " " + bytes.position);
        bytes = big.getPixels(new Rectangle(10, 0, -5, 1));
        show("getPixels mirrored", bytes.length);
        show("getPixels outside", big.getPixels(new Rectangle(30, 30, 5, 5)).length);
        #if flash10
        show("getVector half edges", big.getVector(new Rectangle(0.5, 0, 1, 1)).length);

        var v = new Vector<UInt>();
        v.push(0xFF0000FF);
        v.push(0xFF00FF00);
        v.push(0xFFFF0000);
        var sv = new BitmapData(2, 2, true, 0);
        show("setVector short", error_of(function() sv.setVector(new Rectangle(0, 0, 2, 2), v)) + " " +
             hex(sv.getPixel32(0, 0)));
        v.push(0xFFFFFFFF);
        v.push(0x12345678);
        sv.setVector(new Rectangle(0, 0, 2, 2), v);
        show("setVector surplus", hex(sv.getPixel32(1, 1)));
        sv.setVector(new Rectangle(Math.NaN, 0, 1, 1), v);
        show("setVector NaN x", hex(sv.getPixel32(0, 0)));
        sv.setVector(new Rectangle(0, 0, Math.NaN, 1), new Vector<UInt>());
        show("setVector NaN width", "ok");

        #end

        var six = new ByteArray();
        for (k in 0...6) six.writeByte(0xFF);
        six.position = 0;
        var sp = new BitmapData(2, 1, true, 0);
        show("setPixels short", error_of(function() sp.setPixels(new Rectangle(0, 0, 2, 1), six)) + " " +
             six.position + " " + hex(sp.getPixel32(0, 0)) + " " + hex(sp.getPixel32(1, 0)));

        var d = new BitmapData(3, 3, true, 0xFFFFFFFF);
        d.dispose();
        show("disposed width", error_of(function() trace(d.width)));
        show("disposed rect", rect_str(d.rect));
        show("disposed setPixel", error_of(function() d.setPixel(0, 0, 0)));
        #if flash10
        show("disposed setVector", error_of(function() d.setVector(new Rectangle(0, 0, 1, 1), new Vector<UInt>())));
        #end
        show("disposed dispose", error_of(function() d.dispose()));
        show("disposed clone", d.clone());
        show("disposed getPixel32", error_of(function() d.getPixel32(0, 0)));
        show("disposed fillRect null", error_of(function() d.fillRect(null, 0)));
        show("disposed fillRect", error_of(function() d.fillRect(new Rectangle(0, 0, 1, 1), 0)));
        show("disposed floodFill", error_of(function() d.floodFill(0, 0, 0)));
        show("disposed scroll", error_of(function() d.scroll(1, 1)));
        show("disposed colorTransform", error_of(function() d.colorTransform(null, null)));
        show("disposed threshold", d.threshold(null, null, null, null, 0));
        show("disposed hitTest", d.hitTest(null, 0, null));
        show("disposed getColorBoundsRect", d.getColorBoundsRect(0, 0));
        show("disposed perlinNoise", error_of(function() d.perlinNoise(1, 1, 1, 1, false, false)));
        show("disposed noise", error_of(function() d.noise(1)));
        show("disposed draw", error_of(function() d.draw(big)));
        #if flash11_3
        show("disposed drawWithQuality", error_of(function() d.drawWithQuality(big)));
        #end
        show("disposed merge", error_of(function() d.merge(big, big.rect, new Point(), 1, 1, 1, 1)));
        show("disposed copyPixels", error_of(function() d.copyPixels(big, big.rect, new Point())));
        show("copyPixels disposed source", error_of(function() big.copyPixels(d, big.rect, new Point())));
        show("compare disposed other", error_of(function() big.compare(d)));

        var nulls = new BitmapData(2, 2, true, 0);
        show("getPixels null", error_of(function() nulls.getPixels(null)));
        show("setPixels null data", error_of(function() nulls.setPixels(nulls.rect, null)));
        show("copyPixels null rect", error_of(function() nulls.copyPixels(big, null, null)));
        show("copyPixels null point", error_of(function() nulls.copyPixels(big, big.rect, null)));
        show("threshold null op", error_of(function() nulls.threshold(big, big.rect, new Point(), null, 0)));
        show("threshold bad op", error_of(function() nulls.threshold(big, big.rect, new Point(), "=", 0)));
        show("threshold spaced op", error_of(function() nulls.threshold(big, big.rect, new Point(), "== ", 0)));
        show("pixelDissolve negative", error_of(function() nulls.pixelDissolve(big, big.rect, new Point(), 0, -1)));
        show("pixelDissolve empty", nulls.pixelDissolve(big, new Rectangle(0, 0, 0, 5), new Point(), 7, 3));
        show("compare null", error_of(function() nulls.compare(null)));
        show("hitTest null point", error_of(function() nulls.hitTest(null, 0, new Point())));
        show("hitTest sprite", error_of(function() nulls.hitTest(new Point(), 0, new Sprite())));
        show("hitTest no second point", error_of(function() nulls.hitTest(new Point(), 0, big)));
        show("draw null source", error_of(function() nulls.draw(null)));
        show("draw bad blend first", error_of(function() nulls.draw(null, null, null, cast "NORMAL")));
        #if flash11_3
        show("drawWithQuality bad quality", error_of(function() nulls.drawWithQuality(big, null, null, null, null, false, cast "ultra")));
        show("drawWithQuality upper quality", error_of(function() nulls.drawWithQuality(big, null, null, null, null, false, cast "HIGH")));
        var into = new ByteArray();
        into.endian = flash.utils.Endian.LITTLE_ENDIAN;
        into.writeByte(7);
        new BitmapData(1, 1, true, 0x80402010).copyPixelsToByteArray(new Rectangle(0, 0, 1, 1), into);
        show("copyPixelsToByteArray", into.length + " " + into.position + " " + into[1] + " " + into[2] + " " + into[3] + " " + into[4]);
        #end
        show("applyFilter null filter first", error_of(function() nulls.applyFilter(big, big.rect, null, null)));
        show("applyFilter null source", error_of(function() nulls.applyFilter(null, big.rect, new Point(), new BlurFilter())));

        var c10 = new BitmapData(10, 10, true, 0xFF00FF00);
        show("compare equal", c10.compare(c10.clone()));
        show("compare height", c10.compare(new BitmapData(10, 11)));
        show("compare width", c10.compare(new BitmapData(11, 10)));
        var other = c10.clone();
        other.setPixel32(3, 4, 0xFF00FE00);
        var diff:BitmapData = cast c10.compare(other);
        show("compare diff", diff.width + "x" + diff.height + " " + hex(diff.getPixel32(3, 4)) + " " +
             hex(diff.getPixel32(0, 0)));

        var n = new BitmapData(2, 2, true, 0);
        n.noise(1, 200, 100);
        show("noise high below low", hex(n.getPixel32(0, 0)) + " " + hex(n.getPixel32(1, 1)));
        n.noise(1, 0, 256);
        show("noise high 256", hex(n.getPixel32(0, 0)));
        n.noise(5, 0, 255, 0);
        show("noise no channels", hex(n.getPixel32(1, 0)));
        var n0 = new BitmapData(3, 3, true, 0);
        var n1 = new BitmapData(3, 3, true, 0);
        n0.noise(0);
        n1.noise(1);
        show("noise seed 0 and 1", n0.compare(n1));

        var p1 = new BitmapData(8, 8, false, 0);
        var p2 = new BitmapData(8, 8, false, 0);
        p1.perlinNoise(4, 4, 3, 9, false, true, 7, false, [new Point(5, 5)]);
        p2.perlinNoise(4, 4, 3, 9, false, true, 7, false, cast ([new Point(5, 5), new Point(0, 0), {x: 7, y: 7}] : Array<Dynamic>));
        show("perlin plain offsets ignored", p1.compare(p2));
        p2.perlinNoise(4, 4, 3, 9, false, true, 7, false, cast ([{x: 5, y: 5}] : Array<Dynamic>));
        var p3 = new BitmapData(8, 8, false, 0);
        p3.perlinNoise(4, 4, 3, 9, false, true, 7, false);
        show("perlin object offset is none", p2.compare(p3));
        var p4 = new BitmapData(8, 8, false, 0);
        p4.perlinNoise(4, 4, 100000, 9, false, true, 7, false);
        show("perlin many octaves", "ok");

        var f = new BitmapData(10, 10, false, 0xFF000000);
        f.fillRect(new Rectangle(10, 10, -5, -5), 0xFFFFFFFF);
        show("fill mirrored", hex(f.getPixel32(5, 5)) + " " + hex(f.getPixel32(9, 9)) + " " + hex(f.getPixel32(4, 4)));
        var ct = new BitmapData(4, 4, false, 0xFF808080);
        ct.colorTransform(new Rectangle(-10, 0, 5, 4), new ColorTransform(0, 0, 0));
        show("colorTransform left", hex(ct.getPixel32(0, 0)));
        var sc = new BitmapData(4, 1, false, 0);
        for (k in 0...4) sc.setPixel(k, 0, k * 0x10);
        sc.scroll(4, 0);
        show("scroll width", hex(sc.getPixel(3, 0)));
        sc.scroll(1, 0);
        show("scroll one", sc.getPixel(0, 0) + " " + sc.getPixel(1, 0) + " " + sc.getPixel(3, 0));
        var ff = new BitmapData(3, 3, false, 0xFF123456);
        ff.floodFill(1, 1, 0xFF123456);
        show("floodFill same", hex(ff.getPixel32(0, 0)));
        ff.setPixel(1, 0, 0);
        ff.floodFill(0, 0, 0xFFFFFFFF);
        show("floodFill", hex(ff.getPixel32(2, 2)) + " " + hex(ff.getPixel32(1, 0)));

        var gb = new BitmapData(6, 6, true, 0);
        gb.fillRect(new Rectangle(2, 1, 2, 3), 0xFFFF0000);
        show("colorBounds", rect_str(gb.getColorBoundsRect(0xFFFFFFFF, 0xFFFF0000)));
        show("colorBounds not", rect_str(gb.getColorBoundsRect(0xFF000000, 0, false)));
        show("hitTest point", gb.hitTest(new Point(0, 0), 1, new Point(2, 1)) + " " +
             gb.hitTest(new Point(0, 0), 1, new Point(0, 0)));
        show("hitTest rect", gb.hitTest(new Point(0, 0), 1, new Rectangle(0, 0, 3, 2)) + " " +
             gb.hitTest(new Point(0, 0), 1, new Rectangle(4, 4, 2, 2)));
        var gb2 = new BitmapData(2, 2, true, 0xFF000000);
        show("hitTest bitmap", gb.hitTest(new Point(0, 0), 1, gb2, new Point(3, 3)) + " " +
             gb.hitTest(new Point(0, 0), 1, gb2, new Point(4, 4)));

        var pm = new BitmapData(2, 1, false, 0xFF000000);
        pm.paletteMap(pm, pm.rect, new Point(), [0x00FF0000]);
        show("paletteMap first entry", hex(pm.getPixel32(0, 0)));
        var pm2 = new BitmapData(1, 1, false, 0xFF0A0A0A);
        pm2.paletteMap(pm2, pm2.rect, new Point(), [1, 2, 3]);
        show("paletteMap short", hex(pm2.getPixel32(0, 0)));

        var src = new BitmapData(10, 10, false, 0);
        for (y in 0...10) for (x in 0...10) src.setPixel(x, y, y * 10 + x);
        var dst = new BitmapData(10, 10, false, 0xFFFFFFFF);
        dst.copyPixels(src, new Rectangle(0, 0, 10, 10), new Point(-5, -5));
        show("copy negative point", dst.getPixel(0, 0) + " " + dst.getPixel(4, 4) + " " + hex(dst.getPixel32(5, 5)));
        dst.copyPixels(src, new Rectangle(5, 5, 10, 10), new Point(0, 0));
        show("copy past source", dst.getPixel(4, 4) + " " + hex(dst.getPixel32(5, 5)));
        var before = dst.clone();
        dst.copyPixels(src, new Rectangle(0, 0, -3, 10), new Point(0, 0));
        show("copy negative width", dst.compare(before));
        var ch = new BitmapData(1, 1, false, 0xFF112233);
        ch.copyChannel(ch, ch.rect, new Point(), 3, 1);
        show("copyChannel two flags", hex(ch.getPixel32(0, 0)));
        var mg = new BitmapData(1, 1, false, 0xFF204060);
        mg.merge(new BitmapData(1, 1, false, 0xFFFFFFFF), mg.rect, new Point(), 0x80000000, 0x80000000, 0x80000000,
                 0x80000000);
        show("merge negative multiplier", hex(mg.getPixel32(0, 0)));

        var h = new BitmapData(2, 2, true, 0x80FF0000);
        #if flash10
        var hist = h.histogram();
        show("histogram", hist.length + " " + hist[0][255] + " " + hist[3][128] + " " + hist[1][0]);
        #end
        show("generateFilterRect", rect_str(h.generateFilterRect(new Rectangle(1, 2, 3, 4), new BlurFilter())));
        #if flash11_3
        show("encode", h.encode(h.rect, new JPEGEncoderOptions()));
        var into = new ByteArray();
        into.writeByte(7);
        var encoded = h.encode(h.rect, new PNGEncoderOptions(true), into);
        show("encode into", encoded + " " + into.length + " " + into.position);
        #else
        show("encode", null);
        show("encode into", "null 1 1");
        #end

        // Filter classes and the encoder options.
        var cm = new ColorMatrixFilter();
        show("ColorMatrix identity", cm.matrix.join(","));
        var m = cm.matrix;
        m[0] = 5;
        show("ColorMatrix copy", cm.matrix[0]);
        var glow = new GlowFilter();
        show("Glow defaults", hex(glow.color) + " " + glow.blurX);
        show("DropShadow angle", new DropShadowFilter().angle);
        show("GradientGlow type null", error_of(function() new GradientGlowFilter().type = null));
        var bevel = new BevelFilter();
        bevel.type = null;
        show("Bevel type null", bevel.type);
        var matrix = [0, 0, 0, 0, 1, 0, 0, 0, 0];
        var conv:ConvolutionFilter = cast new ConvolutionFilter(3, 3, matrix, 2).clone();
        show("Convolution clone", conv.matrixX + " " + conv.matrixY + " " + conv.divisor + " " + (conv.matrix == matrix) +
             " " + conv.preserveAlpha + " " + conv.clamp);
        show("DisplacementMap clone", error_of(function() new DisplacementMapFilter().clone()));
        // (Only the error: the text names the class in the allocator's own form.)
        show("BitmapFilter", error_of(function() new BitmapFilter()).split(" ").slice(0, 2).join(" "));
        show("JPEGEncoderOptions", new JPEGEncoderOptions().quality);

        // applyFilter with a colour matrix that swaps red and blue.
        var af = new BitmapData(2, 1, false, 0xFF102030);
        af.applyFilter(af, af.rect, new Point(), new ColorMatrixFilter([0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0]));
        show("applyFilter", hex(af.getPixel32(1, 0)));

        // draw: a bitmap source under a translation, with a colour transform.
        var ds = new BitmapData(2, 2, false, 0xFF0000FF);
        var dt = new BitmapData(4, 4, false, 0xFF000000);
        dt.draw(ds, new Matrix(1, 0, 0, 1, 1, 1));
        show("draw translated", hex(dt.getPixel32(0, 0)) + " " + hex(dt.getPixel32(1, 1)) + " " + hex(dt.getPixel32(2, 2)) +
             " " + hex(dt.getPixel32(3, 3)));
        dt.draw(ds, null, new ColorTransform(1, 1, 1, 1, 255, 0, 0, 0), null, new Rectangle(0, 0, 1, 1));
        show("draw clipped", hex(dt.getPixel32(0, 0)) + " " + hex(dt.getPixel32(1, 1)));
        show("draw other drawable", error_of(function() dt.draw(new FakeDrawable())));
        // A display object goes through the renderer's offscreen drawing.
        var red = new flash.display.Bitmap(new BitmapData(2, 2, false, 0xFFFF0000));
        var sd = new BitmapData(4, 4, false, 0xFF000000);
        sd.draw(red, new Matrix(1, 0, 0, 1, 1, 1));
        show("draw display object", hex(sd.getPixel32(0, 0)) + " " + hex(sd.getPixel32(1, 1)) + " " + hex(sd.getPixel32(2, 2)) +
             " " + hex(sd.getPixel32(3, 3)));
        var shown = new flash.display.Bitmap(sd);
        show("Bitmap shows the same object", shown.bitmapData == sd);
        show("clone of a symbol class", Std.isOfType(new Pic(0, 0).clone(), Pic));
        show("done", "");
    }
}
