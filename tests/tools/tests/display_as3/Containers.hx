// DisplayObjectContainer's child list changed by script: adds, moves inside
// the list, reparenting, swaps, name lookup, containment, index reads and the
// index ranges of removeChildren. Each line shows the children's names in
// index order after the step.
import flash.display.DisplayObjectContainer;
import flash.display.Sprite;

class Containers {
    static function out(s:String) {
        flash.Lib.trace(s);
    }

    static function names(c:DisplayObjectContainer):String {
        var t = "[";
        for (i in 0...c.numChildren) t += (i > 0 ? " " : "") + c.getChildAt(i).name;
        return t + "]";
    }

    static function named(n:String):Sprite {
        var s = new Sprite();
        s.name = n;
        return s;
    }

    static function fill(c:Sprite, count:Int) {
        c.removeChildren();
        for (i in 0...count) c.addChild(named("c" + i));
    }

    static function main() {
        var p = new Sprite();
        var a = named("a");
        var b = named("b");
        var c = named("c");
        out("addChild returns the child " + (p.addChild(a) == a));
        p.addChild(b);
        p.addChild(c);
        out("add a b c " + names(p));
        p.addChild(a);
        out("addChild(a) again moves it on top " + names(p));
        p.addChildAt(a, 0);
        out("addChildAt(a, 0) " + names(p));
        p.addChildAt(c, 3);
        out("addChildAt(c, numChildren) " + names(p));
        p.setChildIndex(a, 2);
        out("setChildIndex(a, 2) " + names(p));
        p.setChildIndex(a, 0);
        out("setChildIndex(a, 0) " + names(p));
        p.swapChildren(a, c);
        out("swapChildren(a, c) " + names(p));
        p.swapChildrenAt(0, 1);
        out("swapChildrenAt(0, 1) " + names(p));
        p.swapChildrenAt(1, 1);
        out("swapChildrenAt(1, 1) " + names(p));
        out("getChildIndex a " + p.getChildIndex(a) + " b " + p.getChildIndex(b) + " c " + p.getChildIndex(c));

        var twin = named("b");
        p.addChild(twin);
        out("getChildByName(b) is the lower b " + (p.getChildByName("b") == b) + ", missing "
            + (p.getChildByName("zz") == null));
        var nul = named("null");
        p.addChild(nul);
        out("getChildByName(null) finds the child named null " + (p.getChildByName(null) == nul));

        var q = named("q");
        q.addChild(b);
        out("reparent b: p " + names(p) + " q " + names(q) + " parent " + (b.parent == q));
        p.addChild(q);
        out("contains: self " + p.contains(p) + " grandchild " + p.contains(b) + " other " + q.contains(a)
            + " parent " + b.contains(q));

        p.removeChild(twin);
        out("removeChild returns the child " + (p.removeChild(nul) == nul) + " " + names(p) + " parent "
            + (nul.parent == null));
        out("removeChildAt(0) removes " + p.removeChildAt(0).name + " " + names(p));

        fill(p, 5);
        p.removeChildren(1, 3);
        out("removeChildren(1, 3) " + names(p));
        fill(p, 5);
        p.removeChildren(2);
        out("removeChildren(2) " + names(p));
        fill(p, 5);
        p.removeChildren(-3);
        out("removeChildren(-3) " + names(p));
        fill(p, 5);
        p.removeChildren(7);
        out("removeChildren(7) " + names(p));
        fill(p, 5);
        p.removeChildren(4, 4);
        out("removeChildren(4, 4) " + names(p));
        fill(p, 5);
        p.removeChildren();
        out("removeChildren() " + names(p) + " numChildren " + p.numChildren);

        // A chain of 200 nested sprites is within the display tree's depth bound.
        var top = new Sprite();
        var cur = top;
        for (i in 0...200) {
            var next = new Sprite();
            cur.addChild(next);
            cur = next;
        }
        out("nested 200 deep: innermost inside top " + top.contains(cur));
        (untyped p).stopAllMovieClips();
        out("stopAllMovieClips done");
    }
}
