// flash.text.Font: embedded fonts listed, registered and asked for their
// names, styles, types and glyphs; a plain Font and the refused classes.
import flash.text.Font;

@:font("/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf")
class SerifBold extends Font {}

@:font("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf")
class Sans extends Font {}

@:font("/usr/share/fonts/truetype/liberation2/LiberationMono-BoldItalic.ttf")
class MonoBoldItalic extends Font {}

class Fonts {
    static function show(v:Dynamic):String {
        return v == null ? "null" : Std.string(v);
    }

    static function attempt(what:String, f:Void->Void) {
        try {
            f();
            trace(what + " ok");
        } catch (e:Dynamic) {
            trace(what + " threw " + Std.string(e));
        }
    }

    static function list(device:Bool):String {
        return [for (f in Font.enumerateFonts(device)) f.fontName + "/" + f.fontStyle + "/" + f.fontType].join(",");
    }

    static function main() {
        var plain = new Font();
        trace("plain " + show(plain.fontName) + " " + show(plain.fontStyle) + " " + show(plain.fontType) + " "
            + plain.hasGlyphs("a") + " " + plain.hasGlyphs(""));
        trace("enumerate " + list(false));
        trace("enumerate device " + list(true));
        var sans = new Sans();
        trace("sans " + sans.fontName + " " + sans.fontStyle + " " + sans.fontType + " hasGlyphs abc="
            + sans.hasGlyphs("abc") + " empty=" + sans.hasGlyphs("") + " cjk=" + sans.hasGlyphs("a\u6F22"));
        var serif = new SerifBold();
        trace("serif " + serif.fontName + " " + serif.fontStyle);
        var mono = new MonoBoldItalic();
        trace("mono " + mono.fontName + " " + mono.fontStyle);
        attempt("registerFont(Sprite)", function() Font.registerFont(flash.display.Sprite));
        attempt("registerFont(null)", function() Font.registerFont(null));
        attempt("registerFont(Sans)", function() Font.registerFont(Sans));
        trace("enumerate after register " + list(false));
    }
}
