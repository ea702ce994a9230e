// flash.globalization against the same requests made of JavaScript's Intl
// (the program compiled to JavaScript and run on node): collation with each
// option, numbers, currencies, dates in the zone TZ names, month and weekday
// names, first weekdays, case mapping and locale parts. Only cases on which
// node's ICU and the host's agree are listed.
class Globalization {
    static var LOCALES = ["en-US", "de-DE", "fr-FR", "ja-JP", "ar-EG"];

    static var WORDS = [
        "en-US" => ["peach", "péché", "pêche", "Peach", "resume", "résumé", "Résumé", "a10", "a9", "a-b", "ab", "A"],
        "de-DE" => ["Äpfel", "apfel", "Apfel", "Bär", "Baer", "Straße", "Strasse", "strasse", "Ölung", "Olung", "x10", "x9"],
        "fr-FR" => ["côte", "cote", "côté", "coté", "Côte", "élève", "eleve", "Élève", "n°1", "n1"],
        "ja-JP" => ["かたかな", "カタカナ", "漢字", "ひらがな", "ヒラガナ", "abc", "ABC", "１０", "９"],
        "ar-EG" => ["مرحبا", "سلام", "عربي", "كتاب", "a", "b", "١٠", "٩"],
    ];

    // name, ignoreCase, ignoreDiacritics, ignoreSymbols, numericComparison
    static var OPTIONS:Array<Array<Dynamic>> = [
        ["sorting", false, false, false, false],
        ["ignoreCase", true, false, false, false],
        ["ignoreDiacritics", false, true, false, false],
        ["both", true, true, false, false],
        ["ignoreSymbols", false, false, true, false],
        ["numeric", false, false, false, true],
    ];

    static var NUMBERS = [0, 1234567.891, -1234.5, 0.25, 1000000, -0.125];
    static var TIMES = [1700000000000.0, 946684800000.0, 1719835200000.0];
    static var STYLES = ["short", "medium", "long"];

    static function out(s:String) {
        #if flash
        flash.Lib.trace(s);
        #else
        js.Syntax.code("console.log({0})", s);
        #end
    }

    static function sign(n:Float):String {
        return n < 0 ? "<" : n > 0 ? ">" : "=";
    }

    static function collation(loc:String, o:Array<Dynamic>) {
        var words = WORDS[loc];
        #if flash
        var c = new flash.globalization.Collator(loc, cast "sorting");
        c.ignoreCase = o[1];
        c.ignoreDiacritics = o[2];
        c.ignoreSymbols = o[3];
        c.numericComparison = o[4];
        var cmp = function(a:String, b:String):Float return c.compare(a, b);
        #else
        var sens = o[1] ? (o[2] ? "base" : "accent") : (o[2] ? "case" : "variant");
        var c:Dynamic = js.Syntax.code("new Intl.Collator({0}, {sensitivity: {1}, ignorePunctuation: {2}, numeric: {3}})",
            loc, sens, o[3], o[4]);
        var cmp = function(a:String, b:String):Float return c.compare(a, b);
        #end
        var rows = [];
        for (i in 0...words.length) {
            var row = "";
            for (j in 0...words.length)
                row += sign(cmp(words[i], words[j]));
            rows.push(row);
        }
        out("collate " + loc + " " + o[0] + ": " + rows.join(" "));
    }

    static function numbers(loc:String) {
        #if flash
        var f = new flash.globalization.NumberFormatter(loc);
        var plain = [for (n in NUMBERS) f.formatNumber(n)];
        var ints = f.formatInt(-1234567) + " " + f.formatUint(cast 4000000000);
        f.fractionalDigits = 2;
        f.trailingZeros = true;
        var fixed = [for (n in NUMBERS) f.formatNumber(n)];
        f.useGrouping = false;
        var ungrouped = [for (n in NUMBERS) f.formatNumber(n)];
        #else
        var f:Dynamic = js.Syntax.code("new Intl.NumberFormat({0})", loc);
        var plain = [for (n in NUMBERS) (f.format(n) : String)];
        var fi:Dynamic = js.Syntax.code("new Intl.NumberFormat({0}, {maximumFractionDigits: 0})", loc);
        var ints = fi.format(-1234567) + " " + fi.format(4000000000);
        var f2:Dynamic = js.Syntax.code("new Intl.NumberFormat({0}, {minimumFractionDigits: 2, maximumFractionDigits: 2})", loc);
        var fixed = [for (n in NUMBERS) (f2.format(n) : String)];
        var f3:Dynamic = js.Syntax.code("new Intl.NumberFormat({0}, {minimumFractionDigits: 2, maximumFractionDigits: 2, useGrouping: false})", loc);
        var ungrouped = [for (n in NUMBERS) (f3.format(n) : String)];
        #end
        out("number " + loc + ": " + plain.join(" | "));
        out("integer " + loc + ": " + ints);
        out("fixed " + loc + ": " + fixed.join(" | "));
        out("ungrouped " + loc + ": " + ungrouped.join(" | "));
    }

