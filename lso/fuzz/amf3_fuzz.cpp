// Reads AMF3 values one after the other with one decoder, writes them with one
// encoder and reads that output again.
#include <cstddef>
#include <cstdint>

#include "lso/amf3.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vindle::lso;
    AMF3Decoder dec;
    AMF3Encoder enc;
    std::vector<uint8_t> out;
    bool written = true;
    std::span<const uint8_t> in(data, size);
    size_t count = 0;
    for (int i = 0; i < 1000 && !in.empty(); ++i) {
        auto r = dec.parse_single_element(in);
        if (!r) break;
        if (r->rest.size() >= in.size()) __builtin_trap();
        in = r->rest;
        (void)debug_string(*r->value, 1 << 16);
        if (written && out.size() < (1u << 24)) {
            written = enc.write_value(out, *r->value).has_value();
            ++count;
        }
    }
    if (written && count) {
        AMF3Decoder again;
        std::span<const uint8_t> o(out);
        for (size_t i = 0; i < count; ++i) {
            auto r = again.parse_single_element(o);
            if (!r) __builtin_trap();  // our own output reads back
            o = r->rest;
        }
    }
    return 0;
}
