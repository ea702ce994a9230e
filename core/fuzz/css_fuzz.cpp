// Reads arbitrary bytes as a style sheet and turns every declaration name into
// camel case and every value into a font list.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/html/style_sheet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    using namespace vindle::html;
    const WStr css = WStr::from_units(std::span<const uint8_t>(data, size));
    auto rules = CssStream(css).parse();
    if (!rules) return 0;
    for (const auto& [sel, decls] : *rules) {
        if (sel.is_empty()) __builtin_trap();
        for (const auto& [name, value] : decls) {
            (void)transform_dashes_to_camel_case(name);
            (void)parse_font_list(value);
        }
    }
    return 0;
}
