// casi32 and mfence over the caller's domain memory. Scripts run on one
// thread: casi32 is a plain read-compare-write, mfence orders nothing, and
// each records a stub saying that they are no real atomic operations.

#include <cstring>

#include "core/avm2/avm2.hpp"
#include "core/avm2/byte_array_error.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/vindle_internal.hpp"
#include "core/stub.hpp"

namespace vindle::avm2::globals::memory_intrinsics {

namespace {

constexpr const char* PACKAGE = "avm2.intrinsics.memory";

// The call path has made every declared parameter an int already.
Result<int32_t> int_arg(Activation& activation, std::span<const Value> args, size_t i) {
    if (i >= args.size()) return 0;
    return args[i].coerce_to_i32<Error>(activation);
}

}  // namespace

Result<Value> casi32(Activation& activation, Value, std::span<const Value> args) {
    auto addr = static_cast<uint32_t>(VINDLE_TRY(int_arg(activation, args, 0)));
    int32_t expected = VINDLE_TRY(int_arg(activation, args, 1));
    int32_t replacement = VINDLE_TRY(int_arg(activation, args, 2));
    DomainData& domain = *activation.domain();
    const size_t len = Domain::memory_len(domain);
    // The address is unsigned here, so a negative one is out of range. A
    // memory shorter than one value passes and ends at its end of file.
    if (addr % 4 != 0 || (len >= 4 && addr > len - 4))
        return fail(make_error_no_args_runtime(activation, 1506, range_error));
    vindle_internal::encounter_stub(activation, Stub::avm2_method(PACKAGE, "casi32"));
    uint8_t at[4];
    if (len < 4 || addr > len - 4 || !Domain::read_memory(domain, addr, at))
        return fail(to_avm(activation, common::ByteArrayError::EndOfFile));
    auto stored = static_cast<int32_t>(uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 |
                                       uint32_t{at[3]} << 24);
    if (stored == expected) {
        auto r = static_cast<uint32_t>(replacement);
        const uint8_t out[4] = {static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8),
                                static_cast<uint8_t>(r >> 16), static_cast<uint8_t>(r >> 24)};
        Domain::write_memory(domain, addr, out);
    }
    return Value::integer(stored);
}

Result<Value> mfence(Activation& activation, Value, std::span<const Value>) {
    vindle_internal::encounter_stub(activation, Stub::avm2_method(PACKAGE, "mfence"));
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::memory_intrinsics
