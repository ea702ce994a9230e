// Dates and times written in a locale's way, in the host's time zone or in
// UTC: a pattern from the locale's styles, or one the script sets
// (date_time_formatter.cpp, over ICU).
package flash.globalization {

public final class DateTimeFormatter {
    private var _requestedLocaleIDName:String;
    private var _icuLocale:String;
    private var _actualLocaleIDName:String;
    private var _lastOperationStatus:String = "noError";
    private var _dateStyle:String;
    private var _timeStyle:String;
    private var _pattern:String;

    public function DateTimeFormatter(requestedLocaleIDName:String, dateStyle:String = "long",
                                      timeStyle:String = "long") {
        super();
        if (requestedLocaleIDName == null) {
            throw nullError("requestedLocaleIDName");
        }
        this._requestedLocaleIDName = requestedLocaleIDName;
        this._pattern = "EEEE, MMMM d, yyyy h:mm:ss a";
        this.init();
        this.setDateTimeStyles(dateStyle, timeStyle);
    }

    private static function nullError(name:String):TypeError {
        return new TypeError("Error #2007: Parameter " + name + " must be non-null.", 2007);
    }

    [Native]
    private native function init():void;

    [Native]
    private native function formatTime(time:Number, utc:Boolean):String;

    [Native]
    private native function stylePattern(dateStyle:String, timeStyle:String):String;

    [Native]
    private native function names(months:Boolean, nameStyle:String, context:String):Vector.<String>;

    [Native]
    public native function getFirstWeekday():int;

    [Native]
    public static native function getAvailableLocaleIDNames():Vector.<String>;

    public function get actualLocaleIDName():String {
        return this._actualLocaleIDName;
    }

    public function get requestedLocaleIDName():String {
        return this._requestedLocaleIDName;
    }

    public function get lastOperationStatus():String {
        return this._lastOperationStatus;
    }

    public function format(dateTime:Date):String {
        if (dateTime == null) {
            throw nullError("dateTime");
        }
        return this.formatTime(dateTime.time, false);
    }

    public function formatUTC(dateTime:Date):String {
        if (dateTime == null) {
            throw nullError("dateTime");
        }
        return this.formatTime(dateTime.time, true);
    }

    public function getDateStyle():String {
        return this._dateStyle;
    }

    public function getTimeStyle():String {
        return this._timeStyle;
    }

    public function getDateTimePattern():String {
        return this._pattern;
    }

    public function getMonthNames(nameStyle:String = "full", context:String = "standalone"):Vector.<String> {
        if (nameStyle == null) {
            throw nullError("nameStyle");
        }
        if (context == null) {
            throw nullError("context");
        }
        return this.names(true, nameStyle, context);
    }

    public function getWeekdayNames(nameStyle:String = "full", context:String = "standalone"):Vector.<String> {
        if (nameStyle == null) {
            throw nullError("nameStyle");
        }
        if (context == null) {
            throw nullError("context");
        }
        return this.names(false, nameStyle, context);
    }

    // A pattern of the script's own: both styles become custom.
    public function setDateTimePattern(pattern:String):void {
        if (pattern == null) {
            throw nullError("pattern");
        }
        this._pattern = pattern;
        this._dateStyle = "custom";
        this._timeStyle = "custom";
    }

    // The locale's pattern for the two styles; a style name it does not know
    // keeps the pattern.
    public function setDateTimeStyles(dateStyle:String, timeStyle:String):void {
        if (dateStyle == null) {
            throw nullError("dateStyle");
        }
        if (timeStyle == null) {
            throw nullError("timeStyle");
        }
        this._dateStyle = dateStyle;
        this._timeStyle = timeStyle;
        var pattern:String = this.stylePattern(dateStyle, timeStyle);
        if (pattern != null) {
            this._pattern = pattern;
        }
    }
}

}
