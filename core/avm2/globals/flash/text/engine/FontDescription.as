package flash.text.engine {

import __vindle__.stub_method;

[Native(instance="font_description_allocator")]
public final class FontDescription {
    public function FontDescription(fontName:String = "_serif", fontWeight:String = "normal",
                                    fontPosture:String = "normal", fontLookup:String = "device",
                                    renderingMode:String = "cff", cffHinting:String = "horizontalStem") {
        super();
        this.fontName = fontName;
        this.fontWeight = fontWeight;
        this.fontPosture = fontPosture;
        this.fontLookup = fontLookup;
        this.renderingMode = renderingMode;
        this.cffHinting = cffHinting;
    }

    public static function isFontCompatible(fontName:String, fontWeight:String, fontPosture:String):Boolean {
        stub_method("flash.text.engine.FontDescription", "isFontCompatible");
        return false;
    }

    [Native]
    public native function get cffHinting():String;
    [Native]
    public native function set cffHinting(value:String):void;
    [Native]
    public native function get fontLookup():String;
    [Native]
    public native function set fontLookup(value:String):void;
    [Native]
    public native function get fontName():String;
    [Native]
    public native function set fontName(value:String):void;
    [Native]
    public native function get fontPosture():String;
    [Native]
    public native function set fontPosture(value:String):void;
    [Native]
    public native function get fontWeight():String;
    [Native]
    public native function set fontWeight(value:String):void;
    [Native]
    public native function get renderingMode():String;
    [Native]
    public native function set renderingMode(value:String):void;
    [Native]
    public native function get locked():Boolean;
    [Native]
    public native function set locked(value:Boolean):void;
    public function clone():FontDescription {
        return new FontDescription(this.fontName, this.fontWeight, this.fontPosture, this.fontLookup,
                                   this.renderingMode, this.cffHinting);
    }
}
}
