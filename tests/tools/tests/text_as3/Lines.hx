// Lines of the text engine: chains made by createTextLine over LF, CR LF and
// U+2028/U+2029 breaks, the creation results, the refused arguments, a
// content change invalidating the chain, releaseLines in both orders,
// recreateTextLine taking a line out of its former chain, the validity
// transition table and the line's small queries.
import flash.text.engine.ContentElement;
import flash.text.engine.ElementFormat;
import flash.text.engine.FontDescription;
import flash.text.engine.GroupElement;
import flash.text.engine.TextBlock;
import flash.text.engine.TextElement;
import flash.text.engine.TextLine;

class Lines {
    static var format = new ElementFormat(new FontDescription("_sans"), 12);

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

    static function block(text:String):TextBlock {
        return new TextBlock(new TextElement(text, format));
    }

    // Each line of the chain as begin:length, checking the back links on the way.
    static function chain(b:TextBlock):String {
        var out = [];
        var previous:TextLine = null;
        var line = b.firstLine;
        while (line != null) {
            var mark = line.previousLine == previous ? "" : "!";
            out.push(mark + line.textBlockBeginIndex + ":" + line.rawTextLength);
            previous = line;
            line = line.nextLine;
        }
        return "[" + out.join(" ") + "]";
    }

    static function all(b:TextBlock):Array<TextLine> {
        var lines = [];
        var l = b.createTextLine();
        while (l != null) {
            lines.push(l);
            l = b.createTextLine(l);
        }
        return lines;
    }