    static function currencies(loc:String) {
        #if flash
        var f = new flash.globalization.CurrencyFormatter(loc);
        var code = f.currencyISOCode;
        var byCode = [for (n in NUMBERS) f.format(n)];
        var bySymbol = [for (n in NUMBERS) f.format(n, true)];
        #else
        // The currency each locale uses.
        var code:String = js.Syntax.code("({'en-US': 'USD', 'de-DE': 'EUR', 'fr-FR': 'EUR', 'ja-JP': 'JPY', 'ar-EG': 'EGP'})[{0}]", loc);
        var fc:Dynamic = js.Syntax.code("new Intl.NumberFormat({0}, {style: 'currency', currency: {1}, currencyDisplay: 'code'})", loc, code);
        var fs:Dynamic = js.Syntax.code("new Intl.NumberFormat({0}, {style: 'currency', currency: {1}})", loc, code);
        var byCode = [for (n in NUMBERS) (fc.format(n) : String)];
        var bySymbol = [for (n in NUMBERS) (fs.format(n) : String)];
        #end
        out("currency " + loc + " " + code + ": " + byCode.join(" | "));
        out("currency symbol " + loc + ": " + bySymbol.join(" | "));
    }

    static function dates(loc:String) {
        for (ds in STYLES) {
            for (ts in ["none", "short", "long"]) {
                #if flash
                var f = new flash.globalization.DateTimeFormatter(loc, cast ds, cast ts);
                var local = [for (t in TIMES) f.format(Date.fromTime(t))];
                var utc = [for (t in TIMES) f.formatUTC(Date.fromTime(t))];
                #else
                var jsDate = ds == "long" ? "full" : ds;
                var jsTime = ts == "long" ? "medium" : ts;
                var opts:Dynamic = ts == "none" ? js.Syntax.code("{dateStyle: {0}}", jsDate) : js.Syntax.code("{dateStyle: {0}, timeStyle: {1}}", jsDate, jsTime);
                var fl:Dynamic = js.Syntax.code("new Intl.DateTimeFormat({0}, {1})", loc, opts);
                opts.timeZone = "UTC";
                var fu:Dynamic = js.Syntax.code("new Intl.DateTimeFormat({0}, {1})", loc, opts);
                var local = [for (t in TIMES) (fl.format(t) : String)];
                var utc = [for (t in TIMES) (fu.format(t) : String)];
                #end
                out("date " + loc + " " + ds + "/" + ts + ": " + local.join(" | "));
                out("date utc " + loc + " " + ds + "/" + ts + ": " + utc.join(" | "));
            }
        }
    }

    static function names(loc:String) {
        var widths = [["full", "long"], ["longAbbreviation", "short"], ["shortAbbreviation", "narrow"]];
        for (w in widths) {
            #if flash
            var f = new flash.globalization.DateTimeFormatter(loc);
            var months = f.getMonthNames(cast w[0]).join(",");
            var days = f.getWeekdayNames(cast w[0]).join(",");
            #else
            var fm:Dynamic = js.Syntax.code("new Intl.DateTimeFormat({0}, {month: {1}, timeZone: 'UTC'})", loc, w[1]);
            var fd:Dynamic = js.Syntax.code("new Intl.DateTimeFormat({0}, {weekday: {1}, timeZone: 'UTC'})", loc, w[1]);
            var months = [for (m in 0...12) (fm.format(js.Syntax.code("Date.UTC(2001, {0}, 15)", m)) : String)].join(",");
            var days = [for (d in 0...7) (fd.format(js.Syntax.code("Date.UTC(2001, 0, {0})", 7 + d)) : String)].join(",");
            #end
            out("months " + loc + " " + w[0] + ": " + months);
            out("weekdays " + loc + " " + w[0] + ": " + days);
        }
        #if flash
        var first = new flash.globalization.DateTimeFormatter(loc).getFirstWeekday();
        #else
        var info:Dynamic = js.Syntax.code("new Intl.Locale({0})", loc);
        var week:Dynamic = info.getWeekInfo != null ? info.getWeekInfo() : info.weekInfo;
        var first:Int = Std.int(week.firstDay) % 7;
        #end
        out("first weekday " + loc + ": " + first);
    }

    static function cases() {
        var texts = ["straße", "istanbul", "IΣΑΚ", "ǆemal", "ﬁne"];
        for (loc in ["en-US", "de-DE", "tr-TR", "el-GR"]) {
            #if flash
            var t = new flash.globalization.StringTools(loc);
            var up = [for (s in texts) t.toUpperCase(s)];
            var low = [for (s in texts) t.toLowerCase(s)];
            #else
            var up = [for (s in texts) (js.Syntax.code("{0}.toLocaleUpperCase({1})", s, loc) : String)];
            var low = [for (s in texts) (js.Syntax.code("{0}.toLocaleLowerCase({1})", s, loc) : String)];
            #end
            out("case " + loc + ": " + up.join(",") + " / " + low.join(","));
        }
    }

    static function locales() {
        for (name in ["en-US", "zh-Hant-TW", "sr-Latn-RS", "ar-EG", "he", "de-CH-1996", "ja-JP"]) {
            #if flash
            var l = new flash.globalization.LocaleID(name);
            var parts = [l.getLanguage(), l.getScript(), l.getRegion(), l.isRightToLeft() ? "rtl" : "ltr"];
            #else
            var l:Dynamic = js.Syntax.code("new Intl.Locale({0})", name);
            var info:Dynamic = l.getTextInfo != null ? l.getTextInfo() : l.textInfo;
            var parts = [l.language, l.script == null ? "" : l.script, l.region == null ? "" : l.region, info.direction];
            #end
            out("locale " + name + ": " + parts.join(","));
        }
    }

    static function main() {
        for (loc in LOCALES) {
            for (o in OPTIONS)
                collation(loc, o);
            numbers(loc);
            currencies(loc);
            dates(loc);
            names(loc);
        }
        cases();
        locales();
    }
}
