// DisplayObject and InteractiveObject properties written and read back: the
// twips, alpha and rotation rules, blend modes, names, the scaling grid, the
// scroll rectangle, the opaque background, the stubbed 3D members and the
// input settings. One line per case: what was written, then what reads back.
import flash.display.DisplayObject;
import flash.display.MovieClip;
import flash.display.Sprite;
import flash.geom.Rectangle;

@:bind class RedBox extends Sprite {}

class Props {
    static function out(s:String) {
        flash.Lib.trace(s);
    }

    static function rect(r:Rectangle):String {
        return r == null ? "null" : r.x + "," + r.y + "," + r.width + "," + r.height;
    }

    static function main() {
        var s = new Sprite();
        var any:Dynamic = s;

        for (v in [2.0, 200.0, Math.NaN, 0.5, -1.0, 0.001]) {
            s.alpha = v;
            out("alpha " + v + " -> " + s.alpha);
        }
        for (v in [0.07, -0.07, Math.NaN, 1e12, -1e12, 10.999]) {
            s.x = v;
            out("x " + v + " -> " + s.x);
        }
        for (v in [270.0, -270.0, 540.0, 190.0, 90.0, 720.5]) {
            s.rotation = v;
            out("rotation " + v + " -> " + s.rotation);
        }
        s.rotation = 0;

        for (v in ["shader", "hardlight", "normal"]) {
            any.blendMode = v;
            out("blendMode " + v + " -> " + s.blendMode);
        }

        any.name = null;
        out("name null -> " + s.name);
        s.name = "box";
        out("name box -> " + s.name);

        // A red 40 x 40 square from the library.
        var box = new RedBox();
        out("box " + box.width + " x " + box.height + " children " + box.numChildren);
        for (v in [80.0, -5.0, Math.NaN]) {
            box.width = v;
            out("width " + v + " -> " + box.width + " scaleX " + box.scaleX);
        }
        box.scaleX = 1;
        box.scale9Grid = new Rectangle(1, 1, 38, 38);
        out("scale9Grid 1,1,38,38 -> " + rect(box.scale9Grid));
        box.scale9Grid = new Rectangle(10.9, 10.9, 20.9, 20.9);
        out("scale9Grid 10.9,10.9,20.9,20.9 -> " + rect(box.scale9Grid));
        box.scale9Grid = null;
        out("scale9Grid null -> " + rect(box.scale9Grid));

        s.scrollRect = new Rectangle(0.5, 1.5, 2, 2);
        out("scrollRect 0.5,1.5,2,2 -> " + rect(s.scrollRect));
        s.scrollRect = null;
        out("scrollRect null -> " + rect(s.scrollRect));

        any.opaqueBackground = -1;
        out("opaqueBackground -1 -> " + s.opaqueBackground);
        any.opaqueBackground = "abc";
        out("opaqueBackground abc -> " + s.opaqueBackground);
        any.opaqueBackground = 0x123456;
        out("opaqueBackground 0x123456 -> " + s.opaqueBackground);
        any.opaqueBackground = null;
        out("opaqueBackground null -> " + s.opaqueBackground);

        s.rotationX = 45;
        out("rotationX 45 -> " + s.rotationX + " scaleZ " + s.scaleZ);
        s.z = 3.5;
        out("z 3.5 -> " + s.z);

        s.cacheAsBitmap = true;
        out("cacheAsBitmap true -> " + s.cacheAsBitmap);
        s.cacheAsBitmap = false;
        out("cacheAsBitmap false -> " + s.cacheAsBitmap);
        s.visible = false;
        out("visible false -> " + s.visible);

        s.tabIndex = 5;
        s.tabIndex = -1;
        out("tabIndex 5 then -1 -> " + s.tabIndex);
        s.tabIndex = 0;
        out("tabIndex 0 -> " + s.tabIndex);
        any.focusRect = 1;
        out("focusRect 1 -> " + s.focusRect);
        any.focusRect = true;
        out("focusRect true -> " + s.focusRect);
        any.focusRect = null;
        out("focusRect null -> " + (s.focusRect == null));
        out("mouseEnabled " + s.mouseEnabled + " doubleClickEnabled " + s.doubleClickEnabled);
        s.mouseChildren = false;
        out("mouseChildren false -> " + s.mouseChildren + " tabChildren " + s.tabChildren);

        // Not on any display list and no root: parent, root and stage are null.
        out("orphan parent " + (s.parent == null) + " root " + (s.root == null) + " stage " + (s.stage == null));
        flash.Lib.current.addChild(s);
        out("added parent " + (s.parent == flash.Lib.current) + " root " + (s.root == flash.Lib.current));

        var clip = new MovieClip();
        clip.play();
        out("one-frame clip: totalFrames " + clip.totalFrames + " currentFrame " + clip.currentFrame + " isPlaying "
            + (untyped clip).isPlaying + " framesLoaded " + clip.framesLoaded);
        out("currentLabel " + (clip.currentLabel == null) + " scene '" + clip.scenes[0].name + "' frames "
            + clip.scenes[0].numFrames + " current '" + clip.currentScene.name + "' frames " + clip.currentScene.numFrames
            + " second " + (clip.scenes[1] == null));

        // Filters: read back as new objects of equal values; a non-filter
        // element or a failing one leaves the old list in place.
        var f = new Sprite();
        out("filters of a new sprite " + f.filters.length);
        f.filters = [new flash.filters.BlurFilter(4, 8, 2), new flash.filters.GlowFilter(0xFF0000, 0.5)];
        var read:Array<Dynamic> = f.filters;
        var blur:flash.filters.BlurFilter = cast read[0];
        var glow:flash.filters.GlowFilter = cast read[1];
        out("filters " + read.length + " blur " + blur.blurX + " " + blur.blurY + " " + blur.quality + " glow "
            + glow.color + " " + glow.alpha + " fresh " + (f.filters[0] != read[0]));
        try {
            (untyped f).filters = [new flash.filters.BlurFilter(), {}];
            out("filters [blur, {}] accepted");
        } catch (e:flash.errors.ArgumentError) {
            out("filters [blur, {}] -> " + e.errorID + " kept " + f.filters.length);
        }
        f.filters = null;
        out("filters null -> " + f.filters.length);

        // transform: a new object per read; writing copies the source's
        // matrix and colour once.
        var t1 = new Sprite();
        t1.x = 10;
        t1.scaleX = 2;
        t1.alpha = 0.5;
        var t2 = new Sprite();
        out("transform fresh " + (t1.transform != t1.transform) + " matrix tx " + t1.transform.matrix.tx);
        t2.transform = t1.transform;
        out("transform copied x " + t2.x + " scaleX " + t2.scaleX + " alpha " + t2.alpha);
        t1.x = 50;
        out("transform not followed x " + t2.x);
        try {
            (untyped t2).transform = null;
            out("transform null accepted");
        } catch (e:flash.errors.Error) {
            out("transform null -> " + e.errorID);
        }
    }
}
