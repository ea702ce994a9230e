package flash.text {

import flash.display.InteractiveObject;
import flash.display.DisplayObject;
import flash.geom.Rectangle;
import __vindle__.stub_getter;
import __vindle__.stub_method;
import __vindle__.stub_setter;

[Native(instance="globals::flash::text::text_field::text_field_allocator")]
public class TextField extends InteractiveObject {
    private var _useRichTextClipboard:Boolean = false;

    public function TextField() {
        super();
    }

    public function get useRichTextClipboard():Boolean {
        return this._useRichTextClipboard;
    }

    public function set useRichTextClipboard(value:Boolean):void {
        stub_setter("flash.text.TextField", "useRichTextClipboard");
        this._useRichTextClipboard = value;
    }

    public function get textInteractionMode():String {
        stub_getter("flash.text.TextField", "textInteractionMode");
        return "normal";
    }

    public static function isFontCompatible(fontName:String, fontStyle:String):Boolean {
        stub_method("flash.text.TextField", "isFontCompatible");
        return true;
    }

    public function insertXMLText(beginIndex:int, endIndex:int, richText:String, pasting:Boolean = false):void {
        stub_method("flash.text.TextField", "insertXMLText");
    }

    public function getImageReference(id:String):DisplayObject {
        stub_method("flash.text.TextField", "getImageReference");
        return null;
    }

    [Native]
    public native function get selectedText():String;
    [Native]
    override public native function set width(value:Number):void;
    [Native]
    override public native function set height(value:Number):void;

    [Native]
    public native function get alwaysShowSelection():Boolean;
    [Native]
    public native function set alwaysShowSelection(value:Boolean):void;
    [Native]
    public native function get background():Boolean;
    [Native]
    public native function set background(value:Boolean):void;
    [Native]
    public native function get border():Boolean;
    [Native]
    public native function set border(value:Boolean):void;
    [Native]
    public native function get condenseWhite():Boolean;
    [Native]
    public native function set condenseWhite(value:Boolean):void;
    [Native]
    public native function get displayAsPassword():Boolean;
    [Native]
    public native function set displayAsPassword(value:Boolean):void;
    [Native]
    public native function get embedFonts():Boolean;
    [Native]
    public native function set embedFonts(value:Boolean):void;
    [Native]
    public native function get multiline():Boolean;
    [Native]
    public native function set multiline(value:Boolean):void;
    [Native]
    public native function get selectable():Boolean;
    [Native]
    public native function set selectable(value:Boolean):void;
    [Native]
    public native function get wordWrap():Boolean;
    [Native]
    public native function set wordWrap(value:Boolean):void;
    [Native]
    public native function get autoSize():String;
    [Native]
    public native function set autoSize(value:String):void;
    [Native]
    public native function get backgroundColor():uint;
    [Native]
    public native function set backgroundColor(value:uint):void;
    [Native]
    public native function get borderColor():uint;
    [Native]
    public native function set borderColor(value:uint):void;
    [Native]
    public native function get bottomScrollV():int;
    [Native]
    public native function get defaultTextFormat():TextFormat;
    [Native]
    public native function set defaultTextFormat(value:TextFormat):void;
    [Native]
    public native function get htmlText():String;
    [Native]
    public native function set htmlText(value:String):void;
    [Native]
    public native function get length():int;
    [Native]
    public native function get maxChars():int;
    [Native]
    public native function set maxChars(value:int):void;
    [Native]
    public native function get maxScrollH():int;
    [Native]
    public native function get maxScrollV():int;
    [Native]
    public native function get mouseWheelEnabled():Boolean;
    [Native]
    public native function set mouseWheelEnabled(value:Boolean):void;
    [Native]
    public native function get restrict():String;
    [Native]
    public native function set restrict(value:String):void;
    [Native]
    public native function get scrollH():int;
    [Native]
    public native function set scrollH(value:int):void;
    [Native]
    public native function get scrollV():int;
    [Native]
    public native function set scrollV(value:int):void;
    [Native]
    public native function get styleSheet():StyleSheet;
    [Native]
    public native function set styleSheet(value:StyleSheet):void;
    [Native]
    public native function get text():String;
    [Native]
    public native function set text(value:String):void;
    [Native]
    public native function get textColor():uint;
    [Native]
    public native function set textColor(value:uint):void;
    [Native]
    public native function get textHeight():Number;
    [Native]
    public native function get textWidth():Number;
    [Native]
    public native function get type():String;
    [Native]
    public native function set type(value:String):void;
    [Native]
    public native function get antiAliasType():String;
    [Native]
    public native function set antiAliasType(value:String):void;
    [Native]
    public native function get gridFitType():String;
    [Native]
    public native function set gridFitType(value:String):void;
    [Native]
    public native function get thickness():Number;
    [Native]
    public native function set thickness(value:Number):void;
    [Native]
    public native function get sharpness():Number;
    [Native]
    public native function set sharpness(value:Number):void;
    [Native]
    public native function get caretIndex():int;
    [Native]
    public native function get numLines():int;
    [Native]
    public native function get selectionBeginIndex():int;
    [Native]
    public native function get selectionEndIndex():int;
    [Native]
    public native function appendText(newText:String):void;
    [Native]
    public native function replaceSelectedText(value:String):void;
    [Native]
    public native function replaceText(beginIndex:int, endIndex:int, newText:String):void;
    [Native]
    public native function getTextFormat(beginIndex:int = -1, endIndex:int = -1):TextFormat;
    [Native]
    public native function setTextFormat(format:TextFormat, beginIndex:int = -1, endIndex:int = -1):void;
    [Native]
    public native function setSelection(beginIndex:int, endIndex:int):void;
    [Native]
    public native function getLineMetrics(lineIndex:int):TextLineMetrics;
    [Native]
    public native function getLineText(lineIndex:int):String;
    [Native]
    public native function getLineOffset(lineIndex:int):int;
    [Native]
    public native function getLineLength(lineIndex:int):int;
    [Native]
    public native function getLineIndexOfChar(charIndex:int):int;
    [Native]
    public native function getLineIndexAtPoint(x:Number, y:Number):int;
    [Native]
    public native function getCharIndexAtPoint(x:Number, y:Number):int;
    [Native]
    public native function getCharBoundaries(charIndex:int):Rectangle;
    [Native]
    public native function getFirstCharInParagraph(charIndex:int):int;
    [Native]
    public native function getParagraphLength(charIndex:int):int;
    [Native]
    public native function getTextRuns(beginIndex:int = 0, endIndex:int = 2147483647):Array;
}
}
