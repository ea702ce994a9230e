import flash.Lib;
import flash.Vector;
import flash.display.BitmapData;
import flash.display.Stage3D;
import flash.display3D.Context3D;
import flash.display3D.Context3DProgramType;
import flash.display3D.Context3DTextureFormat;
import flash.display3D.Context3DVertexBufferFormat;
import flash.events.ErrorEvent;
import flash.events.Event;
import flash.geom.Matrix3D;
import flash.utils.ByteArray;
import flash.utils.Endian;

// Stage3D's rules as a table of traced lines: the layers, the requests and
// their settlement a frame later, the argument errors of the Context3D
// natives, a drawn triangle read back through drawToBitmapData, and a
// context made again after dispose.
class Rules {
    static var layers:Vector<Stage3D>;
    static var creates = 0;

    static function attempt(name:String, f:Void->Void) {
        try {
            f();
            trace(name + " ok");
        } catch (e:flash.errors.Error) {
            trace(name + " " + Type.getClassName(Type.getClass(e)) + " " + e.errorID + " " + e.message);
        }
    }

    static function main() {
        var stage = Lib.current.stage;
        layers = stage.stage3Ds;
        trace("layers " + layers.length + " same " + (stage.stage3Ds[0] == layers[0]) + " fresh vector "
            + (stage.stage3Ds != layers));
        var s = layers[0];
        trace("initial " + s.x + " " + s.y + " " + s.visible + " " + s.context3D);
        attempt("new Stage3D", function() Type.createInstance(Stage3D, []));
        attempt("x 8191", function() s.x = 8191);
        attempt("x -8192", function() s.x = -8192);
        attempt("x 8191.5", function() s.x = 8191.5);
        attempt("y NaN", function() s.y = Math.NaN);
        s.x = 10.25;
        trace("x " + s.x + " y " + s.y);
        s.x = 0;
        attempt("profile bogus", function() s.requestContext3D("auto", cast "bogus"));
        attempt("profiles empty", function() s.requestContext3DMatchingProfiles(new Vector<String>()));
        attempt("profiles null element", function() {
            var v = new Vector<String>();
            v.push(null);
            s.requestContext3DMatchingProfiles(v);
        });
        s.addEventListener(Event.CONTEXT3D_CREATE, onCreate);
        s.addEventListener(ErrorEvent.ERROR, onError);
        s.requestContext3D("auto", cast "baseline");
        s.requestContext3D("auto", cast "standard");
        var matching = new Vector<String>();
        for (p in ["baselineConstrained", "standardConstrained", "baseline"]) matching.push(p);
        layers[1].addEventListener(Event.CONTEXT3D_CREATE, function(_) {
            trace("layer 1 profile " + layers[1].context3D.profile);
        });
        layers[1].requestContext3DMatchingProfiles(matching);
        trace("requested, context " + s.context3D);
    }

    static function onError(e:ErrorEvent) {
        trace("error event " + e.errorID + " " + e.text + " bubbles " + e.bubbles);
    }

