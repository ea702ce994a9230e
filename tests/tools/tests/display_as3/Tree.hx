// A tree built by script from library boxes (red and blue 40 x 40 squares):
// placed, nested in a group, reordered, masked and partly removed. Its frames
// must equal those of a timeline movie that places the same final tree.
import flash.display.Sprite;

@:bind class RedBox extends Sprite {}
@:bind class BlueBox extends Sprite {}

class Tree {
    static function out(s:String) {
        flash.Lib.trace(s);
    }

    static function main() {
        var root = flash.Lib.current;
        var a = new RedBox();
        a.name = "a";
        a.x = 10;
        a.y = 10;
        var b = new BlueBox();
        b.name = "b";
        b.x = 30;
        b.y = 20;
        root.addChild(a);
        root.addChild(b);
        // The red box goes on top of the blue one.
        root.swapChildren(a, b);

        var g = new Sprite();
        g.name = "g";
        g.x = 100;
        g.y = 50;
        var inner = new BlueBox();
        inner.name = "inner";
        inner.x = 20;
        var red = new RedBox();
        red.name = "red";
        g.addChild(inner);
        g.addChild(red);
        g.setChildIndex(red, 0);
        var gone = new RedBox();
        gone.name = "gone";
        g.addChild(gone);
        g.removeChild(gone);

        var m = new RedBox();
        m.name = "m";
        m.x = 110;
        m.y = 60;
        root.addChild(m);
        root.addChild(g);
        g.mask = m;

        out("root " + root.numChildren + " g " + g.numChildren + " top " + root.getChildAt(1).name + " mask "
            + (g.mask == m) + " inner at " + g.getChildIndex(inner));
        out("g bounds " + g.getBounds(root).x + "," + g.getBounds(root).y + "," + g.width + "," + g.height);
        out("localToGlobal " + inner.localToGlobal(new flash.geom.Point(1, 2)).x + ","
            + inner.localToGlobal(new flash.geom.Point(1, 2)).y);
        out("hitTest " + b.hitTestObject(a) + " " + a.hitTestPoint(50, 50, false) + " " + a.hitTestPoint(51, 50, false));
    }
}
