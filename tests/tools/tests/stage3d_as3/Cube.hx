import flash.Lib;
import flash.Vector;
import flash.display.BitmapData;
import flash.display3D.Context3D;
import flash.display3D.Context3DCompareMode;
import flash.display3D.Context3DProgramType;
import flash.display3D.Context3DTextureFormat;
import flash.display3D.Context3DTriangleFace;
import flash.display3D.Context3DVertexBufferFormat;
import flash.display3D.IndexBuffer3D;
import flash.display3D.Program3D;
import flash.display3D.VertexBuffer3D;
import flash.display3D.textures.Texture;
import flash.events.Event;
import flash.geom.Matrix3D;

// A textured cube on a Stage3D layer: 24 vertices (position, texture
// coordinate), a 4 x 4 texture of sixteen colours sampled nearest, the depth
// test on, the model-view-projection matrix computed here from rotations whose
// sines and cosines are exact and handed over as a transposed Matrix3D. Each
// frame clears, draws and presents; the first frame is also read back. The
// layer is moved in the third frame and hidden in the fourth.
class Cube {
    public static inline var SIZE = 128;

    static var context:Context3D;
    static var program:Program3D;
    static var vertices:VertexBuffer3D;
    static var indices:IndexBuffer3D;
    static var texture:Texture;
    static var mvp:Matrix3D;
    static var frames = 0;

    static function mul(a:Array<Float>, b:Array<Float>):Array<Float> {
        var out = [];
        for (r in 0...4)
            for (c in 0...4) {
                var s = 0.0;
                for (k in 0...4) s += a[r * 4 + k] * b[k * 4 + c];
                out.push(s);
            }
        return out;
    }

    // Row-major: projection * translation * rotation about x * rotation about y.
    public static function matrix():Array<Float> {
        var ry = [0.8, 0, 0.6, 0, 0, 1, 0, 0, -0.6, 0, 0.8, 0, 0, 0, 0, 1];
        var rx = [1, 0, 0, 0, 0, 0.96, -0.28, 0, 0, 0.28, 0.96, 0, 0, 0, 0, 1];
        var t = [1.0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 5, 0, 0, 0, 1];
        var p = [3.0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 10 / 9, -10 / 9, 0, 0, 1, 0];
        return mul(p, mul(t, mul(rx, ry)));
    }

    static function main() {
        var s = Lib.current.stage.stage3Ds[0];
        s.addEventListener(Event.CONTEXT3D_CREATE, onCreate);
        s.requestContext3D("auto", cast "baseline");
    }

    static function onCreate(_:Event) {
        var c = Lib.current.stage.stage3Ds[0].context3D;
        context = c;
        c.configureBackBuffer(SIZE, SIZE, 0, true);
        c.setDepthTest(true, Context3DCompareMode.LESS);
        c.setCulling(Context3DTriangleFace.NONE);

        var corners = [
            // +z, -z, +x, -x, +y, -y: four corners each, counter-clockwise seen from outside
            [[-1, -1, 1], [1, -1, 1], [1, 1, 1], [-1, 1, 1]],
            [[1, -1, -1], [-1, -1, -1], [-1, 1, -1], [1, 1, -1]],
            [[1, -1, 1], [1, -1, -1], [1, 1, -1], [1, 1, 1]],
            [[-1, -1, -1], [-1, -1, 1], [-1, 1, 1], [-1, 1, -1]],
            [[-1, 1, 1], [1, 1, 1], [1, 1, -1], [-1, 1, -1]],
            [[-1, -1, -1], [1, -1, -1], [1, -1, 1], [-1, -1, 1]],
        ];
        var uv = [[0.0, 1.0], [1.0, 1.0], [1.0, 0.0], [0.0, 0.0]];
        var data = new Vector<Float>();
        var list = new Vector<UInt>();
        for (f in 0...6) {
            for (k in 0...4) {
                for (a in corners[f][k]) data.push(a);
                data.push(uv[k][0]);
                data.push(uv[k][1]);
            }
            for (i in [0, 1, 2, 0, 2, 3]) list.push(f * 4 + i);
        }
        vertices = c.createVertexBuffer(24, 5);
        vertices.uploadFromVector(data, 0, 24);
        indices = c.createIndexBuffer(36);
        indices.uploadFromVector(list, 0, 36);

        var bitmap = new BitmapData(4, 4, false, 0);
        for (y in 0...4)
            for (x in 0...4)
                bitmap.setPixel(x, y, ((x * 60 + 20) << 16) | ((y * 60 + 20) << 8) | ((x + y) * 30 + 10));
        texture = c.createTexture(4, 4, Context3DTextureFormat.BGRA, false);
        texture.uploadFromBitmapData(bitmap);

        var vertex = new Agal(false)
            .op(Agal.M44, Agal.dest(Agal.OUTPUT, 0), Agal.src(Agal.ATTRIBUTE, 0), Agal.src(Agal.CONSTANT, 0))
            .op(Agal.MOV, Agal.dest(Agal.VARYING, 0), Agal.src(Agal.ATTRIBUTE, 1), Agal.none());
        var fragment = new Agal(true)
            .op(Agal.TEX, Agal.dest(Agal.TEMPORARY, 0), Agal.src(Agal.VARYING, 0), Agal.sampler(0))
            .op(Agal.MOV, Agal.dest(Agal.OUTPUT, 0), Agal.src(Agal.TEMPORARY, 0), Agal.none());
        program = c.createProgram();
        program.upload(vertex.bytes, fragment.bytes);

        // Matrix3D keeps columns: raw element c * 4 + r is row r, column c.
        var m = matrix();
        var raw = new Vector<Float>();
        for (col in 0...4)
            for (row in 0...4) raw.push(m[row * 4 + col]);
        mvp = new Matrix3D(raw);

        draw();
        var readBack = new BitmapData(SIZE, SIZE, true, 0);
        context.drawToBitmapData(readBack);
        var line = [];
        for (p in [[64, 64], [2, 2], [50, 80], [80, 50]]) line.push(StringTools.hex(readBack.getPixel32(p[0], p[1]), 8));
        trace("read back " + line.join(" "));
        context.present();
        // Frame 3 moves the layer to (16, 8); frame 4 hides it.
        Lib.current.addEventListener(Event.ENTER_FRAME, function(_) {
            frames++;
            var layer = Lib.current.stage.stage3Ds[0];
            if (frames == 2) {
                layer.x = 16;
                layer.y = 8;
            }
            if (frames == 3) layer.visible = false;
            draw();
            context.present();
        });
    }

    static function draw() {
        var c = context;
        c.clear(0, 0.2, 0.4, 1);
        c.setProgram(program);
        c.setVertexBufferAt(0, vertices, 0, Context3DVertexBufferFormat.FLOAT_3);
        c.setVertexBufferAt(1, vertices, 3, Context3DVertexBufferFormat.FLOAT_2);
        c.setTextureAt(0, texture);
        c.setProgramConstantsFromMatrix(Context3DProgramType.VERTEX, 0, mvp, true);
        c.drawTriangles(indices);
    }
}
