package flash.text.engine {

import __vindle__.stub_getter;
import __vindle__.stub_method;
import flash.display.DisplayObject;
import flash.display.DisplayObjectContainer;
import flash.errors.IllegalOperationError;
import flash.geom.Rectangle;
import flash.ui.ContextMenu;

// One line a TextBlock made: what line creation recorded on it, what its text
// field measured, and its validity. Most atom and metric queries answer fixed
// values.
[Native(instance="abstract_class_allocator")]
public final class TextLine extends DisplayObjectContainer {
    public static const MAX_LINE_WIDTH:int = 1000000;

    public var userData:*;

    public function TextLine() {
        super();
    }

    [Native]
    public native function get rawTextLength():int;
    [Native]
    public native function get textBlockBeginIndex():int;
    [Native]
    public native function get specifiedWidth():Number;
    [Native]
    public native function get textBlock():TextBlock;
    [Native]
    public native function get ascent():Number;
    [Native]
    public native function get descent():Number;
    [Native]
    public native function get textWidth():Number;
    [Native]
    public native function get textHeight():Number;
    [Native]
    public native function get validity():String;
    [Native]
    public native function set validity(value:String):void;
    [Native]
    public native function get previousLine():TextLine;
    [Native]
    public native function get nextLine():TextLine;
    [Native]
    public native function get hasTabs():Boolean;

    public function get totalAscent():Number {
        stub_getter("flash.text.engine.TextLine", "totalAscent");
        return this.ascent;
    }

    public function get totalDescent():Number {
        stub_getter("flash.text.engine.TextLine", "totalDescent");
        return this.descent;
    }

    public function get unjustifiedTextWidth():Number {
        stub_getter("flash.text.engine.TextLine", "unjustifiedTextWidth");
        return this.specifiedWidth;
    }

    public function get hasGraphicElement():Boolean {
        stub_getter("flash.text.engine.TextLine", "hasGraphicElement");
        return false;
    }

    public function get atomCount():int {
        stub_getter("flash.text.engine.TextLine", "atomCount");
        return this.rawTextLength;
    }

    public function getBaselinePosition(baseline:String):Number {
        stub_method("flash.text.engine.TextLine", "getBaselinePosition");
        return 0;
    }

    public function getAtomIndexAtPoint(stageX:Number, stageY:Number):int {
        stub_method("flash.text.engine.TextLine", "getAtomIndexAtPoint");
        return -1;
    }

    public function getAtomIndexAtCharIndex(charIndex:int):int {
        stub_method("flash.text.engine.TextLine", "getAtomIndexAtCharIndex");
        var index:int = charIndex - this.textBlockBeginIndex;
        if (index < 0 || index >= this.rawTextLength) {
            return -1;
        }
        return index;
    }

    public function getAtomBidiLevel(atomIndex:int):int {
        stub_method("flash.text.engine.TextLine", "getAtomBidiLevel");
        return 0;
    }

    public function getAtomBounds(atomIndex:int):Rectangle {
        stub_method("flash.text.engine.TextLine", "getAtomBounds");
        return new Rectangle(0, 0, 0, 0);
    }

    public function getAtomCenter(atomIndex:int):Number {
        stub_method("flash.text.engine.TextLine", "getAtomCenter");
        return 1;
    }

    public function getAtomGraphic(atomIndex:int):DisplayObject {
        stub_method("flash.text.engine.TextLine", "getAtomGraphic");
        return null;
    }

    public function getAtomTextBlockBeginIndex(atomIndex:int):int {
        stub_method("flash.text.engine.TextLine", "getAtomTextBlockBeginIndex");
        return 0;
    }

    public function getAtomTextBlockEndIndex(atomIndex:int):int {
        stub_method("flash.text.engine.TextLine", "getAtomTextBlockEndIndex");
        return 0;
    }

    public function getAtomTextRotation(atomIndex:int):String {
        stub_method("flash.text.engine.TextLine", "getAtomTextRotation");
        return "rotate0";
    }

    public function getAtomWordBoundaryOnLeft(atomIndex:int):Boolean {
        stub_method("flash.text.engine.TextLine", "getAtomWordBoundaryOnLeft");
        return false;
    }

    public function flushAtomData():void {
    }

    override public function set contextMenu(value:ContextMenu):void {
        Error.throwError(IllegalOperationError, 2181);
    }

    override public function set focusRect(value:Object):void {
        Error.throwError(IllegalOperationError, 2181);
    }

    override public function set tabChildren(value:Boolean):void {
        Error.throwError(IllegalOperationError, 2181);
    }

    override public function set tabEnabled(value:Boolean):void {
        Error.throwError(IllegalOperationError, 2181);
    }

    override public function set tabIndex(value:int):void {
        Error.throwError(IllegalOperationError, 2181);
    }
}
}
