// Real movies: ffmpeg writes MJPEG video as SWF (a shape filled with each
// frame's DefineBitsJPEG2 bitmap). Frame k is rebuilt here by hand as a command
// list (no player yet) from the file's own tags, drawn by the backend and
// compared with ffmpeg's decode of frame k.

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "render/shape_geometry.hpp"
#include "render/software/tests/backend_support.hpp"
#include "render/utils.hpp"
#include "swf/place_object.hpp"
#include "swf/shape.hpp"

namespace vindle::render_software::test {
namespace {

namespace fs = std::filesystem;

// True only when the shell ran the command and it exited with status 0, so a missing program and a
// failing one both answer false.
bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// A file that cannot be opened gives an empty vector instead of an error; the size assertions in
// the test catch that.
std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Answers the bitmap lookups made while a shape is registered. It holds a single bitmap:
// draw_frame overwrites id and handle at each JPEG tag, so after the tag loop it knows only the
// latest one.
class OneBitmap final : public render::BitmapSource {
public:
    std::optional<render::BitmapHandle> bitmap;
    uint16_t id = 0;
    std::optional<render::BitmapSize> bitmap_size(uint16_t) const override { return std::nullopt; }
    std::optional<render::BitmapHandle> bitmap_handle(uint16_t want, render::RenderBackend&) override {
        if (want == id) return bitmap;
        return std::nullopt;
    }
};

struct Movie {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

// Draws frame k of an uncompressed ffmpeg SWF; answers the frame buffer.
std::vector<uint8_t> draw_frame(const Movie& movie, uint32_t k, SoftwareRenderBackend& b) {
    const auto& d = movie.bytes;
    const uint8_t version = d[3];
    // The frame rectangle starts at byte 8; its top five bits give the width in bits of each of
    // its four fields.
    const size_t nbits = d[8] >> 3;
    // Skips the 8 fixed header bytes, the rectangle rounded up to whole bytes, then two bytes each
    // of frame rate and frame count. With nbits 13 the rectangle has 57 bits, so 8 bytes, and the
    // first tag starts at 20.
    size_t p = 8 + (5 + 4 * nbits + 7) / 8 + 4;
    std::optional<swf::Shape> shape;
    OneBitmap source;
    std::optional<swf::Matrix> place;
    uint32_t frame = 0;
    while (p + 2 <= d.size()) {
        // A tag header is a little-endian 16-bit word: the upper ten bits are the code, the lower
        // six the length. A length of 63 means that the real one follows in 32 bits.
        const uint16_t cl = d[p] | d[p + 1] << 8;
        p += 2;
        const uint16_t code = cl >> 6;
        size_t len = cl & 63;
        if (len == 63) {
            len = d[p] | d[p + 1] << 8 | d[p + 2] << 16 | size_t{d[p + 3]} << 24;
            p += 4;
        }
        std::span<const uint8_t> body(d.data() + p, len);
        // Moving on before the body is read lets tags with other codes be skipped by their length
        // alone.
        p += len;
        swf::Reader r(body, version);
        if (code == 2) {
            auto s = swf::read_define_shape(r, 1);
            EXPECT_TRUE(s.has_value());
            if (s) shape = std::move(*s);
        } else if (code == 21) {
            // The body is a two-byte character id followed by the JPEG data. The id is kept so
            // that the shape's fill finds this bitmap.
            source.id = body[0] | body[1] << 8;
            auto decoded = render::decode_define_bits_jpeg(body.subspan(2), std::nullopt);
            EXPECT_TRUE(decoded.has_value());
            if (decoded) source.bitmap = *b.register_bitmap(std::move(*decoded));
        } else if (code == 4) {
            auto po = swf::read_place_object(r);
            EXPECT_TRUE(po.has_value());
            if (po) place = po->matrix;
        } else if (code == 1) {
            // A show-frame tag closes a frame. For k = 3 the first three are counted and the
            // fourth stops the loop, leaving the shape, bitmap and placement last seen before it.
            if (frame == k) break;
            ++frame;
        } else if (code == 0) {
            break;
        }
    }
    EXPECT_EQ(frame, k);
    EXPECT_TRUE(shape && source.bitmap && place);
    if (!shape || !source.bitmap || !place) return {};
    // Registered only after the loop, when source holds the bitmap of the wanted frame.
    auto handle = b.register_shape(render::DistilledShape::from(*shape), source);
    CommandList c;
    render::Transform t;
    t.matrix = render::Matrix::from_swf(*place);
    c.render_shape(handle, t);
    b.submit_frame(Color{0, 0, 0, 255}, std::move(c), {});
    return frame_pixels(b);
}

// Peak signal-to-noise ratio in decibels over red, green and blue; alpha is left out. Both buffers
// must be RGBA, of equal size and not empty. Identical pictures answer 99 because the formula
// would divide by zero.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double se = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        for (int c = 0; c < 3; ++c, ++n) {
            const double diff = double(a[i + c]) - double(b[i + c]);
            se += diff * diff;
        }
    const double mse = se / double(n);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(BackendFfmpeg, MjpegMovieFramesMatchFfmpegsDecode) {
    if (!run("ffmpeg -version > /dev/null 2>&1")) GTEST_SKIP() << "ffmpeg is not installed";
    // A writable array, since mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/vindle-mjpeg-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir(tmpl);
    const uint32_t w = 160, h = 120;
    const std::string swf = (dir / "movie.swf").string();
    // Full-resolution chroma (444) keeps differences in chroma upsampling out of the comparison.
    ASSERT_TRUE(
        run("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -frames:v 4 -c:v mjpeg "
            "-pix_fmt yuvj444p -q:v 3 -f swf " +
            swf));
    Movie movie{w, h, slurp(swf)};
    ASSERT_GT(movie.bytes.size(), 21u);
    // FWS marks an uncompressed movie; draw_frame reads tags straight from the bytes and could not
    // follow a compressed body.
    ASSERT_EQ(std::string(movie.bytes.begin(), movie.bytes.begin() + 3), "FWS");
    for (uint32_t k : {0u, 3u}) {
        SCOPED_TRACE(k);
        const std::string raw = (dir / ("frame" + std::to_string(k) + ".rgba")).string();
        // The comma inside eq() is escaped so that ffmpeg does not take it for the separator
        // between two filters.
        ASSERT_TRUE(run("ffmpeg -v error -y -i " + swf + " -vf \"select=eq(n\\," + std::to_string(k) +
                        ")\" -frames:v 1 -f rawvideo -pix_fmt rgba " + raw));
        const auto theirs = slurp(raw);
        ASSERT_EQ(theirs.size(), size_t{w} * h * 4);
        SoftwareRenderBackend b({w, h, 1.0}, options(true, true, 2));
        const auto ours = draw_frame(movie, k, b);
        ASSERT_EQ(ours.size(), theirs.size());
        // 40 dB is a mean squared error of about 6.5, or 2.5 levels per channel, which leaves room
        // for rounding between two JPEG decoders.
        EXPECT_GE(psnr(ours, theirs), 40.0);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vindle::render_software::test
