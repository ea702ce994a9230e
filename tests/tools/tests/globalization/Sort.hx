// A German word list sorted by a de-DE Collator: the order must be the one
// of JavaScript's Intl.Collator("de") (the same program run on node). Then the
// player's version, which node's side states as the player must give it.
class Sort {
    static function main() {
        var words = ["Zucker", "Äpfel", "apfel", "Ärger", "Bär", "Baer", "zoo", "Öl", "Ofen", "über", "Ufer", "Straße",
            "Strasse", "Müller", "Mueller", "Mull", "ähnlich", "Ahorn", "Zürich", "Zuber"];
        #if flash
        var c = new flash.globalization.Collator("de-DE");
        words.sort(function(a, b) return c.compare(a, b));
        flash.Lib.trace(words.join(","));
        flash.Lib.trace(flash.system.Capabilities.version);
        #else
        var c:Dynamic = js.Syntax.code("new Intl.Collator('de')");
        words.sort(function(a, b) return c.compare(a, b));
        js.Syntax.code("console.log({0})", words.join(","));
        js.Syntax.code("console.log('WIN 32,0,0,0')");
        #end
    }
}
