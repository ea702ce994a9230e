// The Date class: a UTC date-time (or none, for an invalid date) read and
// changed in local time or in UTC. The calendar work and the text forms are
// natives; this half declares the constructor and the setters, which hand the
// arguments actually passed to the natives (an absent argument keeps its
// field, an undefined one makes the date invalid), the accessors and the
// prototype functions. The getters and the text forms never fail, so a call
// on a value known to be a Date runs them directly ([FastCall]).
package {

[Native(instance="date_allocator", call="globals::date::call_handler")]
public final dynamic class Date {
    public static const length:int = 7;

    {
        initCustomPrototype();
        var proto:* = this.prototype;
        proto.valueOf = function():* {
            var self:Date = this;
            return self.AS3::valueOf();
        };
        proto.toString = function():String {
            var self:Date = this;
            return self.AS3::toString();
        };
        proto.toDateString = function():String {
            var self:Date = this;
            return self.AS3::toDateString();
        };
        proto.toTimeString = function():String {
            var self:Date = this;
            return self.AS3::toTimeString();
        };
        proto.toLocaleString = function():String {
            var self:Date = this;
            return self.AS3::toLocaleString();
        };
        proto.toLocaleDateString = function():String {
            var self:Date = this;
            return self.AS3::toLocaleDateString();
        };
        proto.toLocaleTimeString = function():String {
            var self:Date = this;
            return self.AS3::toLocaleTimeString();
        };
        proto.toUTCString = function():String {
            var self:Date = this;
            return self.AS3::toUTCString();
        };
        proto.toJSON = function(k:* = undefined):* {
            var self:Date = this;
            return self.AS3::toString();
        };
        proto.getUTCFullYear = function():Number {
            var self:Date = this;
            return self.AS3::getUTCFullYear();
        };
        proto.getUTCMonth = function():Number {
            var self:Date = this;
            return self.AS3::getUTCMonth();
        };
        proto.getUTCDate = function():Number {
            var self:Date = this;
            return self.AS3::getUTCDate();
        };
        proto.getUTCDay = function():Number {
            var self:Date = this;
            return self.AS3::getUTCDay();
        };
        proto.getUTCHours = function():Number {
            var self:Date = this;
            return self.AS3::getUTCHours();
        };
        proto.getUTCMinutes = function():Number {
            var self:Date = this;
            return self.AS3::getUTCMinutes();
        };
        proto.getUTCSeconds = function():Number {
            var self:Date = this;
            return self.AS3::getUTCSeconds();
        };
        proto.getUTCMilliseconds = function():Number {
            var self:Date = this;
            return self.AS3::getUTCMilliseconds();
        };
        proto.getFullYear = function():Number {
            var self:Date = this;
            return self.AS3::getFullYear();
        };
        proto.getMonth = function():Number {
            var self:Date = this;
            return self.AS3::getMonth();
        };
        proto.getDate = function():Number {
            var self:Date = this;
            return self.AS3::getDate();
        };
        proto.getDay = function():Number {
            var self:Date = this;
            return self.AS3::getDay();
        };
        proto.getHours = function():Number {
            var self:Date = this;
            return self.AS3::getHours();
        };
        proto.getMinutes = function():Number {
            var self:Date = this;
            return self.AS3::getMinutes();
        };
        proto.getSeconds = function():Number {
            var self:Date = this;
            return self.AS3::getSeconds();
        };
        proto.getMilliseconds = function():Number {
            var self:Date = this;
            return self.AS3::getMilliseconds();
        };
        proto.getTimezoneOffset = function():Number {
            var self:Date = this;
            return self.AS3::getTimezoneOffset();
        };
        proto.getTime = function():Number {
            var self:Date = this;
            return self.AS3::getTime();
        };
        proto.setTime = function(t:* = undefined):Number {
            var self:Date = this;
            return self.AS3::setTime(t);
        };
        proto.setFullYear = function(year:* = undefined, month:* = undefined, day:* = undefined):Number {
            var self:Date = this;
            var f:Function = self._setFullYear;
            return f.AS3::apply(self, arguments);
        };
        proto.setMonth = function(month:* = undefined, day:* = undefined):Number {
            var self:Date = this;
            var f:Function = self._setMonth;
            return f.AS3::apply(self, arguments);
        };
        proto.setDate = function(day:* = undefined):Number {
            var self:Date = this;
            var f:Function = self._setDate;
            return f.AS3::apply(self, arguments);
        };
        proto.setHours = function(hour:* = undefined, min:* = undefined, sec:* = undefined, ms:* = undefined):Number {
            var self:Date = this;
            var f:Function = self._setHours;
            return f.AS3::apply(self, arguments);
        };
        proto.setMinutes = function(min:* = undefined, sec:* = undefined, ms:* = undefined):Number {
            var self:Date = this;
            var f:Function = self._setMinutes;
            return f.AS3::apply(self, arguments);
        };
        proto.setSeconds = function(sec:* = undefined, ms:* = undefined):Number {
            var self:Date = this;
            var f:Function = self._setSeconds;
            return f.AS3::apply(self, arguments);
        };
        proto.setMilliseconds = function(ms:* = undefined):Number {
            var self:Date = this;
            var f:Function = self._setMilliseconds;
            return f.AS3::apply(self, arguments);
        };
        proto.setUTCFullYear = function(year:* = undefined, month:* = undefined, day:* = undefined):Number {
            var self:Date = this;
            var f:Function = self._setUTCFullYear;
            return f.AS3::apply(self, arguments);
        };
        proto.setUTCMonth = function(month:* = undefined, day:* = undefined):Number {
            var self:Date = this;
            var f:Function = self._setUTCMonth;
            return f.AS3::apply(self, arguments);
        };
        proto.setUTCDate = function(day:* = undefined):Number {
            var self:Date = this;
            var f:Function = self._setUTCDate;
            return f.AS3::apply(self, arguments);
        };
        proto.setUTCHours = function(hour:* = undefined, min:* = undefined, sec:* = undefined, ms:* = undefined):Number {
            var self:Date = this;
            var f:Function = self._setUTCHours;
            return f.AS3::apply(self, arguments);
        };
        proto.setUTCMinutes = function(min:* = undefined, sec:* = undefined, ms:* = undefined):Number {
            var self:Date = this;
            var f:Function = self._setUTCMinutes;
            return f.AS3::apply(self, arguments);
        };
        proto.setUTCSeconds = function(sec:* = undefined, ms:* = undefined):Number {
            var self:Date = this;
            var f:Function = self._setUTCSeconds;
            return f.AS3::apply(self, arguments);
        };
        proto.setUTCMilliseconds = function(ms:* = undefined):Number {
            var self:Date = this;
            var f:Function = self._setUTCMilliseconds;
            return f.AS3::apply(self, arguments);
        };
        Object._setPropertyIsEnumerable(proto, "valueOf", false);
        Object._setPropertyIsEnumerable(proto, "toString", false);
        Object._setPropertyIsEnumerable(proto, "toDateString", false);
        Object._setPropertyIsEnumerable(proto, "toTimeString", false);
        Object._setPropertyIsEnumerable(proto, "toLocaleString", false);
        Object._setPropertyIsEnumerable(proto, "toLocaleDateString", false);
        Object._setPropertyIsEnumerable(proto, "toLocaleTimeString", false);
        Object._setPropertyIsEnumerable(proto, "toUTCString", false);
        Object._setPropertyIsEnumerable(proto, "toJSON", false);
        Object._setPropertyIsEnumerable(proto, "getUTCFullYear", false);
        Object._setPropertyIsEnumerable(proto, "getUTCMonth", false);
        Object._setPropertyIsEnumerable(proto, "getUTCDate", false);
        Object._setPropertyIsEnumerable(proto, "getUTCDay", false);
        Object._setPropertyIsEnumerable(proto, "getUTCHours", false);
        Object._setPropertyIsEnumerable(proto, "getUTCMinutes", false);
        Object._setPropertyIsEnumerable(proto, "getUTCSeconds", false);
        Object._setPropertyIsEnumerable(proto, "getUTCMilliseconds", false);
        Object._setPropertyIsEnumerable(proto, "getFullYear", false);
        Object._setPropertyIsEnumerable(proto, "getMonth", false);
        Object._setPropertyIsEnumerable(proto, "getDate", false);
        Object._setPropertyIsEnumerable(proto, "getDay", false);
        Object._setPropertyIsEnumerable(proto, "getHours", false);
        Object._setPropertyIsEnumerable(proto, "getMinutes", false);
        Object._setPropertyIsEnumerable(proto, "getSeconds", false);
        Object._setPropertyIsEnumerable(proto, "getMilliseconds", false);
        Object._setPropertyIsEnumerable(proto, "getTimezoneOffset", false);
        Object._setPropertyIsEnumerable(proto, "getTime", false);
        Object._setPropertyIsEnumerable(proto, "setTime", false);
        Object._setPropertyIsEnumerable(proto, "setFullYear", false);
        Object._setPropertyIsEnumerable(proto, "setMonth", false);
        Object._setPropertyIsEnumerable(proto, "setDate", false);
        Object._setPropertyIsEnumerable(proto, "setHours", false);
        Object._setPropertyIsEnumerable(proto, "setMinutes", false);
        Object._setPropertyIsEnumerable(proto, "setSeconds", false);
        Object._setPropertyIsEnumerable(proto, "setMilliseconds", false);
        Object._setPropertyIsEnumerable(proto, "setUTCFullYear", false);
        Object._setPropertyIsEnumerable(proto, "setUTCMonth", false);
        Object._setPropertyIsEnumerable(proto, "setUTCDate", false);
        Object._setPropertyIsEnumerable(proto, "setUTCHours", false);
        Object._setPropertyIsEnumerable(proto, "setUTCMinutes", false);
        Object._setPropertyIsEnumerable(proto, "setUTCSeconds", false);
        Object._setPropertyIsEnumerable(proto, "setUTCMilliseconds", false);
    }

    public function Date(year:* = undefined, month:* = undefined, date:* = undefined, hours:* = undefined,
                         minutes:* = undefined, seconds:* = undefined, ms:* = undefined) {
        var f:Function = this.init;
        f.AS3::apply(this, arguments);
    }

    [Native]
    private native function init(...rest):void;

    [Native]
    private static final native function initCustomPrototype():void;

    [Native]
    public static final native function parse(s:*):Number;

    [Native("globals::date::utc")]
    public static final native function UTC(year:*, month:*, date:* = 1, hours:* = 0, minutes:* = 0, seconds:* = 0,
                                            ms:* = 0, ...rest):Number;

    AS3 function valueOf():Number {
        return this.AS3::getTime();
    }

    [Native] [FastCall]
    AS3 native function toString():String;
    [Native] [FastCall]
    AS3 native function toDateString():String;
    [Native] [FastCall]
    AS3 native function toTimeString():String;
    [Native] [FastCall]
    AS3 native function toLocaleString():String;
    [Native] [FastCall]
    AS3 native function toLocaleTimeString():String;
    [Native] [FastCall]
    AS3 native function toUTCString():String;

    AS3 function toLocaleDateString():String {
        return this.AS3::toDateString();
    }

    [Native] [FastCall]
    AS3 native function getUTCFullYear():Number;
    [Native] [FastCall]
    AS3 native function getUTCMonth():Number;
    [Native] [FastCall]
    AS3 native function getUTCDate():Number;
    [Native] [FastCall]
    AS3 native function getUTCDay():Number;
    [Native] [FastCall]
    AS3 native function getUTCHours():Number;
    [Native] [FastCall]
    AS3 native function getUTCMinutes():Number;
    [Native] [FastCall]
    AS3 native function getUTCSeconds():Number;
    [Native] [FastCall]
    AS3 native function getUTCMilliseconds():Number;
    [Native] [FastCall]
    AS3 native function getFullYear():Number;
    [Native] [FastCall]
    AS3 native function getMonth():Number;
    [Native] [FastCall]
    AS3 native function getDate():Number;
    [Native] [FastCall]
    AS3 native function getDay():Number;
    [Native] [FastCall]
    AS3 native function getHours():Number;
    [Native] [FastCall]
    AS3 native function getMinutes():Number;
    [Native] [FastCall]
    AS3 native function getSeconds():Number;
    [Native] [FastCall]
    AS3 native function getMilliseconds():Number;
    [Native] [FastCall]
    AS3 native function getTimezoneOffset():Number;
    [Native] [FastCall]
    AS3 native function getTime():Number;

    AS3 function setTime(t:* = undefined):Number {
        return this._setTime(t);
    }

    [Native] [FastCall]
    private native function _setTime(t:Number):Number;

    AS3 function setFullYear(year:* = undefined, month:* = undefined, day:* = undefined):Number {
        var f:Function = this._setFullYear;
        return f.AS3::apply(this, arguments);
    }

    [Native]
    private native function _setFullYear(...rest):Number;

    AS3 function setMonth(month:* = undefined, day:* = undefined):Number {
        var f:Function = this._setMonth;
        return f.AS3::apply(this, arguments);
    }

    [Native]
    private native function _setMonth(...rest):Number;

    AS3 function setDate(day:* = undefined):Number {
        var f:Function = this._setDate;
        return f.AS3::apply(this, arguments);
    }

    [Native]
    private native function _setDate(...rest):Number;

    AS3 function setHours(hour:* = undefined, min:* = undefined, sec:* = undefined, ms:* = undefined):Number {
        var f:Function = this._setHours;
        return f.AS3::apply(this, arguments);
    }

    [Native]
    private native function _setHours(...rest):Number;

    AS3 function setMinutes(min:* = undefined, sec:* = undefined, ms:* = undefined):Number {
        var f:Function = this._setMinutes;
        return f.AS3::apply(this, arguments);
    }

    [Native]
    private native function _setMinutes(...rest):Number;

    AS3 function setSeconds(sec:* = undefined, ms:* = undefined):Number {
        var f:Function = this._setSeconds;
        return f.AS3::apply(this, arguments);
    }

    [Native]
    private native function _setSeconds(...rest):Number;

    AS3 function setMilliseconds(ms:* = undefined):Number {
        var f:Function = this._setMilliseconds;
        return f.AS3::apply(this, arguments);
    }

    [Native]
    private native function _setMilliseconds(...rest):Number;

    AS3 function setUTCFullYear(year:* = undefined, month:* = undefined, day:* = undefined):Number {
        var f:Function = this._setUTCFullYear;
        return f.AS3::apply(this, arguments);
    }

    [Native]
    private native function _setUTCFullYear(...rest):Number;

    AS3 function setUTCMonth(month:* = undefined, day:* = undefined):Number {
        var f:Function = this._setUTCMonth;
        return f.AS3::apply(this, arguments);
    }

    [Native]
    private native function _setUTCMonth(...rest):Number;

    AS3 function setUTCDate(day:* = undefined):Number {
        var f:Function = this._setUTCDate;
        return f.AS3::apply(this, arguments);
    }

    [Native]
    private native function _setUTCDate(...rest):Number;

    AS3 function setUTCHours(hour:* = undefined, min:* = undefined, sec:* = undefined, ms:* = undefined):Number {
        var f:Function = this._setUTCHours;
        return f.AS3::apply(this, arguments);
    }

    [Native]
    private native function _setUTCHours(...rest):Number;

    AS3 function setUTCMinutes(min:* = undefined, sec:* = undefined, ms:* = undefined):Number {
        var f:Function = this._setUTCMinutes;
        return f.AS3::apply(this, arguments);
    }

    [Native]
    private native function _setUTCMinutes(...rest):Number;

    AS3 function setUTCSeconds(sec:* = undefined, ms:* = undefined):Number {
        var f:Function = this._setUTCSeconds;
        return f.AS3::apply(this, arguments);
    }

    [Native]
    private native function _setUTCSeconds(...rest):Number;

    AS3 function setUTCMilliseconds(ms:* = undefined):Number {
        var f:Function = this._setUTCMilliseconds;
        return f.AS3::apply(this, arguments);
    }

    [Native]
    private native function _setUTCMilliseconds(...rest):Number;

    public function get fullYear():Number {
        return this.AS3::getFullYear();
    }
    public function set fullYear(value:Number):void {
        this.AS3::setFullYear(value);
    }
    public function get month():Number {
        return this.AS3::getMonth();
    }
    public function set month(value:Number):void {
        this.AS3::setMonth(value);
    }
    public function get date():Number {
        return this.AS3::getDate();
    }
    public function set date(value:Number):void {
        this.AS3::setDate(value);
    }
    public function get hours():Number {
        return this.AS3::getHours();
    }
    public function set hours(value:Number):void {
        this.AS3::setHours(value);
    }
    public function get minutes():Number {
        return this.AS3::getMinutes();
    }
    public function set minutes(value:Number):void {
        this.AS3::setMinutes(value);
    }
    public function get seconds():Number {
        return this.AS3::getSeconds();
    }
    public function set seconds(value:Number):void {
        this.AS3::setSeconds(value);
    }
    public function get milliseconds():Number {
        return this.AS3::getMilliseconds();
    }
    public function set milliseconds(value:Number):void {
        this.AS3::setMilliseconds(value);
    }
    public function get fullYearUTC():Number {
        return this.AS3::getUTCFullYear();
    }
    public function set fullYearUTC(value:Number):void {
        this.AS3::setUTCFullYear(value);
    }
    public function get monthUTC():Number {
        return this.AS3::getUTCMonth();
    }
    public function set monthUTC(value:Number):void {
        this.AS3::setUTCMonth(value);
    }
    public function get dateUTC():Number {
        return this.AS3::getUTCDate();
    }
    public function set dateUTC(value:Number):void {
        this.AS3::setUTCDate(value);
    }
    public function get hoursUTC():Number {
        return this.AS3::getUTCHours();
    }
    public function set hoursUTC(value:Number):void {
        this.AS3::setUTCHours(value);
    }
    public function get minutesUTC():Number {
        return this.AS3::getUTCMinutes();
    }
    public function set minutesUTC(value:Number):void {
        this.AS3::setUTCMinutes(value);
    }
    public function get secondsUTC():Number {
        return this.AS3::getUTCSeconds();
    }
    public function set secondsUTC(value:Number):void {
        this.AS3::setUTCSeconds(value);
    }
    public function get millisecondsUTC():Number {
        return this.AS3::getUTCMilliseconds();
    }
    public function set millisecondsUTC(value:Number):void {
        this.AS3::setUTCMilliseconds(value);
    }
    public function get time():Number {
        return this.AS3::getTime();
    }
    public function set time(value:Number):void {
        this.AS3::setTime(value);
    }
    public function get timezoneOffset():Number {
        return this.AS3::getTimezoneOffset();
    }
    public function get day():Number {
        return this.AS3::getDay();
    }
    public function get dayUTC():Number {
        return this.AS3::getUTCDay();
    }
}

}
