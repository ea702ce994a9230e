// Coordinate spaces of script-made sprites: matrices set through
// transform.matrix (skewed, nested, one mirrored), then concatenatedMatrix,
// localToGlobal, globalToLocal, getBounds and hitTestPoint with and without
// shapeFlag. The test models the same numbers with numpy float32 and the shape
// hits with cairo's in_fill on the same outlines.
import flash.display.Sprite;
import flash.geom.Matrix;
import flash.geom.Point;

class Space {
    static function out(s:String) {
        flash.Lib.trace(s);
    }

    static function matrix(label:String, m:Matrix) {
        out(label + " " + m.a + " " + m.b + " " + m.c + " " + m.d + " " + m.tx + " " + m.ty);
    }

    static function main() {
        var root = flash.Lib.current;
        var p = new Sprite();
        p.name = "p";
        p.transform.matrix = new Matrix(1.1, 0.35, -0.6, 0.85, 60.37, 20.05);
        root.addChild(p);
        var q = new Sprite();
        q.name = "q";
        q.transform.matrix = new Matrix(0.8, -0.3, 0.45, 1.1, 12.345, -8.8);
        p.addChild(q);
        var g = q.graphics;
        g.beginFill(0xFF0000);
        g.drawRect(0, 0, 40, 30);
        g.endFill();
        g.beginFill(0x0000FF);
        g.drawCircle(70, 20, 15);
        g.endFill();
        g.beginFill(0x00AA00);
        g.moveTo(10, 45);
        g.lineTo(50, 50);
        g.lineTo(20, 80);
        g.lineTo(10, 45);
        g.endFill();

        // Mirrored and skewed, straight under the root.
        var r = new Sprite();
        r.name = "r";
        r.transform.matrix = new Matrix(-0.9, 0.2, 0.3, 0.7, 180.5, 90.25);
        root.addChild(r);
        r.graphics.beginFill(0x808000);
        r.graphics.drawEllipse(0, 0, 50, 30);
        r.graphics.endFill();
        r.graphics.beginFill(0x008080);
        r.graphics.drawRect(5, 35, 30.5, 12.25);
        r.graphics.endFill();

        var all:Array<Sprite> = [p, q, r];
        for (o in all) matrix("concat " + o.name, o.transform.concatenatedMatrix);

        var locals = [[0.0, 0.0], [0.07, 0.0], [-0.07, 0.0], [1.5, -2.25], [40.0, 30.0], [-13.37, 99.99],
                      [1000.123, -0.05]];
        for (o in all) {
            for (v in locals) {
                var pt = o.localToGlobal(new Point(v[0], v[1]));
                out("l2g " + o.name + " " + v[0] + " " + v[1] + " " + pt.x + " " + pt.y);
            }
        }
        var globals = [[0.0, 0.0], [100.5, 60.25], [33.33, -7.7], [150.0, 120.0], [10.07, 0.0]];
        for (o in all) {
            for (v in globals) {
                var pt = o.globalToLocal(new Point(v[0], v[1]));
                out("g2l " + o.name + " " + v[0] + " " + v[1] + " " + pt.x + " " + pt.y);
            }
        }

        // The bounds of the mirrored sprite and hitTestPoint on and around their edges.
        var b = r.getBounds(root);
        out("bounds r " + b.x + " " + b.y + " " + b.width + " " + b.height);
        var probes = [[b.x, b.y], [b.right, b.bottom], [b.right + 0.05, b.y + 1], [b.x - 0.05, b.y + 1],
                      [b.x + 1, b.y - 0.05], [b.x + 1, b.bottom + 0.05]];
        for (v in probes) out("bounds hit " + v[0] + " " + v[1] + " " + r.hitTestPoint(v[0], v[1], false));

        // Shape hits of the root over a grid that keeps off the whole-pixel edges.
        var hits = new StringBuf();
        var y = 3.3;
        while (y < 150) {
            var x = 3.3;
            while (x < 200) {
                hits.add(root.hitTestPoint(x, y, true) ? "1" : "0");
                x += 7;
            }
            y += 7;
        }
        out("hits " + hits.toString());
        // Off the stage, shapeFlag true misses even the ellipse's centre; the bounds still hit.
        var centre = r.localToGlobal(new Point(25, 15));
        out("on stage " + r.hitTestPoint(centre.x, centre.y, true) + " " + r.hitTestPoint(centre.x, centre.y, false));
        root.removeChild(r);
        out("off stage " + r.hitTestPoint(centre.x, centre.y, true) + " " + r.hitTestPoint(centre.x, centre.y, false));
    }
}
