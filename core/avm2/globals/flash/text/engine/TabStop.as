package flash.text.engine {

[Native(instance="tab_stop_allocator")]
public final class TabStop {
    public function TabStop(alignment:String = "start", position:Number = 0, decimalAlignmentToken:String = "") {
        super();
        this.alignment = alignment;
        this.position = position;
        this.decimalAlignmentToken = decimalAlignmentToken;
    }

    [Native]
    public native function get alignment():String;
    [Native]
    public native function set alignment(value:String):void;
    [Native]
    public native function get decimalAlignmentToken():String;
    [Native]
    public native function set decimalAlignmentToken(value:String):void;
    [Native]
    public native function get position():Number;
    [Native]
    public native function set position(value:Number):void;
}
}
