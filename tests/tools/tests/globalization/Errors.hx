// flash.globalization's argument errors, the code-unit order of a collator
// whose locale is not a locale name, and what only the ActionScript classes
// do (defaults, parse positions, status texts), each line against
// Errors.expected.
import flash.globalization.Collator;
import flash.globalization.DateTimeFormatter;
import flash.globalization.LocaleID;
import flash.globalization.NumberFormatter;
import flash.globalization.NumberParseResult;
import flash.globalization.StringTools;

class Errors {
    static function out(s:String) {
        flash.Lib.trace(s);
    }

    static function attempt(what:String, f:Void->Dynamic) {
        try {
            out(what + ": " + f());
        } catch (e:flash.errors.Error) {
            out(what + ": " + Type.getClassName(Type.getClass(e)) + " " + e.errorID + " " + e.message);
        }
    }

    static function main() {
        var n:String = null;
        var en = new Collator("en-US");
        var dtf = new DateTimeFormatter("en-US");
        var errors:Array<Array<Dynamic>> = [
            ["Collator(null)", function() return new Collator(n)],
            ["Collator(en-US, null)", function() return new Collator("en-US", cast n)],
            ["Collator(en-US, Sorting)", function() return new Collator("en-US", cast "Sorting")],
            ["Collator(en-US, '')", function() return new Collator("en-US", cast "")],
            ["compare(null, a)", function() return en.compare(n, "a")],
            ["compare(a, null)", function() return en.compare("a", n)],
            ["equals(null, a)", function() return en.equals(n, "a")],
            ["equals(a, null)", function() return en.equals("a", n)],
            ["DateTimeFormatter(null)", function() return new DateTimeFormatter(n)],
            ["format(null)", function() return dtf.format(null)],
            ["formatUTC(null)", function() return dtf.formatUTC(null)],
            ["getMonthNames(null)", function() return dtf.getMonthNames(cast n)],
            ["getMonthNames(full, null)", function() return dtf.getMonthNames(cast "full", cast n)],
            ["getWeekdayNames(null)", function() return dtf.getWeekdayNames(cast n)],
            ["getWeekdayNames(full, null)", function() return dtf.getWeekdayNames(cast "full", cast n)],
            ["setDateTimePattern(null)", function() return dtf.setDateTimePattern(n)],
            ["setDateTimeStyles(null, long)", function() return dtf.setDateTimeStyles(cast n, cast "long")],
            ["setDateTimeStyles(long, null)", function() return dtf.setDateTimeStyles(cast "long", cast n)],
        ];
        for (e in errors)
            attempt(e[0], e[1]);

        // A name that is no locale: code units without regard to case, then
        // lower case first.
        var raw = new Collator("not a locale!");
        out("raw: " + raw.actualLocaleIDName + " " + raw.lastOperationStatus + " " + raw.requestedLocaleIDName);
        var pairs = [["a", "B"], ["B", "a"], ["a", "A"], ["A", "a"], ["ab", "aB"], ["abc", "ab"], ["ab", "abc"],
            ["", ""], ["", "a"], ["é", "e"], ["10", "9"]];
        out("raw sorting: " + [for (p in pairs) raw.compare(p[0], p[1])].join(",") + " " + raw.equals("a", "A"));
        raw.ignoreCase = true;
        out("raw ignoreCase: " + [for (p in pairs) raw.compare(p[0], p[1])].join(",") + " " + raw.equals("a", "A") + " "
            + raw.lastOperationStatus);

        var m = new Collator("fr-FR", cast "matching");
        out("matching: " + [m.ignoreCase, m.ignoreCharacterWidth, m.ignoreDiacritics, m.ignoreKanaType, m.ignoreSymbols,
            m.numericComparison].join(",") + " " + m.lastOperationStatus + " " + m.requestedLocaleIDName + " "
            + m.actualLocaleIDName);
        m.numericComparison = false;
        out("matching after set: " + m.numericComparison + " " + m.lastOperationStatus);
        out("matching compares: " + m.compare("a", "A") + " " + m.equals("côte", "Cote") + " " + m.compare("a-b", "ab"));

        // Over ICU the options count: accents can be ignored and digits read
        // as numbers.
        var de = new Collator("de-DE");
        de.ignoreDiacritics = true;
        out("de ignoreDiacritics: " + de.compare("é", "e") + " " + de.equals("Müller", "Muller"));
        var num = new Collator("en-US");
        out("numeric: " + num.compare("10", "9"));
        num.numericComparison = true;
        out("numeric set: " + num.compare("10", "9") + " " + num.compare("a10", "a9") + " " + num.lastOperationStatus);
        var fallback = new Collator("xx-YY");
        out("unknown locale: " + fallback.actualLocaleIDName + " " + fallback.lastOperationStatus);
        var names = Collator.getAvailableLocaleIDNames();
        out("available: " + (names.length > 50) + " " + (names.indexOf("de") >= 0) + " " + (names.indexOf("ja") >= 0));

        var f = new NumberFormatter("en-US");
        f.negativeNumberFormat = 3;
        f.negativeNumberFormat = 5;
        out("negativeNumberFormat: " + f.negativeNumberFormat + " " + f.formatNumber(-12.5));
        f.negativeNumberFormat = 0;
        out("negativeNumberFormat 0: " + f.formatNumber(-12.5));
        f.negativeNumberFormat = 1;
        f.decimalSeparator = "_";
        f.groupingSeparator = "'";
        f.groupingPattern = "2;*";
        out("separators: " + f.formatNumber(1234567.25));
        f.digitsType = cast 2406;
        out("devanagari: " + f.formatNumber(1234567.25));
        var d = new NumberParseResult();
        out("parse defaults: " + d.value + " " + d.startIndex + " " + d.endIndex);
        var g = new NumberFormatter("en-US");
        var p = g.parse("abc 1,234.5 xyz");
        out("parse: " + p.value + " " + p.startIndex + " " + p.endIndex + " " + g.lastOperationStatus);
        out("parseNumber: " + g.parseNumber(" 12.5 ") + " " + g.parseNumber("-1,000") + " " + g.lastOperationStatus);
        out("parseNumber bad: " + g.parseNumber("12.5x") + " " + g.lastOperationStatus);
        // A long text without a number is read once, not once per start.
        var spaces = " ";
        for (i in 0...18)
            spaces += spaces;
        out("long text: " + g.parseNumber(spaces + "x") + " " + g.parse(spaces + "7").startIndex);
        var de2 = new NumberFormatter("de-DE");
        out("de parse: " + de2.parseNumber("1.234,5") + " " + de2.actualLocaleIDName + " " + de2.lastOperationStatus);
        var unknown = new NumberFormatter("xx-YY");
        out("unknown number locale: " + unknown.lastOperationStatus);

        var t = new DateTimeFormatter("en-US", cast "short", cast "none");
        t.setDateTimePattern("yyyy-MM-dd HH:mm");
        out("pattern: " + t.getDateStyle() + " " + t.getTimeStyle() + " " + t.getDateTimePattern() + " "
            + t.formatUTC(Date.fromTime(1700000000000.0)));
        out("invalid date: '" + t.format(Date.fromTime(Math.NaN)) + "' " + t.lastOperationStatus);
        t.setDateTimeStyles(cast "full", cast "short");
        out("unknown style: " + t.getDateStyle() + " " + t.getDateTimePattern() + " " + t.lastOperationStatus);
        out("names: " + dtf.getMonthNames(cast "full", cast "format")[4] + " " + dtf.getWeekdayNames(cast "bogus")[0]);

        var l = new LocaleID("de-DE-u-co-phonebk");
        var kv = l.getKeysAndValues();
        out("keywords: " + l.getLanguage() + " " + l.getRegion() + " " + Reflect.field(kv, "collation") + " "
            + l.lastOperationStatus);
        out("LocaleID.DEFAULT: " + LocaleID.DEFAULT);
        var st = new StringTools("tr-TR");
        out("tr case: " + st.toUpperCase("istanbul") + " " + st.toLowerCase("ISTANBUL") + " " + st.actualLocaleIDName);
    }
}
