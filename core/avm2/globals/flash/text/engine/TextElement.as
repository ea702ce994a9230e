package flash.text.engine {

import flash.events.EventDispatcher;

public final class TextElement extends ContentElement {
    public function TextElement(text:String = null, elementFormat:ElementFormat = null,
                                eventMirror:EventDispatcher = null, textRotation:String = "rotate0") {
        super(elementFormat, eventMirror, textRotation);
        this.init();
        this.text = text;
    }

    [Native]
    private native function init():void;

    [Native]
    public native function set text(value:String):void;

    public function replaceText(beginIndex:int, endIndex:int, newText:String):void {
        var t:String = this.text;
        if (t == null) {
            t = "";
        }
        if (beginIndex < 0 || endIndex < 0 || beginIndex > t.length || endIndex > t.length) {
            throw new RangeError("Error #2006: The supplied index is out of bounds.", 2006);
        }
        this.text = t.slice(0, beginIndex) + newText + t.slice(endIndex, t.length);
    }
}
}
