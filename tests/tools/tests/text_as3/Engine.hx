// The text engine's format records: ElementFormat, FontDescription and
// TabStop defaults, refused and mapped values, clones, the justifiers and
// the font metrics stub.
import flash.text.engine.EastAsianJustifier;
import flash.text.engine.ElementFormat;
import flash.text.engine.FontDescription;
import flash.text.engine.SpaceJustifier;
import flash.text.engine.TabStop;

class Engine {
    static function attempt(what:String, f:Void->Void) {
        try {
            f();
            trace(what + " ok");
        } catch (e:Dynamic) {
            trace(what + " threw " + Std.string(e));
        }
    }

    static function main() {
        var e = new ElementFormat();
        var d:Dynamic = e;
        trace("new color=" + e.color + " size=" + e.fontSize + " alpha=" + e.alpha + " font=" + e.fontDescription.fontName
            + " rotation=" + e.textRotation + " dominant=" + e.dominantBaseline + " alignment=" + e.alignmentBaseline
            + " kerning=" + e.kerning + " locale=" + e.locale + " break=" + e.breakOpportunity + " ligature="
            + e.ligatureLevel + " case=" + e.typographicCase + " locked=" + e.locked);
        e.color = 0xFF336699;
        trace("color " + e.color);
        e.color = 0x336699;
        trace("color " + e.color);
        for (a in [2.0, -1.0, Math.NaN, 0.25]) {
            e.alpha = a;
            trace("alpha " + a + " -> " + e.alpha);
        }
        attempt("fontSize -1", function() e.fontSize = -1);
        e.fontSize = Math.NaN;
        trace("fontSize NaN -> " + e.fontSize);
        e.fontSize = 0;
        trace("fontSize 0 -> " + e.fontSize);
        attempt("dominantBaseline useDominantBaseline", function() d.dominantBaseline = "useDominantBaseline");
        attempt("alignmentBaseline useDominantBaseline", function() d.alignmentBaseline = "useDominantBaseline");
        attempt("textRotation auto", function() d.textRotation = "auto");
        attempt("kerning On", function() d.kerning = "On");
        attempt("kerning null", function() d.kerning = null);
        trace("kerning after refusals " + e.kerning);
        attempt("locale x", function() e.locale = "x");
        attempt("SpaceJustifier x", function() new SpaceJustifier("x"));
        attempt("SpaceJustifier null", function() new SpaceJustifier(null));
        e.locked = true;
        e.fontSize = 20;
        trace("locked size " + e.fontSize);
        var m = e.getFontMetrics();
        trace("metrics emBox " + m.emBox.x + " " + m.emBox.y + " " + m.emBox.width + " " + m.emBox.height + " strike="
            + m.strikethroughOffset + " lineGap=" + m.lineGap);
        attempt("fontDescription null", function() e.fontDescription = null);
        var c = e.clone();
        trace("clone size=" + c.fontSize + " locked=" + c.locked + " shares description="
            + (c.fontDescription == e.fontDescription) + " font=" + c.fontDescription.fontName);
        attempt("ElementFormat bad kerning", function() new ElementFormat(null, 12, 0, 1, cast "auto", cast "roman",
            cast "useDominantBaseline", 0, cast "sometimes"));

        var f = new FontDescription();
        var fd:Dynamic = f;
        trace("description " + f.fontName + " " + f.fontWeight + " " + f.fontPosture + " " + f.fontLookup + " "
            + f.renderingMode + " " + f.cffHinting);
        attempt("fontWeight heavy", function() fd.fontWeight = "heavy");
        attempt("fontLookup embedded", function() fd.fontLookup = "embedded");
        attempt("fontName null", function() f.fontName = null);
        fd.fontWeight = "bold";
        fd.cffHinting = "none";
        trace("description clone " + f.clone().fontWeight + " " + f.clone().cffHinting);
        trace("isFontCompatible " + FontDescription.isFontCompatible("_sans", cast "normal", cast "normal"));

        var t = new TabStop();
        trace("tab " + t.alignment + " " + t.position + " [" + t.decimalAlignmentToken + "]");
        t.position = Math.NaN;
        trace("tab position NaN -> " + t.position);
        attempt("tab position -0.5", function() t.position = -0.5);
        attempt("tab alignment left", function() (t : Dynamic).alignment = "left");

        var s = new SpaceJustifier("fr", cast "allButLast", true);
        s.maximumSpacing = 3;
        var sc:SpaceJustifier = cast s.clone();
        trace("space " + sc.locale + " " + sc.lineJustification + " " + sc.letterSpacing + " " + sc.minimumSpacing + " "
            + sc.optimumSpacing + " " + sc.maximumSpacing);
        var j = new EastAsianJustifier();
        j.composeTrailingIdeographicSpaces = true;
        var jc:EastAsianJustifier = cast j.clone();
        trace("eastAsian " + jc.locale + " " + jc.lineJustification + " " + jc.justificationStyle + " "
            + jc.composeTrailingIdeographicSpaces);
    }
}
