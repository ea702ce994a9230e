package flash.text {

[Native(instance="font_allocator")]
public class Font {
    public function Font() {
        super();
    }

    [Native]
    public static native function enumerateFonts(enumerateDeviceFonts:Boolean = false):Array;

    [Native]
    public static native function registerFont(font:Class):void;

    [Native]
    public native function get fontName():String;

    [Native]
    public native function get fontStyle():String;

    [Native]
    public native function get fontType():String;

    [Native]
    public native function hasGlyphs(str:String):Boolean;
}
}
