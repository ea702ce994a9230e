// The stage's properties as a table: each line sets a property (or calls a
// member) and prints what reads back, or the error id it threw.
import flash.desktop.Clipboard;
import flash.desktop.ClipboardFormats;
import flash.display.Stage;
import flash.display.StageAlign;
import flash.display.StageDisplayState;
import flash.display.StageQuality;
import flash.display.StageScaleMode;

class StageProps {
    static function out(s:String) {
        flash.Lib.trace(s);
    }

    static function attempt(what:String, f:Void->Dynamic) {
        try {
            out(what + " -> " + f());
        } catch (e:Dynamic) {
            out(what + " -> throws " + Std.string(e));
        }
    }

    static function main() {
        var s:Stage = flash.Lib.current.stage;
        var aligns:Array<Dynamic> = ["rtbl", "", "xyz", null, StageAlign.BOTTOM_RIGHT, "t"];
        for (a in aligns)
            attempt("align " + a, function() {
                s.align = a;
                return s.align;
            });
        var modes:Array<Dynamic> = ["NOSCALE", "exactFit", "noborder", "bogus", null, StageScaleMode.SHOW_ALL];
        for (m in modes)
            attempt("scaleMode " + m, function() {
                s.scaleMode = m;
                return s.scaleMode;
            });
        var qualities:Array<Dynamic> = ["low", "BEST", "medium", "unknown", StageQuality.HIGH];
        for (q in qualities)
            attempt("quality " + q, function() {
                s.quality = q;
                return s.quality;
            });
        var rates:Array<Float> = [5000, 0, -5, 30, Math.NaN, 12.5];
        for (r in rates)
            attempt("frameRate " + r, function() {
                s.frameRate = r;
                return s.frameRate;
            });
        attempt("color 0x12345678", function() {
            s.color = 0x12345678;
            return StringTools.hex(s.color);
        });
        attempt("stageWidth 100", function() {
            var before = s.stageWidth;
            s.stageWidth = 100;
            return s.stageWidth == before;
        });
        attempt("x 1", function() {
            s.x = 1;
            return s.x;
        });
        attempt("visible false", function() {
            s.visible = false;
            return s.visible;
        });
        attempt("name n", function() {
            s.name = "n";
            return s.name;
        });
        attempt("filters []", function() {
            s.filters = [];
            return s.filters;
        });
        attempt("mouseChildren false", function() {
            s.mouseChildren = false;
            var v = s.mouseChildren;
            s.mouseChildren = true;
            return v;
        });
        attempt("displayState bogus", function() {
            s.displayState = cast "bogus";
            return s.displayState;
        });
        attempt("displayState normal", function() {
            s.displayState = StageDisplayState.NORMAL;
            return s.displayState;
        });
        attempt("displayState fullScreen outside input", function() {
            s.displayState = StageDisplayState.FULL_SCREEN;
            return s.displayState;
        });
        attempt("tabChildren false", function() {
            s.tabChildren = false;
            return s.tabChildren;
        });
        attempt("stage3Ds", function() return s.stage3Ds.length);
        attempt("showDefaultContextMenu false", function() {
            s.showDefaultContextMenu = false;
            return s.showDefaultContextMenu;
        });
        attempt("stageFocusRect false", function() {
            s.stageFocusRect = false;
            return s.stageFocusRect;
        });
        attempt("colorCorrection", function() return s.colorCorrection);
        attempt("colorCorrection null", function() {
            s.colorCorrection = null;
            return s.colorCorrection;
        });
        attempt("focus", function() return s.focus);
        attempt("wmodeGPU", function() return s.wmodeGPU);
        attempt("allowsFullScreen", function() return s.allowsFullScreen);
        attempt("isFocusInaccessible", function() return s.isFocusInaccessible());
        attempt("clipboard text outside input", function() {
            return Clipboard.generalClipboard.setData(ClipboardFormats.TEXT_FORMAT, "hello");
        });
        attempt("clipboard html", function() {
            return Clipboard.generalClipboard.setData(ClipboardFormats.HTML_FORMAT, "<b>hello</b>");
        });
    }
}
