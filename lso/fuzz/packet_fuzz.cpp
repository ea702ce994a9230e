// Reads a remoting packet; a packet that reads is written again and read back.
#include <cstddef>
#include <cstdint>

#include "lso/packet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vindle::lso::packet;
    auto p = read::parse(std::span<const uint8_t>(data, size));
    if (!p) return 0;
    auto bytes = write::write_to_bytes(*p);
    if (bytes && !read::parse(*bytes)) __builtin_trap();
    return 0;
}
