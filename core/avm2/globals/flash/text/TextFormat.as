package flash.text {

[Native(instance="textformat_allocator")]
public class TextFormat {
    public function TextFormat(font:String = null, size:Object = null, color:Object = null, bold:Object = null,
                               italic:Object = null, underline:Object = null, url:String = null, target:String = null,
                               align:String = null, leftMargin:Object = null, rightMargin:Object = null,
                               indent:Object = null, leading:Object = null) {
        super();
        if (font != null) {
            this.font = font;
        }
        if (size != null) {
            this.size = size;
        }
        if (color != null) {
            this.color = color;
        }
        if (bold != null) {
            this.bold = bold;
        }
        if (italic != null) {
            this.italic = italic;
        }
        if (underline != null) {
            this.underline = underline;
        }
        if (url != null) {
            this.url = url;
        }
        if (target != null) {
            this.target = target;
        }
        if (align != null) {
            this.align = align;
        }
        if (leftMargin != null) {
            this.leftMargin = leftMargin;
        }
        if (rightMargin != null) {
            this.rightMargin = rightMargin;
        }
        if (indent != null) {
            this.indent = indent;
        }
        if (leading != null) {
            this.leading = leading;
        }
    }

    [Native]
    public native function get align():String;
    [Native]
    public native function set align(value:String):void;
    [Native]
    public native function get blockIndent():Object;
    [Native]
    public native function set blockIndent(value:Object):void;
    [Native]
    public native function get bold():Object;
    [Native]
    public native function set bold(value:Object):void;
    [Native]
    public native function get bullet():Object;
    [Native]
    public native function set bullet(value:Object):void;
    [Native]
    public native function get color():Object;
    [Native]
    public native function set color(value:Object):void;
    [Native]
    public native function get display():String;
    [Native]
    public native function set display(value:String):void;
    [Native]
    public native function get font():String;
    [Native]
    public native function set font(value:String):void;
    [Native]
    public native function get indent():Object;
    [Native]
    public native function set indent(value:Object):void;
    [Native]
    public native function get italic():Object;
    [Native]
    public native function set italic(value:Object):void;
    [Native]
    public native function get kerning():Object;
    [Native]
    public native function set kerning(value:Object):void;
    [Native]
    public native function get leading():Object;
    [Native]
    public native function set leading(value:Object):void;
    [Native]
    public native function get leftMargin():Object;
    [Native]
    public native function set leftMargin(value:Object):void;
    [Native]
    public native function get letterSpacing():Object;
    [Native]
    public native function set letterSpacing(value:Object):void;
    [Native]
    public native function get rightMargin():Object;
    [Native]
    public native function set rightMargin(value:Object):void;
    [Native]
    public native function get size():Object;
    [Native]
    public native function set size(value:Object):void;
    [Native]
    public native function get tabStops():Array;
    [Native]
    public native function set tabStops(value:Array):void;
    [Native]
    public native function get target():String;
    [Native]
    public native function set target(value:String):void;
    [Native]
    public native function get underline():Object;
    [Native]
    public native function set underline(value:Object):void;
    [Native]
    public native function get url():String;
    [Native]
    public native function set url(value:String):void;
}
}
