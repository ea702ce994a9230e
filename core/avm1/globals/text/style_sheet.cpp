// The AVM1 `TextField.StyleSheet` class and the style-sheet load.
#include "core/avm1/globals/text/style_sheet.hpp"

#include <string>
#include <vector>

#include "base/debug_quote.hpp"
#include "base/expected.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/globals/text/text_format.hpp"
#include "core/avm1/runtime.hpp"
#include "core/loader/asset_load.hpp"
#include "core/player.hpp"

namespace vindle::avm1::style_sheet {

namespace {

using html::TextFormat;

// Both the kind tag and the state are tested before the cast. The cast relies on `constructor`,
// which sets the StyleSheet kind together with a StyleSheetObject, so the two must stay paired.
StyleSheetObject* payload_of(Object o) {
    if (!o) return nullptr;
    const NativeObject& n = obj::native(o);
    if (n.kind != NativeKind::StyleSheet || !n.state) return nullptr;
    return static_cast<StyleSheetObject*>(n.state.get());
}

// A missing argument reads as undefined, so the methods need no count check of their own.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value(); }

// The prototype is the Object prototype of the global environment for the running SWF version, so
// a movie's additions to that prototype show on the copies too.
Object plain_object(Activation& a) {
    return obj::new_impl(a.strings(), Value(Object(a.avm1().global_env(a.swf_version).object_proto.get())),
                         NativeObject::none());
}

// The copy of a style: the names a for-in loop visits, with their stored
// values (no getters); nested objects are shared.
Result<Value> shallow_copy(Activation& a, const Value& v) {
    // A primitive, undefined or null has no object here and yields null, which is also what
    // `get_style` returns for a name that was not set.
    Object src = v.object_or_null();
    if (!src) return Value::null();
    Object copy = plain_object(a);
    for (AvmString name : obj::get_keys(a, src, false)) {
        auto stored = VINDLE_TRY(obj::get_stored(a, src, name));
        VINDLE_TRY_VOID(obj::set(a, copy, name, stored));
    }
    return Value(copy);
}

// A stored property of `this` made an object; none (a bare object) for
// undefined and null.
Result<Object> stored_object(Activation& a, Object self, std::string_view name) {
    auto v = VINDLE_TRY(obj::get_stored(a, self, a.str(name)));
    // The bare object is not stored back on `this`, so a caller that writes to it writes to a
    // temporary.
    if (v.is_nullish()) return obj::new_without_proto(a.gc());
    auto o = VINDLE_TRY(v.coerce_to_object(a));
    return o ? o : obj::new_without_proto(a.gc());
}

// Stores one style three times: a copy in `_css`, the result of `transform` in `_styles`, and a
// TextFormat in the engine table. An error on the way returns at once and keeps what was already
// stored, so a failing `transform` leaves the `_css` entry in place.
Result<Value> set_style_impl(Activation& a, Object self, const Value& name_value, const Value& style) {
    for (std::string_view n : {"_styles", "_css"}) {
        // The containers are made on first use, because the constructor does not create them.
        if (!obj::has_property(a, self, a.str(n)))
            VINDLE_TRY_VOID(obj::set(a, self, a.str(n), Value(ArrayBuilder(a).empty())));
    }
    auto css = VINDLE_TRY(stored_object(a, self, "_css"));
    auto styles = VINDLE_TRY(stored_object(a, self, "_styles"));
    // The containers are read before the name is coerced. A toString that replaces `_css`
    // therefore does not redirect this write.
    auto name = VINDLE_TRY(name_value.coerce_to_string(a));
    auto copy = VINDLE_TRY(shallow_copy(a, style));
    VINDLE_TRY_VOID(obj::set(a, css, name, copy));
    // `transform` gets a second copy, since it may be a script function that changes its argument;
    // the members of the one in `_css` must stay as given.
    auto second = VINDLE_TRY(shallow_copy(a, style));
    // The method is looked up by name on the object, so a movie that replaces `transform` decides
    // what goes into `_styles` and into the engine table.
    auto transformed =
        VINDLE_TRY(fn::call_method(a, self, a.str("transform"), std::span(&second, 1), CallReason::Call));
    VINDLE_TRY_VOID(obj::set(a, styles, name, transformed));
    StyleSheetObject* sheet = payload_of(self);
    // A result that is not a TextFormat, such as null for a null style, leaves the engine table as
    // it was.
    const text_format::TextFormatObject* tf = text_format::of(transformed.object_or_null());
    if (sheet && tf)
        sheet->sheet->set_style(wstr::str_to_ascii_lowercase(name.as_wstr()), tf->format.clone());
    // The engine key is lower case while `_css` and `_styles` keep the name as written: "A:Hover"
    // is stored there as such and in the table as "a:hover".
    return Value();
}

// Missing arguments become undefined, so a call without a style stores null under the name.
Result<Value> set_style(Activation& a, Object self, std::span<const Value> args) {
    if (!self) return Value();
    return set_style_impl(a, self, arg(args, 0), arg(args, 1));
}

Result<Value> clear(Activation& a, Object self, std::span<const Value>) {
    if (!self) return Value();
    // New arrays replace the old ones instead of being emptied, so a script that kept a reference
    // to `_css` still sees its old contents.
    for (std::string_view n : {"_styles", "_css"})
        VINDLE_TRY_VOID(obj::set(a, self, a.str(n), Value(ArrayBuilder(a).empty())));
    return Value();
}

Result<Value> get_style_names(Activation& a, Object self, std::span<const Value>) {
    if (!self) return Value();
    // The names come from `_css`, so they have the spelling given to `setStyle` and are in for-in
    // order. With no `_css` yet, the result is an empty array.
    auto css = VINDLE_TRY(stored_object(a, self, "_css"));
    std::vector<Value> names;
    for (AvmString n : obj::get_keys(a, css, false)) names.push_back(Value(n));
    return Value(ArrayBuilder(a).with(names));
}

Result<Value> get_style(Activation& a, Object self, std::span<const Value> args) {
    if (!self) return Value();
    auto css = VINDLE_TRY(stored_object(a, self, "_css"));
    auto name = VINDLE_TRY(arg(args, 0).coerce_to_string(a));
    auto v = VINDLE_TRY(obj::get(a, css, name));
    // The caller receives a copy, so changing the returned object does not change the stored
    // style; the new values must go through `setStyle` to take effect.
    return shallow_copy(a, v);
}

// ---- transform ----

// parseInt of the value without a radix.
Result<double> suffixed_number(Activation& a, const Value& v) {
    // Units after the digits are dropped by parseInt: "12px" gives 12. A fraction is dropped as
    // well, so "1.5em" gives 1.
    auto s = VINDLE_TRY(v.coerce_to_string(a));
    return globals::parse_int(s.as_wstr(), std::nullopt);
}

Result<int32_t> suffixed_i32(Activation& a, const Value& v) {
    auto n = VINDLE_TRY(suffixed_number(a, v));
    return wrapping_i32(n);
}

// "#" and exactly six characters that read as one hexadecimal number (a
// leading "+" allowed).
std::optional<swf::Color> css_color(wstr::WStr s) {
    // The length test covers the "#" too, which makes three-digit forms such as "#F80" invalid.
    // "#FF8000" gives 0xFF8000.
    if (s.len() != 7 || s[0] != '#') return std::nullopt;
    size_t i = 1;
    // The sign takes one of the six places, so "#+12345" has five digits and reads as 0x012345.
    if (s[i] == '+') ++i;
    if (i >= s.len()) return std::nullopt;
    uint32_t v = 0;
    for (; i < s.len(); ++i) {
        const uint16_t c = s[i];
        uint32_t d = 0;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * 16 + d;
    }
    // The second argument is 0, as it is for the colour set through `TextField.textColor`.
    return swf::Color::from_rgb(v, 0);
}

bool equals(AvmString s, std::string_view text) { return s.as_wstr() == wstr::WStr(text); }

// Builds the TextFormat for one style object. The script object comes from the class and the
// values are collected in a separate engine format, which replaces the object's format in one step
// at the end. Property values with an unknown keyword are passed over, not reported.
Result<Value> transform(Activation& a, Object, std::span<const Value> args) {
    // 1. A new TextFormat from whatever `TextFormat` is now.
    Value t;
    // The class is read from the global object at each call, so a movie's own `TextFormat` is
    // used. If it is not a function, the result stays undefined.
    auto cls_value = VINDLE_TRY(obj::get(a, a.global_object(), a.str("TextFormat")));
    auto cls = VINDLE_TRY(cls_value.coerce_to_object(a));
    if (cls && fn::as_function(cls)) {
        auto made = VINDLE_TRY(fn::construct(a, cls, {}));
        t = made;
    }
    // 2.
    const Value style = arg(args, 0);
    // This test follows the construction, so a constructor supplied by the movie runs even for a
    // null style.
    if (style.is_nullish()) return Value::null();
    // 3.
    TextFormat f;
    // A style without these two properties still gets kerning off and block display. The other
    // fields stay unset until a property below fills them.
    f.kerning = false;
    f.display = html::TextDisplay::Block;
    // 4.
    if (Object o = style.object_or_null()) {
        const uint8_t version = a.swf_version;
        // A failed read counts as absent, like undefined. Null is present, so it goes on to be
        // coerced.
        auto read = [&](std::string_view name) -> std::optional<Value> {
            auto v = obj::get_stored(a, o, a.str(name));
            if (!v || v->kind() == ValueKind::Undefined) return std::nullopt;
            return *v;
        };
        // For properties where a falsy value means "not given": a numeric `leading` of 0 leaves
        // the field unset instead of setting 0. The SWF version is part of the truth test.
        auto truthy = [&](std::string_view name) -> std::optional<Value> {
            auto v = read(name);
            if (!v || !v->as_bool(version)) return std::nullopt;
            return v;
        };
        auto string_of = [&](const Value& v) { return v.coerce_to_string(a); };
        // The value must be a string already; a colour given as a number, such as 0xFF0000, is
        // ignored.
        if (auto v = read("color"); v && v->kind() == ValueKind::String) {
            auto s = VINDLE_TRY(string_of(*v));
            if (auto c = css_color(s.as_wstr())) f.color = *c;
        }
        if (auto v = read("display")) {
            auto s = VINDLE_TRY(string_of(*v));
            // The match is case-sensitive and everything else falls to block, so "NONE" is block.
            f.display = equals(s, "none")     ? html::TextDisplay::None
                        : equals(s, "inline") ? html::TextDisplay::Inline
                                              : html::TextDisplay::Block;
        }
        if (auto v = truthy("fontFamily")) {
            auto s = VINDLE_TRY(string_of(*v));
            f.font = html::parse_font_list(s.as_wstr());
        }
        if (auto v = read("fontSize")) {
            auto n = VINDLE_TRY(suffixed_i32(a, *v));
            // Zero and negative sizes leave the size unset: "14pt" sets 14, "-2" sets nothing.
            if (n > 0) f.size = n;
        }
        if (auto v = read("fontStyle")) {
            auto s = VINDLE_TRY(string_of(*v));
            if (equals(s, "normal"))
                f.italic = false;
            else if (equals(s, "italic"))
                f.italic = true;
        }
        if (auto v = read("fontWeight")) {
            auto s = VINDLE_TRY(string_of(*v));
            if (equals(s, "normal"))
                f.bold = false;
            else if (equals(s, "bold"))
                f.bold = true;
        }
        if (auto v = read("kerning")) {
            // The keyword counts just as a string. A boolean true takes the numeric branch, where
            // its text goes through parseInt.
            if (v->kind() == ValueKind::String && equals(v->as_string_raw(), "true")) {
                f.kerning = true;
            } else {
                auto n = VINDLE_TRY(suffixed_i32(a, *v));
                f.kerning = n != 0;
            }
        }
        if (auto v = truthy("leading")) {
            auto n = VINDLE_TRY(suffixed_i32(a, *v));
            f.leading = n;
        }
        if (auto v = truthy("letterSpacing")) {
            // Kept as a double, without the wrap to 32 bits that the integer fields get.
            auto n = VINDLE_TRY(suffixed_number(a, *v));
            f.letter_spacing = n;
        }
        for (std::string_view name : {"marginLeft", "marginRight"}) {
            if (auto v = truthy(name)) {
                // Negative margins become 0, so "-5px" gives 0, whereas `textIndent` below keeps
                // its sign.
                auto n = VINDLE_TRY(suffixed_i32(a, *v));
                (name == "marginLeft" ? f.left_margin : f.right_margin) = std::max(n, 0);
            }
        }
        if (auto v = read("textAlign")) {
            auto s = VINDLE_TRY(string_of(*v));
            // This keyword is matched without regard to ASCII case, unlike those for display,
            // style, weight and decoration: "CENTER" works here.
            const wstr::WString lower = wstr::str_to_ascii_lowercase(s.as_wstr());
            constexpr std::pair<std::string_view, swf::TextAlign> ALIGNS[] = {
                {"left", swf::TextAlign::Left},
                {"center", swf::TextAlign::Center},
                {"right", swf::TextAlign::Right},
                {"justify", swf::TextAlign::Justify}};
            for (const auto& [n, al] : ALIGNS)
                if (lower.as_wstr() == wstr::WStr(n)) f.align = al;
        }
        if (auto v = read("textDecoration")) {
            auto s = VINDLE_TRY(string_of(*v));
            if (equals(s, "none"))
                f.underline = false;
            else if (equals(s, "underline"))
                f.underline = true;
        }
        if (auto v = truthy("textIndent")) {
            auto n = VINDLE_TRY(suffixed_i32(a, *v));
            f.indent = n;
        }
    }
    // 5.
    if (text_format::TextFormatObject* p = text_format::of(t.object_or_null())) p->format = std::move(f);
    return t;
}

// Serves both `parse` and `parseCSS`. Text that does not parse returns false before a style is
// touched. An error while storing a rule ends the call, and the rules stored before it remain.
Result<Value> parse_css(Activation& a, Object self, std::span<const Value> args) {
    if (!self) return Value();
    auto text = VINDLE_TRY(arg(args, 0).coerce_to_string(a));
    auto rules = html::CssStream(text.as_wstr()).parse();
    if (!rules) return Value::boolean(false);
    for (const auto& [selector, declarations] : *rules) {
        if (selector.is_empty()) continue;
        Object style = plain_object(a);
        for (const auto& [name, value] : declarations) {
            // Declarations are renamed to the spelling that `transform` reads: "font-size" becomes
            // "fontSize".
            const wstr::WString camel = html::transform_dashes_to_camel_case(name.as_wstr()).into_owned();
            if (auto r = obj::set(a, style, AvmString::make(a.gc(), camel.as_wstr()),
                                  Value(AvmString::make(a.gc(), value.as_wstr())));
                !r)
                return fail(r.error());
        }
        // Calls the native routine directly, so a movie's own `setStyle` is not consulted here,
        // though its `transform` is.
        VINDLE_TRY_VOID(
            set_style_impl(a, self, Value(AvmString::make(a.gc(), selector.as_wstr())), Value(style)));
    }
    return Value::boolean(true);
}

// True means that the request was started, not that it succeeded; the outcome arrives later
// through `onLoad`.
Result<Value> load(Activation& a, Object self, std::span<const Value> args) {
    if (!self || args.empty()) return Value::boolean(false);
    auto url = VINDLE_TRY(args[0].coerce_to_string(a));
    UpdateContext& ctx = a.context;
    // The player must be tested here, because `load_stylesheet` treats a missing one as fatal.
    if (ctx.navigator == nullptr || !ctx.player.lock()) return Value::boolean(false);
    ctx.navigator->spawn_future(loader::load_stylesheet(ctx, self, Request::get(url.as_wstr().to_utf8())));
    return Value::boolean(true);
}

// Attaches a new, empty engine table to the object that `new` made. Running it again on the same
// object would give it another table, and fields attached earlier would keep the previous one.
Result<Value> constructor(Activation& a, Object self, std::span<const Value>) {
    if (!self) return Value();
    NativeObject n = NativeObject::of(NativeKind::StyleSheet);
    n.state = a.gc().alloc<StyleSheetObject>();
    obj::set_native(a.gc(), self, n);
    return Value(self);
}

Result<Value> call_does_nothing(Activation&, Object, std::span<const Value>) { return Value(); }

// Hides the methods from for-in, so a loop over a sheet does not list them, and from movies below
// version 7.
constexpr uint16_t ATTRS =
    Attribute::DONT_ENUM | Attribute::DONT_DELETE | Attribute::READ_ONLY | Attribute::VISIBLE_FROM_7;

}  // namespace

std::span<const Declaration> proto_declarations() {
    using D = Declaration;
    // Static because the returned span points into it. "parse" must stay in the table: the loader
    // calls the sheet by that name.
    static const std::vector<Declaration> table{
        D::method("setStyle", set_style, ATTRS),
        D::method("clear", clear, ATTRS),
        D::method("getStyleNames", get_style_names, ATTRS),
        D::method("load", load, ATTRS),
        D::method("getStyle", get_style, ATTRS),
        D::method("transform", transform, ATTRS),
        D::method("parseCSS", parse_css, ATTRS),
        D::method("parse", parse_css, ATTRS),
    };
    return table;
}

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    // The two functions serve the two ways of calling: without `new` nothing is set up and
    // undefined is returned, with `new` the constructor runs.
    return mc.alloc<FunctionObject>(Executable::of_native(call_does_nothing), constructor);
}

