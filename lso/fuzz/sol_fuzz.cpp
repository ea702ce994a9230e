// Reads a shared-object file; a file that reads is written again and read back.
#include <cstddef>
#include <cstdint>

#include "lso/sol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vindle::lso;
    read::Reader reader;
    auto doc = reader.parse(std::span<const uint8_t>(data, size));
    if (!doc) return 0;
    for (const auto& e : doc->body) (void)debug_string(e, 1 << 16);
    auto bytes = write::write_to_bytes(*doc);
    if (bytes && !doc->body.empty()) {
        read::Reader again;
        if (!again.parse(*bytes)) __builtin_trap();
    }
    return 0;
}
