// Reads a header and then every tag of arbitrary bytes, as a player would while
// a stream arrives.
#include <cstddef>
#include <cstdint>

#include "flv/tag.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vindle::flv::Cursor c(std::span<const uint8_t>(data, size));
    if (auto h = vindle::flv::Header::parse(c)) c.pos = h->data_offset;
    for (int i = 0; i < 100000; ++i) {
        uint64_t before = c.pos;
        auto tag = vindle::flv::Tag::parse(c);
        if (!tag) break;
        if (c.pos <= before) __builtin_trap();  // every tag moves the cursor forward
        if (auto* s = std::get_if<vindle::flv::ScriptData>(&tag->data.value))
            for (const auto& v : s->variables) (void)vindle::flv::debug_string(v);
    }
    return 0;
}
