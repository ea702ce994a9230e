package flash.text.engine {

import __vindle__.stub_method;

[Native(instance="text_block_allocator")]
public final class TextBlock {
    public var userData:*;

    public function TextBlock(content:ContentElement = null, tabStops:Vector.<TabStop> = null,
                              textJustifier:TextJustifier = null, lineRotation:String = "rotate0",
                              baselineZero:String = "roman", bidiLevel:int = 0,
                              applyNonLinearFontScaling:Boolean = true,
                              baselineFontDescription:FontDescription = null, baselineFontSize:Number = 12) {
        super();
        if (content != null) {
            this.content = content;
        }
        if (tabStops != null) {
            this.tabStops = tabStops;
        }
        this.textJustifier = textJustifier != null ? textJustifier : new SpaceJustifier();
        this.lineRotation = lineRotation;
        if (baselineZero != null && baselineZero != "") {
            this.baselineZero = baselineZero;
        }
        if (baselineFontDescription != null) {
            this.baselineFontDescription = baselineFontDescription;
            this.baselineFontSize = baselineFontSize;
        }
        this.applyNonLinearFontScaling = applyNonLinearFontScaling;
    }

    [Native]
    public native function get applyNonLinearFontScaling():Boolean;
    [Native]
    public native function set applyNonLinearFontScaling(value:Boolean):void;
    [Native]
    public native function get baselineFontDescription():FontDescription;
    [Native]
    public native function set baselineFontDescription(value:FontDescription):void;
    [Native]
    public native function get baselineFontSize():Number;
    [Native]
    public native function set baselineFontSize(value:Number):void;
    [Native]
    public native function get baselineZero():String;
    [Native]
    public native function set baselineZero(value:String):void;
    [Native]
    public native function get bidiLevel():int;
    [Native]
    public native function set bidiLevel(value:int):void;
    [Native]
    public native function get lineRotation():String;
    [Native]
    public native function set lineRotation(value:String):void;
    [Native]
    public native function get tabStops():Vector.<TabStop>;
    [Native]
    public native function set tabStops(value:Vector.<TabStop>):void;
    [Native]
    public native function get textJustifier():TextJustifier;

    public function set textJustifier(value:TextJustifier):void {
        this.setTextJustifier(value);
    }

    [Native("globals::flash::text::engine::text_block::set_text_justifier")]
    private native function setTextJustifier(value:TextJustifier):void;
    [Native]
    public native function get content():ContentElement;
    [Native]
    public native function set content(value:ContentElement):void;
    [Native]
    public native function get textLineCreationResult():String;
    [Native]
    public native function get firstInvalidLine():TextLine;

    [Native]
    public native function get firstLine():TextLine;
    [Native]
    public native function get lastLine():TextLine;

    public function createTextLine(previousLine:TextLine = null, width:Number = 1000000, lineOffset:Number = 0.0,
                                   fitSomething:Boolean = false):TextLine {
        if (this.content == null) {
            return null;
        }
        if (previousLine != null && (previousLine.validity != "valid" || previousLine.textBlock != this)) {
            Error.throwError(ArgumentError, 2004);
        }
        if (width < 0 || width > TextLine.MAX_LINE_WIDTH) {
            Error.throwError(ArgumentError, 2004);
        }
        stub_method("flash.text.engine.TextBlock", "createTextLine");
        return this.DoCreateTextLine(null, previousLine, width, lineOffset, fitSomething);
    }

    public function recreateTextLine(textLine:TextLine, previousLine:TextLine = null, width:Number = 1000000,
                                     lineOffset:Number = 0.0, fitSomething:Boolean = false):TextLine {
        if (this.content == null) {
            return null;
        }
        if (textLine == null) {
            Error.throwError(ArgumentError, 2004);
        }
        if (previousLine != null &&
            (previousLine.validity != "valid" || previousLine.textBlock != this || previousLine == textLine)) {
            Error.throwError(ArgumentError, 2004);
        }
        if (width < 0 || width > TextLine.MAX_LINE_WIDTH) {
            Error.throwError(ArgumentError, 2004);
        }
        textLine.userData = null;
        stub_method("flash.text.engine.TextBlock", "recreateTextLine");
        return this.DoCreateTextLine(textLine, previousLine, width, lineOffset, fitSomething);
    }

    [Native("globals::flash::text::engine::text_block::do_create_text_line")]
    private native function DoCreateTextLine(textLine:TextLine, previousLine:TextLine, width:Number,
                                             lineOffset:Number, fitSomething:Boolean):TextLine;

    [Native]
    public native function releaseLines(firstLine:TextLine, lastLine:TextLine):void;
}
}
