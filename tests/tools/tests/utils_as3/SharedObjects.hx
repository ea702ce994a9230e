// flash.net.SharedObject run twice over one storage folder: the second run
// reads what the first flushed, and what the first left unflushed reaches
// storage when its player ends. The storage keys' refusals answer null.
import flash.net.SharedObject;

class SharedObjects {
    static function main() {
        var so = SharedObject.getLocal("hiscore");
        var runs:Int = so.data.runs == null ? 0 : so.data.runs;
        trace("before " + runs + " " + so.data.atExit);
        so.data.runs = runs + 1;
        so.data.name = "Zo\u00eb";
        so.data.list = [1, 2.5, "three"];
        so.data.nested = {flag: true, nothing: null};
        trace("same object " + (SharedObject.getLocal("hiscore") == so) + ", size > 0 " + (so.size > 0));
        trace("flush " + so.flush());

        var refused = [for (name in ["a b", "a:b", "~x", "x#y", "x?y", "a\\b", ".hidden", "a/../b"])
            SharedObject.getLocal(name) == null];
        trace("refused " + refused.join(" "));
        trace("non-ASCII name " + (SharedObject.getLocal("\u540d\u524d") != null));
        trace("empty local path " + (SharedObject.getLocal("x", "") == null));
        trace("local path not a prefix " + (SharedObject.getLocal("x", "/nowhere") == null));
        trace("secure outside https " + (SharedObject.getLocal("x", null, true) == null));

        var empty = SharedObject.getLocal("empty");
        trace("empty " + empty.flush() + " " + empty.size);
        var cleared = SharedObject.getLocal("cleared");
        cleared.data.v = 1;
        cleared.flush();
        var old = cleared.data;
        cleared.clear();
        trace("cleared " + (cleared.data != old) + " " + cleared.data.v + " " + cleared.size);
        cleared.setProperty("w", 7);
        trace("setProperty " + cleared.data.w);
        trace("objectEncoding " + so.objectEncoding);
        try {
            Type.createInstance(SharedObject, []);
            trace("constructed");
        } catch (e:flash.errors.Error) {
            trace("new " + e.errorID);
        }
        // Written by the player's flush when it ends.
        so.data.atExit = "kept";
    }
}
