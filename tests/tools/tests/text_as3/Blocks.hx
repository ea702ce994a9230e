// TextBlock's settings: the constructor's defaults, the refused values, the
// content setter's refusal of an element no subclass initialised, and
// createTextLine's argument checks.
import flash.text.engine.ContentElement;
import flash.text.engine.FontDescription;
import flash.text.engine.SpaceJustifier;
import flash.text.engine.TabStop;
import flash.text.engine.TextBlock;
import flash.text.engine.TextElement;

class Plain extends ContentElement {}

class Blocks {
    static function show(v:Dynamic):String {
        return v == null ? "null" : Std.string(v);
    }

    static function attempt(what:String, f:Void->Void) {
        try {
            f();
            trace(what + " ok");
        } catch (e:Dynamic) {
            trace(what + " threw " + Std.string(e));
        }
    }

    static function main() {
        var b = new TextBlock();
        var d:Dynamic = b;
        trace("new content=" + show(b.content) + " rotation=" + b.lineRotation + " zero=" + b.baselineZero + " bidi="
            + b.bidiLevel + " scaling=" + b.applyNonLinearFontScaling + " size=" + b.baselineFontSize
            + " description=" + show(b.baselineFontDescription) + " tabStops=" + show(b.tabStops) + " justifier="
            + Std.isOfType(b.textJustifier, SpaceJustifier) + " result=" + show(b.textLineCreationResult));
        trace("bidi argument " + new TextBlock(null, null, null, cast "rotate0", cast "roman", 3).bidiLevel);
        trace("no content line " + show(b.createTextLine()) + " result=" + show(b.textLineCreationResult));
        attempt("lineRotation auto", function() d.lineRotation = "auto");
        attempt("lineRotation null", function() d.lineRotation = null);
        attempt("baselineZero useDominantBaseline", function() d.baselineZero = "useDominantBaseline");
        attempt("baselineFontSize -1", function() b.baselineFontSize = -1);
        attempt("bidiLevel -1", function() b.bidiLevel = -1);
        attempt("textJustifier null", function() b.textJustifier = null);
        attempt("content of a plain subclass", function() b.content = new Plain());
        b.content = new TextElement("x");
        trace("content " + b.content.text);
        attempt("createTextLine width -1", function() b.createTextLine(null, -1));
        attempt("createTextLine width 1000001", function() b.createTextLine(null, 1000001));
        var stops = new flash.Vector<TabStop>();
        stops.push(new TabStop());
        b.tabStops = stops;
        stops.push(new TabStop());
        trace("tabStops copied " + b.tabStops.length + " fresh=" + (b.tabStops != b.tabStops));
        b.baselineFontDescription = new FontDescription("_sans");
        trace("baselineFontDescription " + b.baselineFontDescription.fontName);
    }
}
