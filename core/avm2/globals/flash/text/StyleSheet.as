package flash.text {

import flash.events.EventDispatcher;

[Native(instance="globals::flash::text::style_sheet::style_sheet_allocator")]
public dynamic class StyleSheet extends EventDispatcher {
    // Selector name (lower case) -> the style's CSS properties as written.
    private var _styles:Object = {};

    public function StyleSheet() {
        super();
    }

    public function get styleNames():Array {
        var names:Array = [];
        for (var key:String in this._styles) {
            names.push(key);
        }
        return names;
    }

    public function clear():void {
        this._styles = {};
        this.clearInternal();
    }

    public function getStyle(styleName:String):Object {
        return this._createShallowCopy(this._styles[styleName.toLowerCase()]);
    }

    public function setStyle(styleName:String, styleObject:Object):void {
        var name:String = styleName.toLowerCase();
        this._styles[name] = this._createShallowCopy(styleObject);
        this.setStyleInternal(name, this.transform(this._createShallowCopy(styleObject)));
    }

    public function parseCSS(CSSText:String):void {
        var parsed:Array = this.innerParseCss(CSSText);
        for (var i:int = 0; i + 1 < parsed.length; i += 2) {
            this.setStyle(parsed[i], parsed[i + 1]);
        }
    }

    public function transform(formatObject:Object):TextFormat {
        if (!formatObject) {
            return null;
        }
        var format:TextFormat = new TextFormat();
        if (formatObject.color) {
            format.color = this.innerParseColor(formatObject.color);
        }
        if (formatObject.display) {
            format.display = formatObject.display;
        }
        if (formatObject.fontFamily) {
            format.font = this.innerParseFontFamily(formatObject.fontFamily);
        }
        if (formatObject.fontSize) {
            var size:Number = parseInt(formatObject.fontSize);
            if (size > 0) {
                format.size = size;
            }
        }
        if (formatObject.fontStyle == "italic") {
            format.italic = true;
        } else if (formatObject.fontStyle == "normal") {
            format.italic = false;
        }
        if (formatObject.fontWeight == "bold") {
            format.bold = true;
        } else if (formatObject.fontWeight == "normal") {
            format.bold = false;
        }
        if (formatObject.kerning == "true") {
            format.kerning = true;
        } else if (formatObject.kerning == "false") {
            format.kerning = false;
        } else {
            format.kerning = parseInt(formatObject.kerning);
        }
        if (formatObject.leading) {
            format.leading = parseInt(formatObject.leading);
        }
        if (formatObject.letterSpacing) {
            format.letterSpacing = parseFloat(formatObject.letterSpacing);
        }
        if (formatObject.marginLeft) {
            format.leftMargin = parseFloat(formatObject.marginLeft);
        }
        if (formatObject.marginRight) {
            format.rightMargin = parseFloat(formatObject.marginRight);
        }
        if (formatObject.textAlign) {
            format.align = formatObject.textAlign;
        }
        if (formatObject.textDecoration == "underline") {
            format.underline = true;
        } else if (formatObject.textDecoration == "none") {
            format.underline = false;
        }
        if (formatObject.textIndent) {
            format.indent = parseInt(formatObject.textIndent);
        }
        return format;
    }

    private function _createShallowCopy(value:*):Object {
        var copy:Object = {};
        for (var key:String in value) {
            copy[key] = value[key];
        }
        return copy;
    }

    [Native]
    private native function innerParseCss(css:String):Array;
    [Native]
    private native function innerParseColor(color:String):Number;
    [Native]
    private native function innerParseFontFamily(fontFamily:String):String;
    [Native]
    private native function setStyleInternal(selector:String, format:TextFormat):void;
    [Native]
    private native function clearInternal():void;
}
}
