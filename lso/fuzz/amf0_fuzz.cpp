// Reads AMF0 values one after the other with one decoder, as a ByteArray or a
// LocalConnection would, writes each one read back and reads that again.
#include <cstddef>
#include <cstdint>

#include "lso/amf0.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vindle::lso;
    AMF0Decoder dec;
    std::span<const uint8_t> in(data, size);
    for (int i = 0; i < 1000 && !in.empty(); ++i) {
        auto r = parse_single_element(dec, in);
        if (!r) break;
        if (r->rest.size() >= in.size()) __builtin_trap();  // every value consumes input
        in = r->rest;
        (void)debug_string(*r->value, 1 << 16);
        std::vector<uint8_t> out;
        if (write_value(out, *r->value)) {
            AMF0Decoder again;
            if (!parse_single_element(again, out)) __builtin_trap();  // our own output reads back
        }
    }
    return 0;
}
