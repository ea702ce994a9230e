// Reads arbitrary bytes as text-field HTML (8-bit, and 16-bit through UTF-8) with
// every setting, writes the runs back and reads that again: the run lengths must
// always cover the text exactly.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/html/html_writer.hpp"
#include "core/html/style_sheet.hpp"
#include "core/html/text_format.hpp"

namespace {

using namespace vindle::html;

void check(const FormatSpans& fs) {
    size_t sum = 0;
    for (const auto& s : fs.spans()) sum += s.length;
    if (sum != fs.text().len() || fs.spans().empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    const uint8_t flags = data[0];
    const std::span<const uint8_t> rest(data + 1, size - 1);
    WString html(WStr::from_units(rest));
    if (flags & 1) html = WString::from_utf8_bytes(rest);
    StyleSheet sheet;
    TextFormat hidden;
    hidden.display = TextDisplay::None;
    sheet.set_style(WString::from_utf8("x"), hidden);
    TextFormat def;
    def.size = 12;
    const uint8_t version = static_cast<uint8_t>(5 + (flags >> 4));
    const FormatSpans fs = FormatSpans::from_html(html, def, (flags & 2) ? &sheet : nullptr, (flags & 4) != 0,
                                                  (flags & 8) != 0, version);
    check(fs);
    const WString out = write_html(fs, version);
    check(FormatSpans::from_html(out, def, nullptr, true, false, version));
    return 0;
}
