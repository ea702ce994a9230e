// How objects look, set by script on library boxes (red and blue 40 x 40
// squares): a scrollRect, blend modes, filters and an opaque background, some
// changed again on the next two frames. Its frames must equal those of a
// timeline movie that places the same objects with the same settings.
import flash.display.BlendMode;
import flash.display.Sprite;
import flash.events.Event;
import flash.filters.BlurFilter;
import flash.filters.GlowFilter;
import flash.geom.Rectangle;

@:bind class RedBox extends Sprite {}
@:bind class BlueBox extends Sprite {}

class Looks {
    static function out(s:String) {
        flash.Lib.trace(s);
    }

    // A red box at the origin and a blue one at (20, 20): 60 x 60 pixels of bounds.
    static function pair():Sprite {
        var s = new Sprite();
        s.addChild(new RedBox());
        var b = new BlueBox();
        b.x = 20;
        b.y = 20;
        s.addChild(b);
        return s;
    }

    static function box(red:Bool, x:Float, y:Float):Sprite {
        var s:Sprite = red ? new RedBox() : new BlueBox();
        s.x = x;
        s.y = y;
        return s;
    }

    static function main() {
        var root = flash.Lib.current;
        // The pair seen through a 40 x 40 window of its own space at (10, 10).
        var scrolled = pair();
        scrolled.x = 10;
        scrolled.y = 10;
        scrolled.scrollRect = new Rectangle(10, 10, 40, 40);
        root.addChild(scrolled);

        root.addChild(box(true, 60, 10));
        var difference = root.addChild(box(false, 80, 30));
        difference.blendMode = BlendMode.DIFFERENCE;
        root.addChild(box(false, 130, 10));
        var screen = root.addChild(box(true, 150, 30));
        screen.blendMode = BlendMode.SCREEN;

        var blurred = root.addChild(box(true, 20, 80));
        blurred.filters = [new BlurFilter(4, 4, 1)];

        var backed = pair();
        backed.x = 100;
        backed.y = 80;
        backed.opaqueBackground = 0x00FF00;
        root.addChild(backed);
        out("scrollRect " + scrolled.scrollRect + " blend " + difference.blendMode + " " + screen.blendMode
            + " filters " + blurred.filters.length + " background " + backed.opaqueBackground);

        var frames = 0;
        root.addEventListener(Event.ENTER_FRAME, function(_) {
            frames++;
            if (frames == 1) {
                blurred.filters = [new GlowFilter(0x00FF00, 1, 6, 6, 2, 1)];
                out("glow");
            } else if (frames == 2) {
                difference.blendMode = BlendMode.NORMAL;
                backed.opaqueBackground = null;
                out("normal " + difference.blendMode + " background " + backed.opaqueBackground);
            }
        });
    }
}