// The pointer is shared, so styles set after a sheet was attached to a field reach the same table
// that the field holds.
std::shared_ptr<html::StyleSheet> engine_sheet(Object o) {
    StyleSheetObject* p = payload_of(o);
    return p ? p->sheet : nullptr;
}

namespace {

void push_utf8_lossy(wstr::WString& out, std::span<const uint8_t> b) {
    size_t i = 0;
    while (i < b.size()) {
        const uint8_t c = b[i];
        if (c < 0x80) {
            out.push_char(c);
            ++i;
            continue;
        }
        size_t need = 0;
        char32_t cp = 0;
        // The range allowed for the next continuation byte. Some lead bytes narrow it for the
        // first one.
        uint8_t lo = 0x80, hi = 0xBF;
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; they
        // fall to the last branch.
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
            // Below 0xA0 the sequence would be an overlong form, and after 0xED anything above
            // 0x9F would be a surrogate.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
            // The same for four bytes: 0xF0 needs 0x90 or more to avoid an overlong form, and 0xF4
            // at most 0x8F to stay within U+10FFFF.
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            out.push_char(0xFFFD);
            ++i;
            continue;
        }
        size_t j = i + 1;
        size_t got = 0;
        for (; got < need; ++got, ++j) {
            if (j >= b.size() || b[j] < lo || b[j] > hi) break;
            cp = (cp << 6) | (b[j] & 0x3F);
            // The narrowed range applies to the first continuation byte; later ones use the full
            // range.
            lo = 0x80;
            hi = 0xBF;
        }
        if (got == need) {
            out.push_char(cp);
        } else {
            out.push_char(0xFFFD);  // one replacement for the maximal bad subpart
        }
        // `j` stands on the byte that broke the sequence, which is then read afresh. E2 82 41
        // gives U+FFFD and then "A".
        i = j;
    }
}

