import flash.Lib;
import flash.Vector;
import flash.display.BitmapData;
import flash.display3D.Context3D;
import flash.display3D.Context3DProgramType;
import flash.display3D.Context3DTriangleFace;
import flash.display3D.Context3DVertexBufferFormat;
import flash.events.Event;

// A compressedAlpha texture from an ATF file (the resource "atf", made by the
// test: DXT5 blocks of a SIZE x SIZE texture) drawn texel for texel over the
// whole back buffer with nearest sampling and no blending, read back through
// drawToBitmapData: one line of ARGB values a row.
class Compressed {
    public static inline var SIZE = 32;

    static function main() {
        var s = Lib.current.stage.stage3Ds[0];
        s.addEventListener(Event.CONTEXT3D_CREATE, onCreate);
        s.requestContext3D("auto", cast "baseline");
    }

    static function onCreate(_:Event) {
        var c:Context3D = Lib.current.stage.stage3Ds[0].context3D;
        c.configureBackBuffer(SIZE, SIZE, 0, false);
        c.setCulling(Context3DTriangleFace.NONE);
        var texture = c.createTexture(SIZE, SIZE, cast "compressedAlpha", false);
        texture.uploadCompressedTextureFromByteArray(haxe.Resource.getBytes("atf").getData(), 0);

        // x, y, u, v of the four corners.
        var data = new Vector<Float>();
        for (a in [-1.0, 1, 0, 0, 1, 1, 1, 0, 1, -1, 1, 1, -1, -1, 0, 1]) data.push(a);
        var vertices = c.createVertexBuffer(4, 4);
        vertices.uploadFromVector(data, 0, 4);
        var list = new Vector<UInt>();
        for (i in [0, 1, 2, 0, 2, 3]) list.push(i);
        var indices = c.createIndexBuffer(6);
        indices.uploadFromVector(list, 0, 6);
        var vertex = new Agal(false)
            .op(Agal.MOV, Agal.dest(Agal.OUTPUT, 0), Agal.src(Agal.ATTRIBUTE, 0), Agal.none())
            .op(Agal.MOV, Agal.dest(Agal.VARYING, 0), Agal.src(Agal.ATTRIBUTE, 1), Agal.none());
        var fragment = new Agal(true)
            .op(Agal.TEX, Agal.dest(Agal.TEMPORARY, 0), Agal.src(Agal.VARYING, 0), Agal.sampler(0))
            .op(Agal.MOV, Agal.dest(Agal.OUTPUT, 0), Agal.src(Agal.TEMPORARY, 0), Agal.none());
        var program = c.createProgram();
        program.upload(vertex.bytes, fragment.bytes);

        c.clear(0, 0, 0, 1);
        c.setProgram(program);
        c.setVertexBufferAt(0, vertices, 0, Context3DVertexBufferFormat.FLOAT_2);
        c.setVertexBufferAt(1, vertices, 2, Context3DVertexBufferFormat.FLOAT_2);
        c.setTextureAt(0, texture);
        c.drawTriangles(indices);
        var readBack = new BitmapData(SIZE, SIZE, true, 0);
        c.drawToBitmapData(readBack);
        for (y in 0...SIZE) {
            var line = [];
            for (x in 0...SIZE) line.push(StringTools.hex(readBack.getPixel32(x, y), 8));
            trace(line.join(" "));
        }
        c.present();
    }
}
