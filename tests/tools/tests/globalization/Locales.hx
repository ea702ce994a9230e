// LocaleID.determinePreferredLocales over a table of wanted and available
// lists; each line prints the case and the answer. The test computes the
// expected answers with ICU's own locale matcher (PyICU) from the same table,
// which it reads from this file's CASES lines.
import flash.globalization.LocaleID;

class Locales {
    // CASES (one case a line: wanted names, then available names, "|" between)
    static var cases:Array<Array<Array<String>>> = [
        [["en-US"], ["fr-FR", "en-GB", "en-US", "de"]],
        [["fr-CA", "en"], ["en-US", "fr-FR", "de-DE", "fr"]],
        [["en", "fr"], ["fr", "en"]],
        [["zh-TW"], ["zh-CN", "zh-Hant-HK", "zh-Hant", "en"]],
        [["de-AT", "en"], ["de_DE", "en_GB", "it"]],
        [["pt"], ["pt-PT", "es", "pt-BR"]],
        [["sr-Latn"], ["sr-Cyrl", "sr-Latn-RS", "hr"]],
        [["ja-JP"], ["en-US", "fr"]],
        [[], ["en-US"]],
        [["en"], []],
        [["not a tag!", "en"], ["en-US", "", "also bad!", "en"]],
        [["en-US"], ["en-US", "en_US", "en-US"]],
        [["nb"], ["no", "nn", "da", "sv"]],
        [["es-419", "es"], ["es-ES", "es-MX", "es-AR"]],
    ];
    // END CASES

    static function vector(names:Array<String>):flash.Vector<String> {
        var v = new flash.Vector<String>();
        for (n in names) v.push(n);
        return v;
    }

    static function main() {
        for (c in cases) {
            var got = LocaleID.determinePreferredLocales(vector(c[0]), vector(c[1]));
            var names = [for (i in 0...got.length) got[i]];
            trace(c[0].join(",") + " | " + c[1].join(",") + " -> " + names.join(","));
        }
        try {
            LocaleID.determinePreferredLocales(null, vector(["en"]));
        } catch (e:flash.errors.Error) {
            trace("null want: " + Type.getClassName(Type.getClass(e)) + " " + e.errorID + " " + e.message);
        }
        try {
            LocaleID.determinePreferredLocales(vector(["en"]), null);
        } catch (e:flash.errors.Error) {
            trace("null have: " + Type.getClassName(Type.getClass(e)) + " " + e.errorID + " " + e.message);
        }
        var withNull = new flash.Vector<String>();
        withNull.push(null);
        withNull.push("en-GB");
        trace("null element -> " + LocaleID.determinePreferredLocales(vector(["en"]), withNull).join(","));
    }
}
