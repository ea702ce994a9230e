// flash.crypto.generateRandomBytes: bytes from the system's entropy source.

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2::globals::flash::crypto {

// Turns the count argument into a new ByteArray of that length: the count is range-checked first,
// a local buffer is filled piece by piece from the system, and the finished bytes go into the
// array's storage in one write.
Result<Value> generate_random_bytes(Activation& activation, Value, std::span<const Value> args) {
    const Value count_value = args.empty() ? Value::integer(0) : args[0];
    const double count = count_value.as_f64();
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. A
    // missing argument counts as 0 and ends here; 1.9 passes and is cut to 1 below.
    if (!(count >= 1 && count <= 1024)) return fail(make_error_2004(activation, 0));
    const auto n = static_cast<size_t>(count);
    Value made = VINDLE_TRY(activation.avm2().classes().byte_array.construct_with_args(activation, {}));
    Object bytes = made.as_object();
    auto* data = bytes.as<ByteArrayObjectData>();
    if (data == nullptr) fatal("ByteArray constructor should make a ByteArray");
    auto storage = data->storage_mut();
    if (!storage->set_length(n)) fatal("generateRandomBytes: a ByteArray of 1024 bytes should fit");
    storage->set_position(0);
    std::vector<uint8_t> buffer(n);
    // At most 256 bytes per request, which getrandom never cuts short.
    for (size_t got = 0; got < n;) {
        const size_t piece = std::min<size_t>(256, n - got);
        const ssize_t r = ::getrandom(buffer.data() + got, piece, 0);
        // An interrupted call delivered nothing and `got` has not moved, so the same piece is
        // asked for again. For 600 bytes the pieces are 256, 256 and 88.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) fatal("generateRandomBytes: the system's entropy source failed");
        got += static_cast<size_t>(r);
    }
    if (!storage->write_at(buffer, 0)) fatal("generateRandomBytes: writing within the length failed");
    return made;
}

}  // namespace vindle::avm2::globals::flash::crypto
