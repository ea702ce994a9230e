// The leaf display classes: Bitmap's pixel snapping, smoothing and data, a
// Bitmap subclass linked to an image symbol (3 x 2 green pixels), a
// SimpleButton made from state objects, and the text snapshot of a container.
import flash.display.Bitmap;
import flash.display.PixelSnapping;
import flash.display.SimpleButton;
import flash.display.Sprite;

@:bind class RedBox extends Sprite {}

@:bind class Pic extends Bitmap {
    public function new() {
        super(null, PixelSnapping.AUTO);
    }
}

class Leaves {
    static function out(s:String) {
        flash.Lib.trace(s);
    }

    static function main() {
        var b = new Bitmap();
        out("new Bitmap: data null " + (b.bitmapData == null) + " snapping " + b.pixelSnapping + " smoothing "
            + b.smoothing);
        var n = new Bitmap(null, PixelSnapping.NEVER, true);
        out("never: " + n.pixelSnapping + " smoothing " + n.smoothing);
        n.pixelSnapping = PixelSnapping.ALWAYS;
        out("always: " + n.pixelSnapping);
        n.bitmapData = null;
        out("data = null: " + (n.bitmapData == null));
        var p = new Pic();
        out("linked image " + p.width + "x" + p.height + " has data " + (p.bitmapData != null) + " same data "
            + (p.bitmapData == p.bitmapData));

        var up = new RedBox();
        var down = new RedBox();
        var btn = new SimpleButton(up, null, down);
        out("button up " + (btn.upState == up) + " over " + (btn.overState == null) + " down "
            + (btn.downState == down) + " hit " + (btn.hitTestState == null) + " state parent " + (up.parent == null));
        btn.overState = down;
        btn.upState = null;
        out("over = down " + (btn.overState == down) + " up = null " + (btn.upState == null));
        btn.enabled = false;
        btn.useHandCursor = false;
        btn.trackAsMenu = true;
        out("enabled " + btn.enabled + " hand " + btn.useHandCursor + " menu " + btn.trackAsMenu);
        // A state object moved into a container leaves the button.
        var holder = new Sprite();
        holder.addChild(down);
        out("state moved: parent " + (down.parent == holder) + " over " + (btn.overState == null) + " down "
            + (btn.downState == null));
        out("textSnapshot " + (flash.Lib.current.textSnapshot != null));
    }
}
