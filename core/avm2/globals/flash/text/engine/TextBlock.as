package flash.text.engine {

public final class TextBlock {
    public var userData:*;

    public function TextBlock(content:ContentElement = null, tabStops:Vector.<TabStop> = null,
                              textJustifier:TextJustifier = null, lineRotation:String = "rotate0",
                              baselineZero:String = "roman", bidiLevel:int = 0, applyNonLinearFontScaling:Boolean = true,
                              baselineFontDescription:FontDescription = null, baselineFontSize:Number = 12) {
        super();
        if (content != null) {
            this.content = content;
        }
    }

    public native function get content():ContentElement;
    public native function set content(value:ContentElement):void;
    public native function get firstLine():TextLine;
    public native function get lastLine():TextLine;
    public native function get textLineCreationResult():String;
    public native function createTextLine(previousLine:TextLine = null, width:Number = 1000000,
                                          lineOffset:Number = 0.0, fitSomething:Boolean = false):TextLine;
    public native function recreateTextLine(textLine:TextLine, previousLine:TextLine = null, width:Number = 1000000,
                                            lineOffset:Number = 0.0, fitSomething:Boolean = false):TextLine;
    public native function releaseLines(firstLine:TextLine, lastLine:TextLine):void;
}
}
