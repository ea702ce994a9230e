// The XML pull reader over arbitrary bytes: every event and every attribute,
// with lenient and strict options; nothing may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xml/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int mode = 0; mode < 2; ++mode) {
        vindle::xml::ReaderOptions options;
        options.check_comments = mode == 1;
        options.require_closed = mode == 1;
        vindle::xml::Reader reader(text, options);
        for (size_t n = 0; n <= size + 1; ++n) {
            auto ev = reader.next();
            if (!ev || ev->kind == vindle::xml::EventKind::Eof) break;
            if (ev->kind == vindle::xml::EventKind::Start || ev->kind == vindle::xml::EventKind::Empty)
                for (auto it = ev->attributes(); auto a = it.next();)
                    if (!*a) break;
            if (ev->kind == vindle::xml::EventKind::Decl) (void)vindle::xml::decl_version(ev->content);
        }
    }
    return 0;
}
