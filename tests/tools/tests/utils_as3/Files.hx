// flash.net.FileReference and FileReferenceList with their dialogs answered by
// vindle-run's --pick (a text file the test writes) and --save-as (a path the
// test reads back): the errors before a file is chosen, a malformed filter
// list, the chosen file's facts, load's events, save's bytes and events, and
// the list's single file.
import flash.events.Event;
import flash.events.ProgressEvent;
import flash.net.FileFilter;
import flash.net.FileReference;
import flash.net.FileReferenceList;
import flash.utils.ByteArray;

class Files {
    static function attempt(what:String, f:Void->Dynamic) {
        try {
            trace(what + " " + f());
        } catch (e:flash.errors.Error) {
            trace(what + " error " + e.errorID + " " + e.message);
        }
    }

    static function main() {
        var f = new FileReference();
        attempt("name", function() return f.name);
        attempt("extension", function() return (f : Dynamic).extension);
        attempt("load", function() {
            f.load();
            return "";
        });
        attempt("data", function() return f.data);
        attempt("empty extension", function() return f.browse([new FileFilter("Text", "")]));
        var strings:Array<Dynamic> = ["*.txt"];
        attempt("not a filter", function() return f.browse(cast strings));
        attempt("save null", function() {
            f.save(null);
            return "";
        });
        var list = new FileReferenceList();
        trace("list " + list.fileList);
        var phase = 0;
        for (type in [Event.OPEN, Event.COMPLETE, Event.CANCEL])
            f.addEventListener(type, function(e:Event) trace("event " + e.type));
        f.addEventListener(ProgressEvent.PROGRESS, function(e:ProgressEvent) trace("event progress " + e.bytesLoaded + " " + e.bytesTotal));
        f.addEventListener(Event.SELECT, function(_) {
            trace("select " + f.name + " " + f.size + " " + f.type + " " + (f : Dynamic).extension + " " + (f.creationDate != null)
                + " " + Std.isOfType(f.modificationDate, Date) + " " + f.creator + " " + f.data);
            if (phase == 0) {
                phase = 1;
                f.load();
                var d:ByteArray = f.data;
                trace("loaded " + d.length + " " + d.position + " [" + d.readUTFBytes(d.length) + "] " + (f.data != d) + " " + f.data.length);
                f.save("saved \u00e9", null);
                trace("saving");
            } else {
                list.addEventListener(Event.SELECT, function(_) trace("list select " + list.fileList.length + " " + list.fileList[0].name));
                trace("list browse " + list.browse() + " " + list.fileList.length);
            }
        });
        trace("browse " + f.browse([new FileFilter("Text files", "*.txt;*.text", "TEXT"), new FileFilter("All", "*")]));
    }
}
