// Lenient and AVM1 decoding accept any bytes; what leaves the engine as UTF-8 is
// always valid, and valid UTF-8 survives a round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "wstr/ops.hpp"
#include "wstr/parse.hpp"
#include "wstr/wstr.hpp"

using namespace vindle::wstr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    WString s = WString::from_utf8_bytes(bytes);
    if (s.len() > size) __builtin_trap();
    const auto utf8 = s.to_utf8_lossy();
    if (validate_utf8(utf8.view())) __builtin_trap();
    if (!validate_utf8(bytes) && WString::from_utf8(text).to_utf8() != text) __builtin_trap();

    const auto avm1 = avm1_utf8_to_str(bytes);
    if (validate_utf8(avm1.view())) __builtin_trap();

    std::string debug;
    str_debug_fmt(s, debug);
    (void)from_wstr<double>(s);
    (void)from_wstr_radix<int32_t>(s, 10);
    (void)from_wstr_radix_wrapping<uint16_t>(s, 16);
    (void)str_to_lowercase(s);
    return 0;
}
