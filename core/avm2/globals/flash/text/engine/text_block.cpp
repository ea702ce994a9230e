// The natives of flash.text.engine.TextBlock's properties: each setter checks
// its value before anything is stored; the settings the line builder does not
// use record their stub.

#include <array>

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/object/content_element_object.hpp"
#include "core/avm2/object/text_engine_objects.hpp"
#include "core/avm2/object/vector_object.hpp"

namespace vindle::avm2::globals::flash::text::engine::text_block {

namespace {

constexpr std::string_view OWNER = "flash.text.engine.TextBlock";
constexpr std::array<std::string_view, 4> CREATION_RESULT{"complete", "emergency", "insufficientWidth",
                                                          "success"};

TextBlockObjectData* block_of(const Value& v) {
    return v.is_object() ? v.as_object().as<TextBlockObjectData>() : nullptr;
}

Value argn(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::null(); }

Value ascii(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), s));
}

Value object_or_null(const Object& o) { return o ? Value::object(o) : Value::null(); }

// An enumerated setting: TypeError 2007 for null, ArgumentError 2008 for a
// string that is not one of `names` or is `refused`.
template <size_t N>
Result<uint8_t> parse_enum(Activation& activation, const Value& v,
                           const std::array<std::string_view, N>& names, std::string_view param,
                           std::string_view refused) {
    if (!v.is_string()) return fail(make_error_2007(activation, param));
    const std::string s = v.as_string().to_utf8();
    for (size_t i = 0; i < N; ++i)
        if (names[i] == s && s != refused) return static_cast<uint8_t>(i);
    return fail(make_error_2008(activation, param));
}

// A new Vector holding a copy of `vector`'s elements, element class and fixed flag.
Result<Value> copy_vector(Activation& activation, const Object& vector) {
    auto* data = vector.as<VectorObjectData>();
    if (data == nullptr) return Value::null();
    VectorStorage copy = [&] {
        auto storage = data->storage();
        return VectorStorage(*storage);
    }();
    auto made = vector_from_vector(activation, std::move(copy));
    if (!made) return fail(std::move(made).error());
    return Value::object(*made);
}

}  // namespace

#define VINDLE_TB_OR(value)                          \
    TextBlockObjectData* block = block_of(receiver); \
    if (block == nullptr) return value;              \
    TextBlockRecord& r = block->record();

Result<Value> get_apply_non_linear_font_scaling(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    return Value::boolean(r.apply_non_linear_font_scaling);
}

Result<Value> set_apply_non_linear_font_scaling(Activation& activation, Value receiver,
                                                std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    record_stub(activation, OWNER, "applyNonLinearFontScaling (setter)");
    r.apply_non_linear_font_scaling = argn(args, 0).coerce_to_boolean();
    return Value::undefined();
}

Result<Value> get_baseline_font_description(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    return object_or_null(r.baseline_font_description);
}

Result<Value> set_baseline_font_description(Activation& activation, Value receiver,
                                            std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    record_stub(activation, OWNER, "baselineFontDescription (setter)");
    const Value v = argn(args, 0);
    r.baseline_font_description = v.is_object() ? v.as_object() : Object();
    activation.gc().write_barrier(block);
    return Value::undefined();
}

Result<Value> get_baseline_font_size(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    return Value::number(r.baseline_font_size);
}

Result<Value> set_baseline_font_size(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    const double v = argn(args, 0).as_f64();
    if (v < 0) return fail(make_error_2004(activation, 1));
    record_stub(activation, OWNER, "baselineFontSize (setter)");
    r.baseline_font_size = v;
    return Value::undefined();
}

Result<Value> get_baseline_zero(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    return ascii(activation, text_engine::TEXT_BASELINE[r.baseline_zero]);
}

Result<Value> set_baseline_zero(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    auto v = parse_enum(activation, argn(args, 0), text_engine::TEXT_BASELINE, "baselineZero",
                        "useDominantBaseline");
    if (!v) return fail(std::move(v).error());
    record_stub(activation, OWNER, "baselineZero (setter)");
    r.baseline_zero = *v;
    return Value::undefined();
}

Result<Value> get_bidi_level(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    return Value::integer(r.bidi_level);
}

Result<Value> set_bidi_level(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    const Value v = argn(args, 0);
    const int32_t level =
        v.kind() == Value::Kind::Integer ? v.as_integer() : static_cast<int32_t>(v.as_f64());
    if (level < 0) return fail(make_error_2004(activation, 1));
    record_stub(activation, OWNER, "bidiLevel (setter)");
    r.bidi_level = level;
    return Value::undefined();
}

Result<Value> get_line_rotation(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    return ascii(activation, text_engine::TEXT_ROTATION[r.line_rotation]);
}

Result<Value> set_line_rotation(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    auto v = parse_enum(activation, argn(args, 0), text_engine::TEXT_ROTATION, "lineRotation", "auto");
    if (!v) return fail(std::move(v).error());
    record_stub(activation, OWNER, "lineRotation (setter)");
    r.line_rotation = *v;
    return Value::undefined();
}

Result<Value> get_tab_stops(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    if (!r.tab_stops) return Value::null();
    return copy_vector(activation, r.tab_stops);
}

Result<Value> set_tab_stops(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    record_stub(activation, OWNER, "tabStops (setter)");
    const Value v = argn(args, 0);
    Object stored;
    if (v.is_object()) {
        auto copy = copy_vector(activation, v.as_object());
        if (!copy) return fail(std::move(copy).error());
        if (copy->is_object()) stored = copy->as_object();
    }
    if ((block = block_of(receiver)) == nullptr) return Value::undefined();
    block->record().tab_stops = stored;
    activation.gc().write_barrier(block);
    return Value::undefined();
}

Result<Value> get_text_justifier(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    return object_or_null(r.text_justifier);
}

Result<Value> set_text_justifier(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    const Value v = argn(args, 0);
    if (!v.is_object()) return fail(make_error_2007(activation, "textJustifier"));
    record_stub(activation, OWNER, "textJustifier (setter)");
    r.text_justifier = v.as_object();
    activation.gc().write_barrier(block);
    return Value::undefined();
}

Result<Value> get_content(Activation&, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    return object_or_null(r.content);
}

Result<Value> set_content(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_TB_OR(Value::undefined())
    const Value v = argn(args, 0);
    if (v.is_nullish()) {
        r.content = Object();
        return Value::undefined();
    }
    auto* element = v.is_object() ? v.as_object().as<ContentElementObjectData>() : nullptr;
    if (element == nullptr || element->content.borrow()->kind == ElementContent::Kind::Uninitialized)
        return fail(make_error_2004(activation, 1));
    r.content = v.as_object();
    activation.gc().write_barrier(block);
    return Value::undefined();
}

Result<Value> get_text_line_creation_result(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_TB_OR(Value::undefined())
    if (!r.creation_result) return Value::null();
    return ascii(activation, CREATION_RESULT[*r.creation_result]);
}

Result<Value> get_first_invalid_line(Activation& activation, Value, std::span<const Value>) {
    record_stub(activation, OWNER, "firstInvalidLine (getter)");
    return Value::null();
}

#undef VINDLE_TB_OR

}  // namespace vindle::avm2::globals::flash::text::engine::text_block
