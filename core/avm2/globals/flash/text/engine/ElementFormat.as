package flash.text.engine {

import flash.geom.Rectangle;
import __vindle__.stub_method;

[Native(instance="element_format_allocator")]
public final class ElementFormat {
    public function ElementFormat(fontDescription:FontDescription = null, fontSize:Number = 12, color:uint = 0,
                                  alpha:Number = 1, textRotation:String = "auto",
                                  dominantBaseline:String = "roman", alignmentBaseline:String = "useDominantBaseline",
                                  baselineShift:Number = 0, kerning:String = "on", trackingRight:Number = 0,
                                  trackingLeft:Number = 0, locale:String = "en", breakOpportunity:String = "auto",
                                  digitCase:String = "default", digitWidth:String = "default",
                                  ligatureLevel:String = "common", typographicCase:String = "default") {
        super();
        this.fontDescription = fontDescription != null ? fontDescription : new FontDescription();
        this.fontSize = fontSize;
        this.color = color;
        this.alpha = alpha;
        this.textRotation = textRotation;
        this.dominantBaseline = dominantBaseline;
        this.alignmentBaseline = alignmentBaseline;
        this.baselineShift = baselineShift;
        this.kerning = kerning;
        this.trackingRight = trackingRight;
        this.trackingLeft = trackingLeft;
        this.locale = locale;
        this.breakOpportunity = breakOpportunity;
        this.digitCase = digitCase;
        this.digitWidth = digitWidth;
        this.ligatureLevel = ligatureLevel;
        this.typographicCase = typographicCase;
    }

    [Native]
    public native function get alignmentBaseline():String;
    [Native]
    public native function set alignmentBaseline(value:String):void;
    [Native]
    public native function get alpha():Number;
    [Native]
    public native function set alpha(value:Number):void;
    [Native]
    public native function get baselineShift():Number;
    [Native]
    public native function set baselineShift(value:Number):void;
    [Native]
    public native function get breakOpportunity():String;
    [Native]
    public native function set breakOpportunity(value:String):void;
    [Native]
    public native function get color():uint;
    [Native]
    public native function set color(value:uint):void;
    [Native]
    public native function get digitCase():String;
    [Native]
    public native function set digitCase(value:String):void;
    [Native]
    public native function get digitWidth():String;
    [Native]
    public native function set digitWidth(value:String):void;
    [Native]
    public native function get dominantBaseline():String;
    [Native]
    public native function set dominantBaseline(value:String):void;
    [Native]
    public native function get fontDescription():FontDescription;
    [Native]
    public native function set fontDescription(value:FontDescription):void;
    [Native]
    public native function get fontSize():Number;
    [Native]
    public native function set fontSize(value:Number):void;
    [Native]
    public native function get kerning():String;
    [Native]
    public native function set kerning(value:String):void;
    [Native]
    public native function get ligatureLevel():String;
    [Native]
    public native function set ligatureLevel(value:String):void;
    [Native]
    public native function get locale():String;
    [Native]
    public native function set locale(value:String):void;
    [Native]
    public native function get textRotation():String;
    [Native]
    public native function set textRotation(value:String):void;
    [Native]
    public native function get trackingLeft():Number;
    [Native]
    public native function set trackingLeft(value:Number):void;
    [Native]
    public native function get trackingRight():Number;
    [Native]
    public native function set trackingRight(value:Number):void;
    [Native]
    public native function get typographicCase():String;
    [Native]
    public native function set typographicCase(value:String):void;
    [Native]
    public native function get locked():Boolean;
    [Native]
    public native function set locked(value:Boolean):void;
    public function clone():ElementFormat {
        var description:FontDescription = this.fontDescription;
        return new ElementFormat(description != null ? description.clone() : null, this.fontSize, this.color,
                                 this.alpha, this.textRotation, this.dominantBaseline, this.alignmentBaseline,
                                 this.baselineShift, this.kerning, this.trackingRight, this.trackingLeft,
                                 this.locale, this.breakOpportunity, this.digitCase, this.digitWidth,
                                 this.ligatureLevel, this.typographicCase);
    }

    public function getFontMetrics():FontMetrics {
        stub_method("flash.text.engine.ElementFormat", "getFontMetrics");
        var size:Number = this.fontSize;
        return new FontMetrics(new Rectangle(0, size * -0.8, size, size), -5, 1.2, 1.8, 1.2, 0.075, 0.6, -0.35, 0.6, 0);
    }
}
}