    static function main() {
        var b = block("Hello\nWorld");
        var l1 = b.createTextLine();
        trace("first len=" + l1.rawTextLength + " begin=" + l1.textBlockBeginIndex + " validity=" + l1.validity
            + " width=" + l1.specifiedWidth + " block=" + (l1.textBlock == b) + " result=" + b.textLineCreationResult);
        var l2 = b.createTextLine(l1, 200);
        trace("second len=" + l2.rawTextLength + " begin=" + l2.textBlockBeginIndex + " width=" + l2.specifiedWidth);
        trace("third " + show(b.createTextLine(l2)) + " result=" + b.textLineCreationResult);
        trace("chain " + chain(b) + " first=" + (b.firstLine == l1) + " last=" + (b.lastLine == l2) + " next="
            + (l1.nextLine == l2) + " previous=" + (l2.previousLine == l1));

        for (text in ["a\r\nb", "a\rb\n\nc", "a\u2028b\u2029c", "no break", "end\n"]) {
            var t = block(text);
            all(t);
            var label = text;
            for (pair in [["\r", "CR"], ["\n", "LF"], ["\u2028", "LS"], ["\u2029", "PS"]])
                label = StringTools.replace(label, pair[0], pair[1]);
            trace("breaks " + label + " " + chain(t));
        }
        var empty = block("");
        trace("empty text " + show(empty.createTextLine()) + " result=" + empty.textLineCreationResult);

        var bare = new TextBlock(new TextElement("x"));
        trace("no format " + show(bare.createTextLine()) + " result=" + show(bare.textLineCreationResult));
        var v = new flash.Vector<ContentElement>();
        v.push(new TextElement(null));
        v.push(new TextElement("ab", format));
        var g = new TextBlock(new GroupElement(v));
        trace("null text without format " + chain(g) + " line=" + g.createTextLine().rawTextLength);
        // Breaks that run across elements (CR in one, LF in the next) and a
        // 16-bit element; every line takes the format of the first run that is
        // not empty, as the same text in one element of that format does.
        var big = new ElementFormat(new FontDescription("_sans"), 30);
        var parts = new flash.Vector<ContentElement>();
        parts.push(new TextElement("", big));
        parts.push(new TextElement("a\r", format));
        parts.push(new TextElement("\nb\u2028", big));
        parts.push(new TextElement("c", format));
        var across = new TextBlock(new GroupElement(parts));
        var acrossLines = all(across);
        var oneElement = all(block("a\r\nb\u2028c"));
        trace("breaks across elements " + chain(across) + " sized as the first run "
            + [for (i in 0...acrossLines.length) acrossLines[i].height == oneElement[i].height].join(","));

        var other = block("other");
        var foreign = other.createTextLine();
        attempt("previous of another block", function() b.createTextLine(foreign));
        var nan = block("n").createTextLine(null, Math.NaN);
        trace("NaN width " + nan.specifiedWidth);

        b.content = b.content;
        trace("same content again " + l1.validity + " " + l2.validity + " chain " + chain(b));
        attempt("previous invalid", function() b.createTextLine(l1));

        var r = block("a\nb\nc");
        var rl = all(r);
        r.releaseLines(rl[1], rl[0]);
        trace("released 2..1 " + chain(r) + " first=" + (r.firstLine == rl[2]) + " " + rl[0].validity + " "
            + rl[1].validity + " " + rl[2].validity + " block=" + show(rl[0].textBlock) + " links="
            + show(rl[0].nextLine) + " " + show(rl[1].previousLine));
        attempt("release again", function() r.releaseLines(rl[0], rl[0]));
        attempt("release a foreign line", function() r.releaseLines(rl[2], foreign));
        attempt("release null first", function() r.releaseLines(null, rl[2]));
        attempt("release null last", function() r.releaseLines(rl[2], null));
        var f = block("a\nb");
        var fl = all(f);
        f.releaseLines(fl[0], fl[0]);
        trace("released first " + chain(f) + " first=" + (f.firstLine == fl[1]) + " " + fl[1].validity);
        var m = block("a\nb\nc\nd");
        var ml = all(m);
        m.releaseLines(ml[1], ml[2]);
        trace("released middle " + chain(m) + " " + (ml[0].nextLine == ml[3]) + " " + (ml[3].previousLine == ml[0])
            + " " + ml[0].validity + " " + ml[1].validity + " " + ml[2].validity + " " + ml[3].validity);

        var c = block("ab\ncd");
        var cl = all(c);
        cl[1].userData = "kept?";
        var again = c.recreateTextLine(cl[1]);
        trace("recreated same=" + (again == cl[1]) + " begin=" + again.textBlockBeginIndex + " len="
            + again.rawTextLength + " validity=" + again.validity + " userData=" + show(again.userData) + " chain "
            + chain(c) + " old first next=" + show(cl[0].nextLine));
        attempt("recreate with itself as previous", function() c.recreateTextLine(cl[1], cl[1]));
        attempt("recreate null", function() c.recreateTextLine(null));
        var moved = block("xyz").createTextLine();
        var d = block("p\nq");
        var dl = all(d);
        d.recreateTextLine(moved, dl[0]);
        trace("recreated from another block " + chain(d) + " " + (moved.textBlock == d) + " begin="
            + moved.textBlockBeginIndex);

        // A first line replaced by a second createTextLine(null) keeps its link to
        // the block; once the block has no lines left, reusing it is still safe.
        var e = block("st");
        var stale = e.createTextLine();
        var fresh = e.createTextLine();
        e.releaseLines(fresh, fresh);
        trace("block emptied " + chain(e) + " stale still says its block " + (stale.textBlock == e));
        var reused = e.recreateTextLine(stale);
        trace("stale line reused " + (reused == stale) + " " + chain(e));

        // The validity table: each row starts from a fresh line brought to its state.
        var states = ["valid", "invalid", "static", "myState"];
        for (from in states) {
            var row = [];
            for (to in ["valid", "invalid", "static", "possiblyInvalid", "otherState", from]) {
                var line = block("v").createTextLine();
                if (from != "valid") line.validity = from;
                try {
                    line.validity = to;
                    row.push(to + ":" + line.validity);
                } catch (e:Dynamic) {
                    row.push(to + ":" + Std.string(e).split(":")[0] + "@" + line.validity);
                }
            }
            trace("validity " + from + " -> " + row.join(" "));
        }
        var s = block("s\nt");
        var sl = all(s);
        sl[0].validity = "invalid";
        sl[0].validity = "static";
        trace("static block=" + show(sl[0].textBlock) + " still first=" + (s.firstLine == sl[0]));
        attempt("validity null", function() sl[1].validity = null);

        var tabs = block("a\tb").createTextLine();
        trace("tabs " + tabs.hasTabs + " " + tabs.getAtomIndexAtCharIndex(tabs.textBlockBeginIndex + 1) + " "
            + tabs.getAtomIndexAtCharIndex(tabs.textBlockBeginIndex + tabs.rawTextLength) + " "
            + tabs.getAtomIndexAtCharIndex(-1) + " plain " + l2.hasTabs);
        trace("placeholders atoms=" + tabs.atomCount + " unjustified=" + tabs.unjustifiedTextWidth + " bounds="
            + tabs.getAtomBounds(0) + " rotation=" + tabs.getAtomTextRotation(0) + " center=" + tabs.getAtomCenter(0));
        try {
            tabs.tabIndex = 3;
            trace("tabIndex = 3 ok");
        } catch (e:flash.errors.IllegalOperationError) {
            trace("tabIndex = 3 threw IllegalOperationError " + e.errorID);
        }
        trace("tabIndex reads " + tabs.tabIndex);
        try {
            Type.createInstance(TextLine, []);
            trace("new TextLine ok");
        } catch (e:flash.errors.ArgumentError) {
            trace("new TextLine threw ArgumentError " + e.errorID);
        }
        trace("children " + l1.numChildren + " name " + (l1.name.indexOf("instance") == 0));
    }
}
