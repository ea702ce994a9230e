// TextField: a new field's defaults, the refused and mapped property values,
// the range rule of getTextFormat and setTextFormat, the editing calls, the
// selection and the paragraph and line queries, one line each.
import flash.text.TextField;
import flash.text.TextFieldAutoSize;
import flash.text.TextFieldType;
import flash.text.TextFormat;

class Fields {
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

    static function range(t:TextField, b:Int, e:Int):String {
        try {
            var f = t.getTextFormat(b, e);
            return "size=" + show(f.size) + " color=" + show(f.color) + " display=" + show(f.display);
        } catch (err:Dynamic) {
            return "threw " + Std.string(err);
        }
    }

    static function main() {
        var t = new TextField();
        var d:Dynamic = t;
        trace("new " + t.width + "x" + t.height + " type=" + t.type + " selectable=" + t.selectable
            + " multiline=" + t.multiline + " autoSize=" + t.autoSize + " text=[" + t.text + "] length="
            + t.length + " scrollV=" + t.scrollV + " maxScrollV=" + t.maxScrollV + " bottomScrollV="
            + t.bottomScrollV + " scrollH=" + t.scrollH + " maxScrollH=" + t.maxScrollH + " numLines="
            + t.numLines);
        trace("new wordWrap=" + t.wordWrap + " border=" + t.border + " background=" + t.background
            + " embedFonts=" + t.embedFonts + " displayAsPassword=" + t.displayAsPassword + " maxChars="
            + t.maxChars + " restrict=" + show(t.restrict) + " textColor=" + t.textColor + " borderColor="
            + t.borderColor + " backgroundColor=" + t.backgroundColor + " mouseWheelEnabled="
            + t.mouseWheelEnabled + " antiAliasType=" + t.antiAliasType + " gridFitType=" + t.gridFitType);
        var df = t.defaultTextFormat;
        trace("defaultTextFormat font=" + df.font + " size=" + df.size + " color=" + df.color + " align="
            + df.align + " bold=" + df.bold + " display=" + df.display);

        attempt("type INPUT", function() d.type = "INPUT");
        t.type = TextFieldType.INPUT;
        trace("type " + t.type);
        t.type = TextFieldType.DYNAMIC;
        trace("type " + t.type);
        attempt("type null", function() d.type = null);
        attempt("autoSize auto", function() d.autoSize = "auto");
        attempt("autoSize null", function() d.autoSize = null);
        d.antiAliasType = "advanced";
        d.antiAliasType = "sharp";
        trace("antiAliasType after unknown " + t.antiAliasType);
        d.gridFitType = "subpixel";
        trace("gridFitType " + t.gridFitType);
        d.gridFitType = "coarse";
        trace("gridFitType after unknown " + t.gridFitType);
        t.thickness = 500;
        t.sharpness = -1000;
        trace("thickness " + t.thickness + " sharpness " + t.sharpness);
        t.backgroundColor = 0x80FF0000;
        trace("backgroundColor " + t.backgroundColor);
        t.borderColor = 0x1234567;
        trace("borderColor " + t.borderColor);
        attempt("defaultTextFormat null", function() t.defaultTextFormat = null);
        t.htmlText = null;
        trace("htmlText null -> text=" + t.text);
        t.restrict = "a-z";
        trace("restrict " + t.restrict);
        t.restrict = null;
        trace("restrict null -> " + show(t.restrict));
        t.selectable = false;
        trace("selectable " + t.selectable);
        t.mouseWheelEnabled = false;
        trace("mouseWheelEnabled " + t.mouseWheelEnabled);
        attempt("text null", function() t.text = null);

        // The range rule on "abc".
        t.text = "abc";
        trace("range () " + range(t, -1, -1));
        trace("range (3) " + range(t, 3, -1));
        trace("range (1,1) " + range(t, 1, 1));
        trace("range (2,1) " + range(t, 2, 1));
        trace("range (-1,2) " + range(t, -1, 2));
        trace("range (0,4) " + range(t, 0, 4));
        var red = new TextFormat();
        red.color = 0xFF0000;
        attempt("setTextFormat (0,4)", function() t.setTextFormat(red, 0, 4));
        t.setTextFormat(red, 1);
        trace("after setTextFormat(red, 1): " + range(t, 0, -1) + " | " + range(t, 1, -1) + " | " + range(t, 2, -1)
            + " | " + range(t, -1, -1));
        attempt("setTextFormat null", function() t.setTextFormat(null));
        var empty = new TextField();
        trace("empty () " + range(empty, -1, -1));
        empty.setTextFormat(red);
        trace("empty after set " + range(empty, -1, -1));

        // Editing.
        var e = new TextField();
        var fmt = new TextFormat();
        fmt.color = 0xFF0000;
        e.defaultTextFormat = fmt;
        fmt.color = 0x00FF00;
        e.appendText("x");
        trace("appendText red default: " + e.text + " " + range(e, 0, -1));
        attempt("appendText null", function() e.appendText(null));
        e.text = "abc";
        e.replaceText(-1, -1, "z");
        trace("replaceText(-1,-1,z) " + e.text);
        e.text = "abc";
        e.replaceText(1, 100, "z");
        trace("replaceText(1,100,z) " + e.text);
        e.text = "abc";
        e.replaceText(2, 1, "z");
        trace("replaceText(2,1,z) " + e.text);
        attempt("replaceText null", function() e.replaceText(0, 0, null));
        e.text = "abcdef";
        e.setSelection(5, 2);
        trace("setSelection(5,2) begin=" + e.selectionBeginIndex + " end=" + e.selectionEndIndex + " caret="
            + e.caretIndex + " selected=" + e.selectedText);
        e.replaceSelectedText("XY");
        trace("replaceSelectedText " + e.text);
        e.setSelection(-1, -1);
        trace("setSelection(-1,-1) begin=" + e.selectionBeginIndex + " end=" + e.selectionEndIndex);
        e.textColor = 0x0000FF;
        e.appendText("q");
        trace("textColor " + e.textColor + " " + range(e, 0, -1) + " | " + range(e, e.length - 1, -1));

        // Paragraphs and lines.
        var p = new TextField();
        p.multiline = true;
        p.text = "ab";
        trace("paragraphLength(2) on ab " + p.getParagraphLength(2));
        p.text = "ab\ncd";
        trace("text with newline length=" + p.length + " numLines=" + p.numLines);
        trace("paragraphLength 0:" + p.getParagraphLength(0) + " 3:" + p.getParagraphLength(3) + " -1:"
            + p.getParagraphLength(-1) + " 9:" + p.getParagraphLength(9));
        trace("firstCharInParagraph 0:" + p.getFirstCharInParagraph(0) + " 4:" + p.getFirstCharInParagraph(4)
            + " -2:" + p.getFirstCharInParagraph(-2) + " 9:" + p.getFirstCharInParagraph(9));
        trace("lineIndexOfChar 0:" + p.getLineIndexOfChar(0) + " 3:" + p.getLineIndexOfChar(3) + " len:"
            + p.getLineIndexOfChar(p.length) + " -3:" + p.getLineIndexOfChar(-3));
        trace("line 0 [" + p.getLineText(0).substr(0, 2) + "+" + p.getLineText(0).length + "] offset=" + p.getLineOffset(0)
            + " length=" + p.getLineLength(0) + "; line 1 [" + p.getLineText(1) + "] offset=" + p.getLineOffset(1)
            + " length=" + p.getLineLength(1));
        attempt("getLineLength(-1)", function() p.getLineLength(-1));
        attempt("getLineText(numLines)", function() p.getLineText(p.numLines));
        attempt("getLineMetrics(numLines)", function() p.getLineMetrics(p.numLines));
        attempt("getLineOffset(-1)", function() p.getLineOffset(-1));
        trace("lineIndexAtPoint outside " + p.getLineIndexAtPoint(-50, -50) + " below last "
            + p.getLineIndexAtPoint(10, 90) + " charIndexAtPoint outside " + p.getCharIndexAtPoint(-50, -50));
        trace("charIndexAtPoint x=1 " + p.getCharIndexAtPoint(1, 3));
        trace("charBoundaries -1 " + show(p.getCharBoundaries(-1)) + " len " + show(p.getCharBoundaries(p.length)));

        var runs = new TextField();
        runs.text = "abcdef";
        var blue = new TextFormat();
        blue.color = 0x0000FF;
        runs.setTextFormat(blue, 2, 4);
        var rs = runs.getTextRuns();
        var out = [];
        for (r in rs)
            out.push(r.beginIndex + "-" + r.endIndex + ":" + r.textFormat.color);
        trace("textRuns " + out.join(" "));

        // The constant, record and placeholder classes.
        var a = new TextField();
        a.autoSize = TextFieldAutoSize.CENTER;
        trace("autoSize " + a.autoSize);
        attempt("align START", function() new TextFormat().align = flash.text.TextFormatAlign.START);
        trace("TextRenderer " + flash.text.TextRenderer.displayMode + " " + flash.text.TextRenderer.maxLevel);
        flash.text.TextRenderer.displayMode = cast "lcd";
        trace("TextRenderer after set " + flash.text.TextRenderer.displayMode);
        var lm = new flash.text.TextLineMetrics(1, 2, 3, 4, 5, 6);
        trace("TextLineMetrics " + lm.x + " " + lm.leading);
        var tr = new flash.text.TextRun(0, 3, null);
        trace("TextRun " + tr.beginIndex + " " + tr.endIndex + " " + show(tr.textFormat));
        attempt("new TextSnapshot", function() Type.createInstance(flash.text.TextSnapshot, []));
    }
}
