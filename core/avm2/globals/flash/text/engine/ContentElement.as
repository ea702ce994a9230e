package flash.text.engine {

import flash.events.EventDispatcher;

[Native(instance="content_element_allocator")]
public class ContentElement {
    public static const GRAPHIC_ELEMENT:uint = 65007;

    public var userData:*;

    public function ContentElement(elementFormat:ElementFormat = null, eventMirror:EventDispatcher = null,
                                   textRotation:String = "rotate0") {
        super();
        if (Object(this).constructor === ContentElement) {
            throw new ArgumentError("Error #2012: ContentElement class cannot be instantiated.", 2012);
        }
        this.elementFormat = elementFormat;
    }

    [Native]
    public native function get text():String;
    [Native]
    public native function get rawText():String;
    [Native]
    public native function get textBlock():TextBlock;
    [Native]
    public native function get textBlockBeginIndex():int;
    [Native]
    public native function get groupElement():GroupElement;
    [Native]
    public native function get elementFormat():ElementFormat;
    [Native]
    public native function set elementFormat(value:ElementFormat):void;
    [Native]
    public native function get eventMirror():EventDispatcher;
    [Native]
    public native function set eventMirror(value:EventDispatcher):void;
    [Native]
    public native function get textRotation():String;
    [Native]
    public native function set textRotation(value:String):void;
}
}
