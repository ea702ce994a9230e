// Pixel Bender kernels (assembled by vindle-pbjasm at test set-up, their bytes
// in the generated class Kernels as hex) through
// Shader, ShaderData, ShaderJob and ShaderFilter. Frame 1 traces; frame 2 shows
// a bitmap that a ShaderFilter inverted at (10, 10), beside its original at
// (40, 10), and a square blended by a kernel at (60, 10).
import flash.display.Bitmap;
import flash.display.BitmapData;
import flash.display.Shader;
import flash.display.ShaderData;
import flash.display.ShaderJob;
import flash.display.Sprite;
import flash.filters.ShaderFilter;
import flash.utils.ByteArray;
import flash.utils.Endian;

class Shaders {
    static function kernel(hex:String):ByteArray {
        var b = new ByteArray();
        var i = 0;
        while (i < hex.length) {
            b.writeByte(Std.parseInt("0x" + hex.substr(i, 2)));
            i += 2;
        }
        return b;
    }

    static function floats(values:Array<Float>):ByteArray {
        var b = new ByteArray();
        b.endian = Endian.LITTLE_ENDIAN;
        for (v in values) b.writeFloat(v);
        return b;
    }

    static function readFloats(b:ByteArray):String {
        b.endian = Endian.LITTLE_ENDIAN;
        b.position = 0;
        var out = [];
        while (b.bytesAvailable >= 4) out.push(Std.string(b.readFloat()));
        return out.join(",");
    }

    static function error(what:String, f:Void->Void) {
        try {
            f();
            trace(what + ": no error");
        } catch (e:flash.errors.Error) {
            trace(what + ": " + Type.getClassName(Type.getClass(e)) + " " + e.errorID);
        }
    }

    static var INPUT = [0.25, 0.5, 0.75, 1.0, 0.0, 0.125, 1.0, 0.5, 0.5, 0.5, 0.5, 0.25, 1.0, 0.875, 0.0, 1.0];

    static function main() {
        var invert = new Shader(kernel(Kernels.INVERT));
        var d:Dynamic = invert.data;
        trace("name " + d.name + " vendor " + d.vendor + " version " + d.version + " " + Type.typeof(d.version));
        trace("src index " + d.src.index + " channels " + d.src.channels + " name " + d.src.name);
        trace("no _OutCoord " + (d._OutCoord == null) + ", no dst " + (d.dst == null));
        trace("precisionHint " + invert.precisionHint);

        var scale = new Shader(kernel(Kernels.SCALE));
        var sd:Dynamic = scale.data;
        trace("scale type " + sd.scale.type + " index " + sd.scale.index + " value " + sd.scale.value + " min " + sd.scale.minValue);
        trace("flag type " + sd.flag.type + " value " + sd.flag.value + " offset value " + sd.offset.value);

        // Jobs: ByteArray input into a ByteArray, a Vector and a BitmapData.
        d.src.input = floats(INPUT);
        d.src.width = 2;
        d.src.height = 2;
        var out = new ByteArray();
        var job = new ShaderJob(invert, out, 2, 2);
        var completes = 0;
        job.addEventListener("complete", function(_) completes++);
        job.start(true);
        trace("invert bytes " + out.length + " position " + out.position + ": " + readFloats(out));
        var v = new flash.Vector<Float>();
        for (i in 0...5) v.push(-1);
        job.target = v;
        job.start();
        trace("invert vector " + v.length + ": " + v.join(","));
        trace("complete events " + completes + " progress " + job.progress);

        var vin = new flash.Vector<Float>();
        for (x in INPUT) vin.push(x);
        sd.src.input = vin;
        sd.src.width = 2;
        sd.src.height = 2;
        sd.offset.value = [0.5, 0, -0.5, 0];
        var sv = new flash.Vector<Float>();
        new ShaderJob(scale, sv, 2, 2).start(true);
        trace("scale vector: " + sv.join(","));

        // Vector targets keep their own rules: an int vector coerces, a fixed one refuses.
        var ints = new flash.Vector<Int>();
        new ShaderJob(scale, ints, 2, 2).start(true);
        trace("scale int vector: " + ints.join(","));
        error("fixed vector target", function() new ShaderJob(scale, new flash.Vector<Float>(16, true), 2, 2).start(true));

        var coords = new flash.Vector<Float>();
        new ShaderJob(new Shader(kernel(Kernels.COORDS)), coords, 3, 2).start(true);
        trace("coords: " + coords.join(","));

        var pic = new BitmapData(4, 4, true, 0xFF336699);
        d.src.input = pic;
        d.src.width = 4;
        d.src.height = 4;
        var target = new BitmapData(4, 4, true, 0);
        new ShaderJob(invert, target, 4, 4).start(true);
        trace("invert bitmap " + StringTools.hex(target.getPixel32(1, 2), 8));

        // Refusals.
        error("null byte code", function() new ShaderData(null));
        error("cut byte code", function() new Shader(kernel(Kernels.CUT)));
        error("no output", function() new Shader(kernel(Kernels.NOOUT)));
        error("two-channel output", function() new ShaderJob(new Shader(kernel(Kernels.RG)), new ByteArray(), 1, 1).start(true));
        d.src.input = floats([0.5, 0.5, 0.5]);
        d.src.width = 1;
        d.src.height = 1;
        error("short input", function() new ShaderJob(invert, new ByteArray(), 1, 1).start(true));
        d.src.input = floats(INPUT);
        sd.offset.value = ["1"];
        error("string value", function() new ShaderJob(scale, new ByteArray(), 2, 2).start(true));
        d.src.width = 2;
        d.src.height = 2;
        error("sprite target", function() new ShaderJob(invert, new Sprite(), 2, 2).start(true));

        // Frame 2: a ShaderFilter inverts a bitmap.
        var shown = new BitmapData(20, 20, false, 0x336699);
        var inverted = new Bitmap(shown);
        inverted.x = 10;
        inverted.y = 10;
        inverted.filters = [new ShaderFilter(invert)];
        flash.Lib.current.addChild(inverted);
        var plain = new Bitmap(shown);
        plain.x = 40;
        plain.y = 10;
        flash.Lib.current.addChild(plain);
        trace("filter shader " + (cast(inverted.filters[0], ShaderFilter).shader != null));
        var blended = new Sprite();
        blended.graphics.beginFill(0x000064);
        blended.graphics.drawRect(0, 0, 10, 10);
        blended.x = 60;
        blended.y = 10;
        blended.blendShader = new Shader(kernel(Kernels.MIX));
        trace("blendShader sets blendMode " + blended.blendMode);
        flash.Lib.current.addChild(blended);
    }
}
