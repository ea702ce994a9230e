package flash.text.engine {

import flash.events.EventDispatcher;

public final class GroupElement extends ContentElement {
    public function GroupElement(elements:Vector.<ContentElement> = null, elementFormat:ElementFormat = null,
                                 eventMirror:EventDispatcher = null, textRotation:String = "rotate0") {
        super(elementFormat, eventMirror, textRotation);
        this.init();
        this.setElements(elements);
    }

    [Native]
    private native function init():void;

    [Native]
    public native function get elementCount():int;

    [Native]
    public native function getElementAt(index:int):ContentElement;

    public function getElementIndex(element:ContentElement):int {
        for (var i:int = 0; i < this.elementCount; i++) {
            if (this.getElementAt(i) == element) {
                return i;
            }
        }
        return -1;
    }

    [Native]
    public native function setElements(value:Vector.<ContentElement>):void;

    [Native]
    public native function replaceElements(beginIndex:int, endIndex:int,
                                           newElements:Vector.<ContentElement>):Vector.<ContentElement>;

    public function splitTextElement(elementIndex:int, splitIndex:int):TextElement {
        var element:TextElement = this.getElementAt(elementIndex) as TextElement;
        if (element == null) {
            throw new ArgumentError("Error #2004: One of the parameters is invalid.", 2004);
        }
        var t:String = element.text;
        if (splitIndex < 0 || splitIndex >= t.length) {
            throw new RangeError("Error #2006: The supplied index is out of bounds.", 2006);
        }
        element.text = t.slice(0, splitIndex);
        var made:TextElement = new TextElement(t.slice(splitIndex));
        var inserted:Vector.<ContentElement> = new Vector.<ContentElement>();
        inserted.push(made);
        this.replaceElements(elementIndex + 1, elementIndex + 1, inserted);
        return made;
    }
}
}