void push_utf16_lossy(wstr::WString& out, std::span<const uint8_t> b, bool little) {
    // Reads two bytes, so the caller must have checked that `i + 1` is inside the body.
    auto unit = [&](size_t i) -> uint16_t {
        return little ? static_cast<uint16_t>(b[i] | (b[i + 1] << 8))
                      : static_cast<uint16_t>((b[i] << 8) | b[i + 1]);
    };
    size_t i = 0;
    while (i + 1 < b.size()) {
        const uint16_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < b.size()) {
                const uint16_t v = unit(i);
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // U+1F600.
                    out.push_char(0x10000 + ((char32_t(u) - 0xD800) << 10) + (v - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            // The unit after a lone high surrogate is not consumed; the next round reads it as a
            // character of its own.
            out.push_char(0xFFFD);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            out.push_char(0xFFFD);
        } else {
            out.push_char(u);
        }
    }
    if (i < b.size()) out.push_char(0xFFFD);  // an odd last byte
}

}  // namespace

wstr::WString decode_body(std::span<const uint8_t> body) {
    wstr::WString out;
    if (body.size() >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF) {
        push_utf8_lossy(out, body.subspan(3));
    } else if (body.size() >= 2 && body[0] == 0xFF && body[1] == 0xFE) {
        push_utf16_lossy(out, body.subspan(2), true);
    } else if (body.size() >= 2 && body[0] == 0xFE && body[1] == 0xFF) {
        push_utf16_lossy(out, body.subspan(2), false);
    } else {
        // UTF-16 without a byte-order mark ends up here and is read as UTF-8. An empty body gives
        // an empty string.
        push_utf8_lossy(out, body);
    }
    return out;
}

}  // namespace vindle::avm1::style_sheet

