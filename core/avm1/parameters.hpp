#pragma once
// `ParametersExt`: typed access to the arguments of a native, by position. A
// position past the end is a missing argument; the number accessors convert
// through `Value::coerce_to_f64` (which may call "valueOf" and fail).

#include <cstdint>
#include <optional>
#include <span>

#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/value.hpp"

namespace vindle::avm1 {

struct ParametersExt {
    std::span<const Value> args;

    Value get_value(size_t i) const { return i < args.size() ? args[i] : Value(); }
    bool get_bool(uint8_t swf_version, size_t i) const {
        return i < args.size() && args[i].as_bool(swf_version);
    }
    Result<int32_t> get_i32(Activation& a, size_t i) const {
        auto d = get_value(i).coerce_to_f64(a);
        if (!d) return fail(d.error());
        return wrapping_i32(*d);
    }
    Result<uint32_t> get_u32(Activation& a, size_t i) const {
        auto d = get_value(i).coerce_to_f64(a);
        if (!d) return fail(d.error());
        return wrapping_u32(*d);
    }
    Result<std::optional<int32_t>> try_get_i32(Activation& a, size_t i) const {
        if (i >= args.size()) return std::optional<int32_t>();
        auto v = get_i32(a, i);
        if (!v) return fail(v.error());
        return std::optional<int32_t>(*v);
    }
    Result<std::optional<uint32_t>> try_get_u32(Activation& a, size_t i) const {
        if (i >= args.size()) return std::optional<uint32_t>();
        auto v = get_u32(a, i);
        if (!v) return fail(v.error());
        return std::optional<uint32_t>(*v);
    }
    Result<std::optional<uint8_t>> try_get_u8(Activation& a, size_t i) const {
        if (i >= args.size()) return std::optional<uint8_t>();
        auto d = args[i].coerce_to_f64(a);
        if (!d) return fail(d.error());
        return std::optional<uint8_t>(wrapping_u8(*d));
    }
};

}  // namespace vindle::avm1
