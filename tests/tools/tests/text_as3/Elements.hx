// The text engine's content elements: texts of elements and groups, the
// replacement of a group's children with its refusals (the group itself or a
// group holding it, a range turned around), splitting and replacing text.
import flash.text.engine.ContentElement;
import flash.text.engine.ElementFormat;
import flash.text.engine.GraphicElement;
import flash.text.engine.GroupElement;
import flash.text.engine.TextElement;

class Elements {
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

    static function vec(items:Array<ContentElement>):flash.Vector<ContentElement> {
        var v = new flash.Vector<ContentElement>();
        for (i in items)
            v.push(i);
        return v;
    }

    static function texts(g:GroupElement):String {
        return [for (i in 0...g.elementCount) show(g.getElementAt(i).text)].join("|");
    }

    static function main() {
        trace("text abc=" + new TextElement("abc").text + " none=" + show(new TextElement().text) + " raw="
            + show(new TextElement().rawText));
        trace("group " + new GroupElement(vec([new TextElement("ab"), new TextElement("cd")])).text + " empty+null="
            + show(new GroupElement(vec([new TextElement(""), new TextElement()])).text) + " empty group="
            + show(new GroupElement().text));
        var gr = new GraphicElement(null, 40, 50);
        trace("graphic text=[" + gr.text + "] width=" + gr.elementWidth + " graphic=" + show(gr.graphic));
        attempt("new ContentElement", function() new ContentElement());

        var g = new GroupElement(vec([new TextElement("a"), new TextElement("b"), new TextElement("c")]));
        trace("replace (0,0,null) " + show(g.replaceElements(0, 0, null)) + " (10,10,null) "
            + show(g.replaceElements(10, 10, null)));
        attempt("replace (1,4,null)", function() g.replaceElements(1, 4, null));
        attempt("replace (2,1,null)", function() g.replaceElements(2, 1, null));
        attempt("replace (-1,1,null)", function() g.replaceElements(-1, 1, null));
        attempt("replace with itself", function() g.replaceElements(0, 0, vec([g])));
        var inner = new GroupElement(vec([new TextElement("x")]));
        g.replaceElements(3, 3, vec([inner]));
        trace("nested " + g.text + " count=" + g.elementCount);
        attempt("group into its descendant", function() inner.replaceElements(0, 0, vec([g])));
        attempt("setElements with an ancestor", function() inner.setElements(vec([new TextElement("y"), g])));
        trace("after refusals " + g.text + " inner=" + inner.text);
        var removed = g.replaceElements(1, 3, null);
        trace("removed " + removed.length + " " + removed[0].text + removed[1].text + " left " + texts(g));
        attempt("getElementAt(-1)", function() g.getElementAt(-1));
        attempt("getElementAt(count)", function() g.getElementAt(g.elementCount));
        trace("getElementIndex inner=" + g.getElementIndex(inner) + " stranger=" + g.getElementIndex(new TextElement()));

        var h = new GroupElement(vec([new TextElement("hello", new ElementFormat())]));
        var made = h.splitTextElement(0, 2);
        trace("split " + texts(h) + " made=" + made.text + " format=" + show(made.elementFormat));
        attempt("split (0,5)", function() h.splitTextElement(0, 5));
        attempt("split a group", function() new GroupElement(vec([new GroupElement()])).splitTextElement(0, 0));
        var r = new TextElement("hello");
        r.replaceText(1, 3, "XY");
        trace("replaceText " + r.text);
        attempt("replaceText out of range", function() r.replaceText(0, 9, "z"));
        var rot = new TextElement("a", null, null, cast "rotate90");
        trace("rotation " + rot.textRotation + " mirror=" + show(rot.eventMirror));
        attempt("textRotation auto", function() (rot : Dynamic).textRotation = "auto");
        rot.textRotation = cast "rotate180";
        trace("rotation set " + rot.textRotation);

        // Groups nest 256 levels deep at most: the next level is refused.
        var deep:ContentElement = new TextElement("z");
        var levels = 0;
        try {
            for (i in 0...300) {
                deep = new GroupElement(vec([deep]));
                levels++;
            }
        } catch (e:Dynamic) {
            trace("nesting refused after " + levels + " levels: " + Std.string(e));
        }
        trace("deepest text " + deep.text);
    }
}
