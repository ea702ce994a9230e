// Any bytes through every decoder and both stream splitters: the first byte
// picks the format (codec in the high nibble, rate, size and stereo bits as in
// a SWF format byte), the rest is the sound.
#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vindle::audio;
    if (size < 1) return 0;
    const uint8_t f = data[0];
    static constexpr uint32_t RATES[] = {5512, 11025, 22050, 44100};
    Format format{static_cast<Codec>(f >> 4), RATES[(f >> 2) & 3], (f & 2) != 0, (f & 1) != 0};
    std::span<const uint8_t> body(data + 1, size - 1);
    (void)decode_sound(format, body, true, 1 << 20);
    SwfStreamPackets packets(body, format.codec);
    if (auto d = make_decoder(format, body.size() > 4 ? body.first(4) : body)) {
        std::vector<Frame> out;
        while (auto p = packets.next()) {
            if (!(*d)->decode(*p, out)) break;
        }
    }
    (void)split_flv_audio_tag(body);
    return 0;
}
