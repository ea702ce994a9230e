// Several files chosen at once, offered as a list of one: browse asks for a
// single file through an inner FileReference, which becomes the list's only
// element once chosen.
package flash.net {

import __vindle__.stub_method;
import flash.events.Event;
import flash.events.EventDispatcher;

public class FileReferenceList extends EventDispatcher {
    private var _reference:FileReference;
    private var _fileList:Array = null;

    public function FileReferenceList() {
        super();
        var self:FileReferenceList = this;
        var reference:FileReference = new FileReference();
        this._reference = reference;
        reference.addEventListener("select", function(e:Event):void {
            self._fileList[0] = reference;
            self.dispatchEvent(new Event("select"));
        });
        reference.addEventListener("cancel", function(e:Event):void {
            self.dispatchEvent(new Event("cancel"));
        });
    }

    public function get fileList():Array {
        return this._fileList;
    }

    public function browse(typeFilter:Array = null):Boolean {
        stub_method("flash.net.FileReferenceList", "browse");
        this._fileList = [];
        return this._reference.browse(typeFilter);
    }
}

}
