// Sniffs arbitrary loaded bytes, opening signed-data envelopes: whatever comes
// back must be a view into the given bytes whose kind matches its own sniff.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/loader/content_type.hpp"

namespace {
bool within(std::span<const uint8_t> part, std::span<const uint8_t> whole) {
    if (part.empty()) return true;
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (auto payload = vindle::unwrap_signed_data(bytes); payload && !within(*payload, bytes))
        __builtin_trap();
    const vindle::SniffedData sniffed = vindle::sniff_unwrapped(bytes);
    if (!within(sniffed.data, bytes)) __builtin_trap();
    if (sniffed.type != vindle::sniff_content_type(sniffed.data)) __builtin_trap();
    return 0;
}
