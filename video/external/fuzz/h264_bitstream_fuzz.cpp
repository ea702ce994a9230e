// Reads the input as an AVC decoder configuration record (its length in the
// first two bytes) followed by one frame of length-prefixed NAL units, as the
// H.264 adapter does before anything reaches the library.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "video/external/h264_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t n = size_t{data[0]} << 8 | data[1];
    if (n > size - 2) n = size - 2;
    std::span<const uint8_t> record(data + 2, n), frame(data + 2 + n, size - 2 - n);
    uint8_t length_size = 0;
    auto parsed = vindle::video::parse_avc_configuration(record, length_size);
    if (parsed && (parsed->sps.data() < record.data() || parsed->pps.data() + parsed->pps.size() > record.data() + record.size()))
        std::abort();
    if (length_size == 0) length_size = static_cast<uint8_t>((size & 3) + 1);
    std::vector<uint8_t> out;
    auto converted = vindle::video::to_annex_b(frame, length_size, out);
    // Each unit gains a three-byte start code and loses its prefix.
    if (converted && out.size() > frame.size() * 4) std::abort();
    return 0;
}
