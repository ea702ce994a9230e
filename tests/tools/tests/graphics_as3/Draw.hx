// Draws solid, gradient and bitmap-free fills, strokes, a path and triangles
// with flash.display.Graphics, and traces Matrix3D results; the test draws the
// same picture with cairo and computes the same numbers with numpy.
import flash.display.GradientType;
import flash.display.GraphicsPathCommand;
import flash.display.Shape;
import flash.display.SpreadMethod;
import flash.geom.Matrix;
import flash.geom.Matrix3D;
import flash.geom.Vector3D;
import flash.Vector;

class Draw {
    static function numbers(label:String, v:Vector<Float>) {
        var parts = [];
        for (i in 0...v.length) parts.push(Std.string(v[i]));
        trace(label + " " + parts.join(" "));
    }

    static function main() {
        var s = new Shape();
        flash.Lib.current.addChild(s);
        var g = s.graphics;

        g.beginFill(0xFF0000);
        g.drawRect(10, 10, 60, 40);
        g.endFill();

        g.beginFill(0x0000FF, 0.5);
        g.drawCircle(120, 40, 25);
        g.endFill();

        var m = new Matrix();
        m.createGradientBox(60, 40, 0, 10, 70);
        g.beginGradientFill(GradientType.LINEAR, [0xFF0000, 0x0000FF], [1, 1], [0, 255], m);
        g.drawRect(10, 70, 60, 40);
        g.endFill();

        var r = new Matrix();
        r.createGradientBox(50, 50, 0, 95, 75);
        g.beginGradientFill(GradientType.RADIAL, [0xFFFF00, 0x008000], [1, 1], [0, 255], r, SpreadMethod.PAD);
        g.drawCircle(120, 100, 25);
        g.endFill();

        var f = new Matrix();
        f.createGradientBox(40, 40, 0, 150, 100);
        g.beginGradientFill(GradientType.RADIAL, [0xFFFFFF, 0x000080], [1, 1], [0, 255], f, SpreadMethod.PAD, null, 0.5);
        g.drawCircle(170, 120, 20);
        g.endFill();

        g.lineStyle(4, 0x00AA00);
        g.moveTo(160, 10);
        g.lineTo(190, 40);
        g.curveTo(190, 70, 160, 70);
        g.lineStyle();

        var commands = new Vector<Int>();
        commands.push(GraphicsPathCommand.MOVE_TO);
        commands.push(GraphicsPathCommand.LINE_TO);
        commands.push(GraphicsPathCommand.LINE_TO);
        commands.push(GraphicsPathCommand.CUBIC_CURVE_TO);
        var data = new Vector<Float>();
        for (n in [80.0, 10.0, 100.0, 10.0, 100.0, 30.0, 95.0, 40.0, 85.0, 40.0, 80.0, 30.0]) data.push(n);
        g.beginFill(0x800080);
        g.drawPath(commands, data);
        g.endFill();

        var vertices = new Vector<Float>();
        for (n in [10.0, 120.0, 40.0, 120.0, 10.0, 145.0, 45.0, 125.0, 75.0, 145.0, 45.0, 145.0]) vertices.push(n);
        // The triangles go to a Sprite's drawing.
        var sprite = new flash.display.Sprite();
        flash.Lib.current.addChild(sprite);
        sprite.graphics.beginFill(0xFF8000);
        sprite.graphics.drawTriangles(vertices);
        sprite.graphics.endFill();

        // Hits of the root (shape and sprite) over a grid that avoids the outlines' whole-pixel edges.
        var hits = new StringBuf();
        var y = 3.3;
        while (y < 150) {
            var x = 3.3;
            while (x < 200) {
                hits.add(flash.Lib.current.hitTestPoint(x, y, true) ? "1" : "0");
                x += 7;
            }
            y += 7;
        }
        trace("hits " + hits.toString());

        var raw = new Vector<Float>();
        for (n in [2, 0.5, -1, 0, 0.25, 3, 0.125, 0, -0.75, 1.5, 1.25, 0, 10.1, -20.2, 30.3, 1]) raw.push(n);
        var m3 = new Matrix3D(raw);
        m3.appendRotation(37, new Vector3D(1, 2, 3), new Vector3D(4, 5, 6));
        numbers("rotated", m3.rawData);
        var inverse = m3.clone();
        trace("invert " + inverse.invert());
        numbers("inverse", inverse.rawData);
        var vin = new Vector<Float>();
        for (n in [1.5, -2.0, 3.25, 100.0, 0.1, -7.0, 9.0]) vin.push(n);
        var vout = new Vector<Float>();
        m3.transformVectors(vin, vout);
        numbers("transformed", vout);
        var parts = m3.decompose();
        for (i in 0...3) trace("part " + i + " " + parts[i].x + " " + parts[i].y + " " + parts[i].z + " " + parts[i].w);
        trace("determinant " + m3.determinant);
    }
}
