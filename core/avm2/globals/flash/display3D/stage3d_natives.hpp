#pragma once
// What the Stage3D natives share: argument reading, the parsing of the
// enumeration strings, the receivers' records and stub reports.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/numeric.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/object/stage3d_objects.hpp"
#include "core/avm2/value.hpp"
#include "render/backend.hpp"
#include "render/stage3d.hpp"

namespace vindle::avm2::globals::stage3d_natives {

inline Value arg(std::span<const Value> args, size_t i) {
    return i < args.size() ? args[i] : Value::undefined();
}

// A declared int or uint argument as an unsigned 32-bit value (-1 is 4294967295).
inline uint32_t u32_arg(std::span<const Value> args, size_t i) {
    const Value v = arg(args, i);
    if (v.kind() == Value::Kind::Integer) return static_cast<uint32_t>(v.as_integer());
    return wrapping_u32(v.as_f64());
}

inline double number_arg(std::span<const Value> args, size_t i) { return arg(args, i).as_f64(); }
inline bool bool_arg(std::span<const Value> args, size_t i) { return arg(args, i).as_bool(); }

template <class K>
K* record_of(const Value& v) {
    return v.is_object() ? v.as_object().as<K>() : nullptr;
}

// An enumeration string: null is TypeError 2007, a string outside the set
// ArgumentError 2008, both naming `param`.
template <class T>
Result<T> parse_enum(Activation& activation, const Value& v, std::string_view param) {
    if (!v.is_string()) return fail(make_error_2007(activation, param));
    auto parsed = wstr::from_wstr<T>(v.as_string().as_wstr());
    if (!parsed) return fail(make_error_2008(activation, param));
    return *parsed;
}

// Records a method stub of `class_name`.`member` (with a detail) once per run.
void method_stub(Activation& activation, std::string_view class_name, std::string_view member,
                 std::optional<std::string_view> detail = std::nullopt);

// An error of a numbered message that takes no arguments.
Error error_without_args(Activation& activation, uint32_t id, ErrorBuilderFn builder);

// Sends `CopyBitmapDataToTexture` with premultiplied RGBA pixels of width x
// height into `texture`'s layer; a bitmap larger than the texture is refused
// with a warning.
void copy_pixels_to_texture(Context3DObjectData& context, std::span<const uint8_t> pixels, uint32_t width,
                            uint32_t height, const std::shared_ptr<render::Texture>& texture, uint32_t layer);

}  // namespace vindle::avm2::globals::stage3d_natives
