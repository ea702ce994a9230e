// Writes the VP6 fixture streams as FLV files (codec 4 and codec 5), for ffmpeg
// to decode as the oracle. Used by tests/fixtures/make-fixtures.sh.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "video/vp6/tests/stream_writer.hpp"

using vindle::vp6::testing::FrameOptions;
using vindle::vp6::testing::StreamWriter;

namespace {

// Appends the low `bytes` bytes of x, most significant first: 300 in 3 bytes gives 0, 1, 44.
void be(std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = bytes; i-- > 0;) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

bool write_flv(const std::string& path, int codec, const std::vector<std::vector<uint8_t>>& frames) {
    // The 9 is the length of the FLV header itself; the last four zeros are the size of the tag
    // before the first, which has none.
    std::vector<uint8_t> f = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
    uint32_t ts = 0;
    for (const auto& frame : frames) {
        // A codec 5 frame starts with a 3-byte offset to its alpha data, so its VP6 header begins
        // at byte 3. A clear top bit there marks a key frame.
        const bool key = (frame[codec == 5 ? 3 : 0] & 0x80) == 0;
        // Frame type in the high four bits, codec in the low four: a codec 4 key frame gives 0x14,
        // a codec 5 inter frame 0x25.
        std::vector<uint8_t> body = {static_cast<uint8_t>((key ? 1 : 2) << 4 | codec), 0};
        body.insert(body.end(), frame.begin(), frame.end());
        f.push_back(9);
        be(f, static_cast<uint32_t>(body.size()), 3);
        be(f, ts, 3);
        // The timestamp's upper byte, which follows its lower three; eight frames 100 ms apart end
        // at 700, so it stays zero.
        f.push_back(0);
        be(f, 0, 3);
        f.insert(f.end(), body.begin(), body.end());
        // Each tag is followed by its full size: 11 header bytes plus the body.
        be(f, static_cast<uint32_t>(body.size() + 11), 4);
        ts += 100;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    return static_cast<bool>(out);
}

// Key frame, inter frames (some golden), a second key frame, more inter frames.
std::vector<std::vector<uint8_t>> stream(bool alpha, uint8_t mb_w, uint8_t mb_h, FrameOptions key,
                                         uint32_t seed) {
    StreamWriter w(alpha, static_cast<uint16_t>(mb_w * 16), static_cast<uint16_t>(mb_h * 16), seed);
    key.key = true;
    key.mb_w = mb_w;
    key.mb_h = mb_h;
    for (int i = 0; i < 8; ++i) {
        // Frames 0 and 5 keep the key flag from this copy. With a key quant of 30, frame 5 uses
        // 39, and frames 1 to 4 use 33, 36, 30 and 33.
        FrameOptions o = key;
        if (i == 5) {
            o.quant = static_cast<uint8_t>(key.quant + 9);
        } else if (i != 0) {
            o.key = false;
            o.quant = static_cast<uint8_t>(key.quant + 3 * (i % 3));
            o.golden = i == 3;
            // Frame 2 sets the golden flag for alpha alone, frame 3 for both.
            o.alpha_golden = i == 2 || i == 3;
            o.loop_filter = i != 4;
        }
        if (!w.frame(o)) {
            std::fprintf(stderr, "no decodable frame %d\n", i);
            // An empty list stands for failure, which main turns into exit code 1.
            return {};
        }
    }
    return w.frames();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    FrameOptions bilinear;
    bilinear.quant = 30;
    FrameOptions autoselect;
    autoselect.quant = 12;
    autoselect.filter_autoselect = true;
    FrameOptions bicubic;
    bicubic.quant = 40;
    bicubic.bicubic = true;
    bicubic.filter_set = 11;
    struct Out {
        const char* name;
        int codec;
        std::vector<std::vector<uint8_t>> frames;
    };
    const Out outs[] = {
        {"vp6_bilinear", 4, stream(false, 5, 4, bilinear, 1)},
        {"vp6_autoselect", 4, stream(false, 4, 3, autoselect, 100)},
        {"vp6_bicubic", 4, stream(false, 3, 3, bicubic, 200)},
        {"vp6a", 5, stream(true, 4, 3, autoselect, 300)},
        {"vp6_large", 4, stream(false, 16, 12, bilinear, 400)},
    };
    for (const auto& o : outs) {
        // The empty test comes first, so a failed stream leaves no file of its own, while files
        // written before it stay.
        if (o.frames.empty() || !write_flv(dir + "/" + o.name + ".flv", o.codec, o.frames)) return 1;
    }
    return 0;
}
