// SWF string decoding and XML unescaping take any bytes without failing (apart
// from the validation error of invalid UTF-8), and unescaped text stays valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/movie/xml.hpp"

using namespace vindle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    for (auto enc : {common::TextEncoding::Utf8, common::TextEncoding::Windows1252}) {
        const wstr::WStrCow s = common::decode(bytes, enc);
        if (s.view().len() > size) __builtin_trap();
    }
    const bool valid = !wstr::validate_utf8(bytes);
    for (auto r : {common::xml::avm1_unescape(text), common::xml::avm2_unescape(text)}) {
        if (r.has_value() != valid) __builtin_trap();
        if (r && wstr::validate_utf8(*r)) __builtin_trap();
    }
    return 0;
}