namespace vindle::loader {

namespace {

using avm1::Activation;
using avm1::ActivationId;
using avm1::Object;
using avm1::Value;

// `v` is taken by value so that the one-element argument span has storage for the length of the
// call.
void call_on_load(Activation& a, Object target, Value v) {
    // The handler's result, errors included, is not looked at.
    (void)avm1::fn::call_method(a, target, a.str("onLoad"), std::span(&v, 1), avm1::CallReason::Call);
}

// A coroutine, so its parameters are held by value and live across the wait. The rooted target
// keeps the sheet alive until the response arrives, even if the movie has dropped it.
LoadTask run_stylesheet_load(SharedPlayerRef player, gc::DynamicRoot<avm1::ObjectData> root,
                             Request request) {
    // Copied for the error message, because the request is moved into the fetch.
    const std::string url = request.url;
    // The player's lock is a temporary inside the lambda and is released before the wait; holding
    // it there would block the player for the whole download.
    Task<FetchResult> fetch = [&] { return player->lock()->fetch(std::move(request), 2); }();
    std::expected<FullResponse, FullResponseError> response =
        co_await wait_for_full_response(std::move(fetch));
    player->lock()->update([&](UpdateContext& context) {
        // Without an AVM1 no script can run, so the load ends without `onLoad`.
        if (context.avm1 == nullptr) return;
        Object target(root.fetch(context.gc()));
        ActivationId id;
        id.name = "[Loader]";
        Activation a = Activation::from_stub(context, std::move(id));
        if (!response) {
            logger("vindle_core::loader")
                ->error("Error during AVM1 stylesheet load of {}: {}", debug_quoted(url),
                        response.error().error.debug_string());
            call_on_load(a, target, Value::boolean(false));
            return;
        }
        const wstr::WString text = avm1::style_sheet::decode_body(response->body);
        const Value arg(avm1::AvmString::make(a.gc(), text.as_wstr()));
        // Called by name on the object, so a movie that overrides `parse` receives the decoded
        // text itself.
        auto parsed =
            avm1::fn::call_method(a, target, a.str("parse"), std::span(&arg, 1), avm1::CallReason::Call);
        // `onLoad` receives whatever `parse` returned, or false if it threw.
        call_on_load(a, target, parsed ? *parsed : Value::boolean(false));
    });
    // A failed fetch also ends the task as a success, since it was already logged and passed to
    // `onLoad`.
    co_return std::expected<void, loader::Error>();
}

}  // namespace

LoadTask load_stylesheet(UpdateContext& context, avm1::Object target, Request request) {
    SharedPlayerRef player = context.player.lock();
    if (!player) fatal("Could not upgrade weak reference to player");
    // The target is stashed as a root because the collector does not trace a coroutine's frame.
    // The context is not handed on; the task gets a fresh one from the player's `update`.
    return run_stylesheet_load(std::move(player), context.gc().stash(target.gc()), std::move(request));
}

}  // namespace vindle::loader
