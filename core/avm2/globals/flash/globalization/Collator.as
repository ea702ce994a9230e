// Locale-sensitive string comparison for sorting and matching, served by the
// host's ICU (collator.cpp).
package flash.globalization {

[Native(instance="globals::flash::globalization::collator::collator_allocator")]
public final class Collator {
    public function Collator(requestedLocaleIDName:String, initialMode:String = "sorting") {
        super();
        this.ctor(requestedLocaleIDName, initialMode);
    }

    [Native]
    private native function ctor(requestedLocaleIDName:String, initialMode:String):void;

    [Native]
    public static native function getAvailableLocaleIDNames():Vector.<String>;

    [Native]
    public native function get actualLocaleIDName():String;

    [Native]
    public native function get requestedLocaleIDName():String;

    [Native]
    public native function get lastOperationStatus():String;

    [Native]
    public native function get ignoreCase():Boolean;

    [Native]
    public native function set ignoreCase(value:Boolean):void;

    [Native]
    public native function get ignoreCharacterWidth():Boolean;

    [Native]
    public native function set ignoreCharacterWidth(value:Boolean):void;

    [Native]
    public native function get ignoreDiacritics():Boolean;

    [Native]
    public native function set ignoreDiacritics(value:Boolean):void;

    [Native]
    public native function get ignoreKanaType():Boolean;

    [Native]
    public native function set ignoreKanaType(value:Boolean):void;

    [Native]
    public native function get ignoreSymbols():Boolean;

    [Native]
    public native function set ignoreSymbols(value:Boolean):void;

    [Native]
    public native function get numericComparison():Boolean;

    [Native]
    public native function set numericComparison(value:Boolean):void;

    [Native]
    public native function compare(string1:String, string2:String):int;

    [Native]
    public native function equals(string1:String, string2:String):Boolean;
}

}