    static function onCreate(_:Event) {
        creates++;
        var s = layers[0];
        var c = s.context3D;
        trace("create " + creates + " profile " + c.profile + " same " + (s.context3D == c));
        if (creates == 2) {
            trace("made again after dispose");
            return;
        }
        trace("driver " + c.driverInfo + " errorChecking " + c.enableErrorChecking);
        attempt("new Context3D", function() Type.createInstance(Context3D, []));
        attempt("createIndexBuffer 0", function() c.createIndexBuffer(0));
        attempt("createVertexBuffer 3 0", function() c.createVertexBuffer(3, 0));
        attempt("createVertexBuffer 3 65", function() c.createVertexBuffer(3, 65));
        attempt("createVertexBuffer 0 4", function() c.createVertexBuffer(0, 4));
        attempt("setBlendFactors one null", function() c.setBlendFactors(cast "one", null));
        attempt("setBlendFactors One zero", function() c.setBlendFactors(cast "One", cast "zero"));
        attempt("setDepthTest bogus", function() c.setDepthTest(true, cast "bogus"));
        attempt("setCulling null", function() c.setCulling(null));
        attempt("setStencilActions bogus", function() c.setStencilActions(cast "front", cast "always", cast "keep", cast "bogus"));
        attempt("setSamplerStateAt filter", function() c.setSamplerStateAt(0, cast "repeat", cast "bogus", cast "mipnone"));
        attempt("setSamplerStateAt mipfilter null", function() c.setSamplerStateAt(0, cast "repeat", cast "linear", null));
        attempt("setSamplerStateAt miplinear", function() c.setSamplerStateAt(0, cast "repeat", cast "linear", cast "miplinear"));
        var vb = c.createVertexBuffer(3, 5);
        attempt("setVertexBufferAt null format", function() c.setVertexBufferAt(0, vb, 0, null));
        attempt("setVertexBufferAt unset bogus", function() c.setVertexBufferAt(0, null, 0, cast "bogus"));
        attempt("createTexture null", function() c.createTexture(256, 256, null, false));
        attempt("createTexture BGRA", function() c.createTexture(256, 256, cast "BGRA", false));
        var cube = c.createCubeTexture(16, Context3DTextureFormat.BGRA, true);
        var flat = c.createTexture(2, 2, Context3DTextureFormat.BGRA, true);
        attempt("setRenderToTexture cube 5", function() c.setRenderToTexture(cube, false, 0, 5));
        attempt("setRenderToTexture cube 6", function() c.setRenderToTexture(cube, false, 0, 6));
        attempt("setRenderToTexture 2d 1", function() c.setRenderToTexture(flat, false, 0, 1));
        attempt("setRenderToTexture null", function() c.setRenderToTexture(null));
        c.setRenderToBackBuffer();
        var ba = new ByteArray();
        ba.length = 15;
        attempt("texture bytes 15", function() flat.uploadFromByteArray(ba, 0));
        ba.length = 16;
        attempt("texture bytes 16", function() flat.uploadFromByteArray(ba, 0));
        attempt("texture bitmap null", function() flat.uploadFromBitmapData(null));
        // An asynchronous compressed upload works on a copy of the whole byte
        // array and announces itself later; the data is not decoded.
        var compressed = c.createTexture(4, 4, Context3DTextureFormat.COMPRESSED, false);
        compressed.addEventListener("textureReady", function(_) trace("textureReady"));
        var packedBytes = new ByteArray();
        packedBytes.length = 8;
        packedBytes.position = 3;
        compressed.uploadCompressedTextureFromByteArray(packedBytes, 0, true);
        trace("compressed upload returned, position " + packedBytes.position);
        var ib = c.createIndexBuffer(6);
        var seven = new ByteArray();
        seven.length = 7;
        attempt("index bytes 7", function() ib.uploadFromByteArray(seven, 2, 0, 3));
        seven.length = 8;
        attempt("index bytes 8", function() ib.uploadFromByteArray(seven, 2, 0, 3));
        attempt("index vector null", function() ib.uploadFromVector(null, 0, 3));
        attempt("vertex bytes short", function() vb.uploadFromByteArray(seven, 0, 0, 1));
        attempt("drawTriangles null", function() c.drawTriangles(null));
        attempt("configureBackBuffer 0 0 0 false", function() c.configureBackBuffer(0, 0, 0, false));
        attempt("configureBackBuffer 0 0 0 true", function() c.configureBackBuffer(0, 0, 0, true));
        attempt("configureBackBuffer 31 100", function() c.configureBackBuffer(31, 100, 0));
        attempt("configureBackBuffer 100 16385", function() c.configureBackBuffer(100, 16385, 0));

        var p = c.createProgram();
        var empty = new ByteArray();
        attempt("upload null vertex", function() p.upload(null, null));
        attempt("upload null fragment", function() p.upload(new Agal(false).bytes, null));
        attempt("upload empty", function() p.upload(empty, empty));
        var badOpcode = new Agal(false).op(0x3F, Agal.dest(Agal.OUTPUT, 0), Agal.src(Agal.ATTRIBUTE, 0), Agal.none());
        var fragmentOk = new Agal(true).op(Agal.MOV, Agal.dest(Agal.OUTPUT, 0), Agal.src(Agal.VARYING, 0), Agal.none());
        attempt("upload bad opcode", function() p.upload(badOpcode.bytes, fragmentOk.bytes));
        var texInVertex = new Agal(false).op(Agal.TEX, Agal.dest(Agal.TEMPORARY, 0), Agal.src(Agal.ATTRIBUTE, 0),
            Agal.sampler(0));
        attempt("upload tex in vertex", function() p.upload(texInVertex.bytes, fragmentOk.bytes));
        var constantOut = new Agal(false).op(Agal.MOV, Agal.dest(Agal.OUTPUT, 0), Agal.src(Agal.CONSTANT, 128), Agal.none());
        attempt("upload constant 128", function() p.upload(constantOut.bytes, fragmentOk.bytes));
        var writeConstant = new Agal(false).op(Agal.MOV, Agal.dest(Agal.CONSTANT, 0), Agal.src(Agal.ATTRIBUTE, 0), Agal.none());
        attempt("upload write constant", function() p.upload(writeConstant.bytes, fragmentOk.bytes));
        var readAttribute = new Agal(true).op(Agal.MOV, Agal.dest(Agal.OUTPUT, 0), Agal.src(Agal.ATTRIBUTE, 0), Agal.none());
        var vertexOk = new Agal(false)
            .op(Agal.MOV, Agal.dest(Agal.OUTPUT, 0), Agal.src(Agal.ATTRIBUTE, 0), Agal.none())
            .op(Agal.MOV, Agal.dest(Agal.VARYING, 0), Agal.src(Agal.ATTRIBUTE, 1), Agal.none());
        attempt("upload fragment reads attribute", function() p.upload(vertexOk.bytes, readAttribute.bytes));
        attempt("upload", function() p.upload(vertexOk.bytes, fragmentOk.bytes));

        var seven = new Vector<Float>();
        for (i in 0...7) seven.push(i);
        attempt("constants vector 7 of 2", function() c.setProgramConstantsFromVector(Context3DProgramType.VERTEX, 0, seven, 2));
        attempt("constants vector 7 all", function() c.setProgramConstantsFromVector(Context3DProgramType.VERTEX, 0, seven));
        attempt("constants vector null", function() c.setProgramConstantsFromVector(Context3DProgramType.VERTEX, 0, null));
        attempt("constants type bogus", function() c.setProgramConstantsFromVector(cast "Vertex", 0, seven));
        var bytes = new ByteArray();
        bytes.length = 17;
        attempt("constants bytes 17", function() c.setProgramConstantsFromByteArray(Context3DProgramType.FRAGMENT, 0, 1, bytes, 2));
        bytes.length = 18;
        attempt("constants bytes 18", function() c.setProgramConstantsFromByteArray(Context3DProgramType.FRAGMENT, 0, 1, bytes, 2));
        attempt("constants bytes -1", function() c.setProgramConstantsFromByteArray(Context3DProgramType.FRAGMENT, 0, -1, bytes, 0));
        attempt("constants matrix null", function() c.setProgramConstantsFromMatrix(Context3DProgramType.VERTEX, 0, null));
        attempt("constants matrix", function() c.setProgramConstantsFromMatrix(Context3DProgramType.VERTEX, 0, new Matrix3D(), true));

        // A triangle over the lower-left half of a blue 64 x 64 back buffer,
        // red at every corner.
        var target = new BitmapData(64, 64, true, 0x00000000);
        attempt("drawToBitmapData unconfigured", function() c.drawToBitmapData(target));
        trace("unconfigured pixel " + StringTools.hex(target.getPixel32(1, 1), 8));
        c.configureBackBuffer(64, 64, 0, true);
        attempt("drawToBitmapData uncleared", function() c.drawToBitmapData(target));
        attempt("drawToBitmapData null", function() c.drawToBitmapData(null));
        c.clear(0, 0, 1, 1);
        var triangle = c.createVertexBuffer(3, 5);
        var data = new Vector<Float>();
        for (v in [[-1.0, 1.0], [1.0, -1.0], [-1.0, -1.0]]) {
            data.push(v[0]);
            data.push(v[1]);
            data.push(1);
            data.push(0);
            data.push(0);
        }
        triangle.uploadFromVector(data, 0, 3);
        var indices = c.createIndexBuffer(3);
        var iv = new Vector<UInt>();
        for (i in 0...3) iv.push(i);
        indices.uploadFromVector(iv, 0, 3);
        c.setVertexBufferAt(0, triangle, 0, Context3DVertexBufferFormat.FLOAT_2);
        c.setVertexBufferAt(1, triangle, 2, Context3DVertexBufferFormat.FLOAT_3);
        c.setProgram(p);
        c.drawTriangles(indices);
        c.drawToBitmapData(target);
        trace("pixels " + StringTools.hex(target.getPixel32(4, 60), 8) + " " + StringTools.hex(target.getPixel32(60, 4), 8)
            + " " + StringTools.hex(target.getPixel32(20, 40), 8));
        c.present();

        c.dispose();
        trace("after dispose " + s.context3D + " profile still " + c.profile);
        s.requestContext3D("auto", cast "baseline");
    }
}
