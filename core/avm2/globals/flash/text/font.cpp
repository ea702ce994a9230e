// The natives of flash.text.Font: the fonts a movie can list and register for
// the whole player, and a font's name, style, type and coverage.

#include <algorithm>

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/display/display_allocation.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/font_object.hpp"
#include "core/context.hpp"
#include "core/library.hpp"

namespace vindle::avm2::globals::flash::text::font {

namespace {

// The pointer reaches into the font that the script object's data holds, so it is good only while
// that object lives. It is null for a receiver that is no font object and for a font object that
// was never given a font. The getters then answer null, and has_glyphs false.
const vindle::font::Font* font_of(const Value& receiver) {
    if (!receiver.is_object()) return nullptr;
    auto* data = receiver.as_object().as<FontObjectData>();
    return data != nullptr && data->font() ? &*data->font() : nullptr;
}

Value ascii(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), s));
}

}  // namespace

Result<Value> enumerate_fonts(Activation& activation, Value, std::span<const Value> args) {
    if (!args.empty() && args[0].coerce_to_boolean())
        record_stub(activation, "flash.text.Font", "enumerateFonts (with device fonts)");
    // The fonts are gathered by value, so sorting and making objects leave the library's own lists
    // as they were.
    std::vector<vindle::font::Font> fonts;
    if (UpdateContext* context = activation.context; context != nullptr && context->library != nullptr) {
        // Two sources are joined: the fonts registered for the whole player, taken as they are,
        // and those of the calling code's movie. The second source is skipped when there is no
        // calling movie or it has no library.
        fonts = context->library->device_fonts.global_embedded_fonts().all();
        const common::SwfMovie movie = flash::display::caller_movie(*context);
        if (gc::Gc<MovieLibrary> library = movie ? context->library->library_for_movie(movie) : nullptr)
            for (const vindle::font::Font& f : library->font_map().all())
                if (f.has_layout() && f.font_type() == FontType::Embedded) fonts.push_back(f);
    }
    // Ordering by the lowercase name makes the list independent of letter case, so "arial" stands
    // before "Verdana". std::sort is not stable, so fonts whose names are equal in lowercase come
    // in no fixed order.
    std::sort(fonts.begin(), fonts.end(), [](const vindle::font::Font& a, const vindle::font::Font& b) {
        return a.descriptor().lowercase_name.as_wstr().to_utf8() <
               b.descriptor().lowercase_name.as_wstr().to_utf8();
    });
    // Script objects are made only after sorting, so their order in the array is the sorted one.
    std::vector<Value> made;
    for (const vindle::font::Font& f : fonts)
        made.push_back(Value::object(FontObject::from_font(activation, f)));
    return Value::object(array_from_storage(activation, ArrayStorage::from_args(made)));
}

// Takes a font class, not a font instance. The font joins the same player-wide list that
// enumerate_fonts reads first.
Result<Value> register_font(Activation& activation, Value, std::span<const Value> args) {
    const Value v = args.empty() ? Value::null() : args[0];
    // A missing, null or undefined argument gives error 2007. A value that is there but does not
    // lead to a font gives 1508 below.
    if (v.is_nullish()) return fail(make_error_2007(activation, "font"));
    std::optional<ClassObject> cls = v.is_object() ? ClassObject::from_object(v.as_object()) : std::nullopt;
    std::optional<vindle::font::Font> f;
    // Both tests are needed: the optional may be empty, and the class object inside it may itself
    // be null.
    if (cls && *cls) f = font_of_class(activation, *cls);
    // Three failures share one error: the value is no class, the class has no font, or no library
    // is there to register with. The context is checked before the registration dereferences it.
    if (!f || activation.context == nullptr || activation.context->library == nullptr)
        return fail(make_error_1508(activation, "font"));
    activation.context->library->device_fonts.global_embedded_fonts().register_with_descriptor(
        *f, f->descriptor());
    return Value::undefined();
}

Result<Value> get_font_name(Activation& activation, Value receiver, std::span<const Value>) {
    const vindle::font::Font* f = font_of(receiver);
    if (f == nullptr) return Value::null();
    return Value::string(common::AvmString::make(activation.gc(), f->descriptor().name.as_wstr()));
}

Result<Value> get_font_style(Activation& activation, Value receiver, std::span<const Value>) {
    const vindle::font::Font* f = font_of(receiver);
    if (f == nullptr) return Value::null();
    const bool bold = f->descriptor().is_bold, italic = f->descriptor().is_italic;
    // The pair is tested first, as a font that is both would otherwise be reported as just "bold".
    return ascii(activation, bold && italic ? "boldItalic" : bold ? "bold" : italic ? "italic" : "regular");
}

Result<Value> get_font_type(Activation& activation, Value receiver, std::span<const Value>) {
    const vindle::font::Font* f = font_of(receiver);
    if (f == nullptr) return Value::null();
    switch (f->font_type()) {
        case FontType::Embedded: return ascii(activation, "embedded");
        case FontType::EmbeddedCFF: return ascii(activation, "embeddedCFF");
        case FontType::Device: return ascii(activation, "device");
    }
    // Reached only if the stored type is none of the listed values; it gives the function an
    // answer on every path.
    return ascii(activation, "device");
}

// Answers whether the font has a glyph for all of the text. Empty text is covered, since no
// character fails.
Result<Value> has_glyphs(Activation& activation, Value receiver, std::span<const Value> args) {
    const vindle::font::Font* f = font_of(receiver);
    if (f == nullptr) return Value::boolean(false);
    const Value v = args.empty() ? Value::null() : args[0];
    // Null or another non-string value is checked as the four letters of "null", so the answer
    // then depends on whether the font has n, u and l.
    const common::AvmString text =
        v.is_string() ? v.as_string() : common::AvmString::new_utf8(activation.gc(), "null");
    bool all = true;
    // The callback has no way to end the walk, so once a glyph is missing `all` stays false and
    // the remaining characters skip the lookup.
    vindle::font::for_each_char(text.as_wstr(), [&](size_t, size_t, char32_t c) {
        if (all && f->get_glyph_for_char(c) == nullptr) all = false;
    });
    return Value::boolean(all);
}

}  // namespace vindle::avm2::globals::flash::text::font
