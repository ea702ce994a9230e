/*
 * Runs the null and the software video backend against a fake renderer that counts bitmap
 * registrations and updates and keeps the last bytes it was given. A test registers a stream,
 * passes encoded frames through the backend and reads the fake's counters to learn which renderer
 * call a frame caused. The frames are built by hand: one-block Screen Video keyframes of a single
 * value and one bit-packed H.263 picture. Within a test the order of frames matters, since the
 * decoder's picture and the stream's bitmap carry over from one frame to the next.
 */
#include "video/software/backend.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "render/backend/null.hpp"
#include "render/testing/forwarding_renderer.hpp"

using namespace vindle;
using namespace vindle::video;

namespace {

// Both loss queries answer from one flag, which a test sets through the handle to make the backend
// see a lost bitmap.
class FakeBitmap final : public render::BitmapHandleImpl {
public:
    explicit FakeBitmap(int id) : id(id) {}
    std::string debug_text() const override { return "FakeBitmap"; }
    bool is_lost() const override { return lost; }
    bool needs_remaking() const override { return lost; }
    int id;
    bool lost = false;
};

// A renderer that records bitmap registrations and updates (and fails on
// request); everything else goes to the null renderer.
class FakeRenderer final : public render::testing::ForwardingRenderer {
public:
    FakeRenderer()
        : ForwardingRenderer(std::make_unique<render::NullRenderer>(render::ViewportDimensions{})) {}

    // `registered` also supplies the id of the next FakeBitmap, so the first bitmap has id 1.
    int registered = 0, updated = 0;
    bool fail = false;
    render::PixelRegion last_region;
    render::BitmapFormat last_format = render::BitmapFormat::Rgba;
    std::vector<uint8_t> last_bytes;
    std::vector<render::BitmapHandle> handles;

    // The failure check comes first, so a refused call changes neither the counters nor the last
    // recorded bitmap.
    std::expected<render::BitmapHandle, render::Error> register_bitmap(render::Bitmap bitmap) override {
        if (fail) return std::unexpected(render::Error::too_large());
        ++registered;
        keep(bitmap);
        handles.push_back(render::BitmapHandle::make<FakeBitmap>(registered));
        return handles.back();
    }
    std::expected<void, render::Error> update_texture(const render::BitmapHandle&, render::Bitmap bitmap,
                                                      render::PixelRegion region) override {
        if (fail) return std::unexpected(render::Error::too_large());
        ++updated;
        last_region = region;
        keep(bitmap);
        return {};
    }

    // Text and drawn-only bitmaps are registered as any other bitmap.
    std::expected<render::BitmapHandle, render::Error> register_text_bitmap(render::Bitmap b) override {
        // The qualified call runs RenderBackend's own body, whatever ForwardingRenderer does with
        // this method.
        return RenderBackend::register_text_bitmap(std::move(b));
    }
    std::expected<render::BitmapHandle, render::Error> register_bitmap_drawn_only(render::Bitmap b) override {
        return RenderBackend::register_bitmap_drawn_only(std::move(b));
    }
    std::string debug_info() const override { return "fake"; }
    std::string_view name() const override { return "fake"; }

private:
    // Copies the pixels, so a test can read them after the bitmap passed in is gone.
    void keep(const render::Bitmap& b) {
        last_format = b.format();
        auto d = b.data();
        last_bytes.assign(d.begin(), d.end());
    }
};

std::vector<uint8_t> screen_keyframe(uint8_t value) {
    // 16 x 16, one 16 x 16 block of one colour.
    std::vector<uint8_t> raw(16 * 16 * 3, value);
    // `n` starts as the worst-case size and compress lowers it to the real one, which both the
    // block's length field and the final insert rely on.
    uLongf n = compressBound(raw.size());
    std::vector<uint8_t> z(n);
    compress(z.data(), &n, raw.data(), raw.size());
    // 0x13 is frame type 1 with codec 3. Each following pair holds a block size nibble (0 means
    // 16) and a 12-bit dimension, here 16; the last two bytes are the block's length, high byte
    // first.
    std::vector<uint8_t> f = {
        0x13, 0x00, 16, 0x00, 16, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    f.insert(f.end(), z.begin(), z.begin() + static_cast<ptrdiff_t>(n));
    return f;
}

TEST(NullVideoBackend, RegistersEverythingDecodesNothing) {
    NullVideoBackend b;
    FakeRenderer r;
    for (uint8_t codec : {0, 2, 7, 200}) {
        auto h = b.register_video_stream(10, {16, 16}, static_cast<VideoCodec>(codec), VideoDeblocking{});
        ASSERT_TRUE(h.has_value());
        // An empty frame is enough here, while the Screen Video decoder would answer it with an
        // end-of-file error.
        EXPECT_EQ(*b.preload_video_stream_frame(*h, EncodedFrame{}), FrameDependency::None);
        EXPECT_EQ(b.decode_video_stream_frame(*h, EncodedFrame{}, r).error().kind(),
                  ErrorKind::DecodingNotSupported);
        EXPECT_TRUE(b.configure_video_stream_decoder(*h, {}).has_value());
    }
}

TEST(SoftwareVideoBackend, RefusesCodecsItCannotDecode) {
    SoftwareVideoBackend b;
    struct Case {
        uint8_t codec;
        const char* text;
    };
    const Case cases[] = {{7, "Unsupported video codec type: H264"},
                          {6, "Unsupported video codec type: ScreenVideoV2"},
                          {0, "Unsupported video codec type: None"},
                          {9, "Unsupported video codec type: Unknown(9)"}};
    for (const auto& c : cases) {
        // The refusal comes at registration, before a frame is seen.
        auto h = b.register_video_stream(1, {16, 16}, static_cast<VideoCodec>(c.codec), VideoDeblocking{});
        ASSERT_FALSE(h.has_value());
        EXPECT_EQ(to_string(h.error()), c.text);
    }
    for (uint8_t codec : {2, 3, 4, 5})
        EXPECT_TRUE(b.register_video_stream(1, {16, 16}, static_cast<VideoCodec>(codec), VideoDeblocking{}));
}

TEST(SoftwareVideoBackend, BitmapIsRegisteredOnceThenRewritten) {
    SoftwareVideoBackend b;
    FakeRenderer r;
    auto h = b.register_video_stream(2, {16, 16}, VideoCodec::ScreenVideo, VideoDeblocking{});
    ASSERT_TRUE(h.has_value());
    auto f1 = screen_keyframe(10);
    EXPECT_EQ(*b.preload_video_stream_frame(*h, EncodedFrame{f1}), FrameDependency::None);
    auto i1 = b.decode_video_stream_frame(*h, EncodedFrame{f1}, r);
    ASSERT_TRUE(i1.has_value());
    EXPECT_EQ(r.registered, 1);
    EXPECT_EQ(i1->width, 16u);
    EXPECT_EQ(r.last_format, render::BitmapFormat::Rgb);
    auto f2 = screen_keyframe(20);
    // The stream already has a usable bitmap, so this frame goes to update_texture and keeps the
    // handle.
    auto i2 = b.decode_video_stream_frame(*h, EncodedFrame{f2}, r);
    ASSERT_TRUE(i2.has_value());
    EXPECT_EQ(r.registered, 1);
    EXPECT_EQ(r.updated, 1);
    EXPECT_TRUE(i2->handle == i1->handle);
    // The region spans the whole 16 x 16 picture, its maxima being one past the last pixel.
    EXPECT_EQ(r.last_region.x_max, 16u);
    EXPECT_EQ(r.last_region.y_max, 16u);
    EXPECT_EQ(r.last_bytes[0], 20);

    // A lost bitmap: the next frame registers a new one.
    dynamic_cast<FakeBitmap&>(i2->handle.impl()).lost = true;
    auto i3 = b.decode_video_stream_frame(*h, EncodedFrame{f1}, r);
    ASSERT_TRUE(i3.has_value());
    EXPECT_EQ(r.registered, 2);
    EXPECT_FALSE(i3->handle == i1->handle);

    // Renderer failure: BitmapFailed, the stream keeps its bitmap.
    r.fail = true;
    // The bitmap from the third frame is not lost, so it is the update that the renderer refuses
    // here; the decoding itself succeeds.
    auto i4 = b.decode_video_stream_frame(*h, EncodedFrame{f2}, r);
    ASSERT_FALSE(i4.has_value());
    EXPECT_EQ(to_string(i4.error()), "Couldn't create bitmap for video frame");
    ASSERT_NE(i4.error().source_as<render::Error>(), nullptr);
    r.fail = false;
    auto i5 = b.decode_video_stream_frame(*h, EncodedFrame{f2}, r);
    ASSERT_TRUE(i5.has_value());
    EXPECT_TRUE(i5->handle == i3->handle);

    // A decoder failure leaves the bitmap as it was.
    const std::vector<uint8_t> bad = {0x23};
    // 0x23 is an inter frame. The earlier frames left a reference picture, so the decoder gets
    // past that check and stops at the header, which needs five bytes.
    auto i6 = b.decode_video_stream_frame(*h, EncodedFrame{bad}, r);
    ASSERT_FALSE(i6.has_value());
    EXPECT_EQ(i6.error().kind(), ErrorKind::Decoder);
    EXPECT_EQ(to_string(i6.error()), "Unexpected end of file");
}

TEST(SoftwareVideoBackend, UnknownHandles) {
    SoftwareVideoBackend b;
    FakeRenderer r;
    auto h = b.register_video_stream(1, {16, 16}, VideoCodec::ScreenVideo, VideoDeblocking{});
    ASSERT_TRUE(h.has_value());
    // The first key has an index that was not handed out, the second the right index with another
    // version.
    for (VideoStreamHandle bad :
         {VideoStreamHandle{h->index + 1, h->version}, VideoStreamHandle{h->index, h->version + 1}}) {
        // For a registered stream this empty frame would be a decoder error, so the answer shows
        // that the handle is looked up first.
        EXPECT_EQ(b.preload_video_stream_frame(bad, EncodedFrame{}).error().kind(),
                  ErrorKind::StreamNotRegistered);
        EXPECT_EQ(to_string(b.decode_video_stream_frame(bad, EncodedFrame{}, r).error()),
                  "Video stream is not registered");
        // Configuring an unknown stream is accepted, unlike preloading or decoding one.
        EXPECT_TRUE(b.configure_video_stream_decoder(bad, {}).has_value());
    }
}

TEST(SoftwareVideoBackend, H263StreamGivesYuvBitmaps) {
    SoftwareVideoBackend b;
    FakeRenderer r;
    auto h = b.register_video_stream(1, {16, 16}, VideoCodec::H263, VideoDeblocking::UseVideoPacketValue);
    ASSERT_TRUE(h.has_value());
    // Sorenson I-picture 16 x 16, one intra macroblock, INTRADC 255 everywhere.
    std::vector<uint8_t> bits;
    // Appends the low `n` bits of `v`, highest first, one vector element per bit.
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
    };
    // In order: start code, version, temporal reference, size format (0: two 8-bit dimensions
    // follow), width, height, picture type (0: intra), deblocking flag, quantizer and the bit that
    // ends the extra information.
    put(1, 17), put(0, 5), put(0, 8), put(0, 3), put(16, 8), put(16, 8), put(0, 2), put(0, 1), put(8, 5),
        put(0, 1);
    // The macroblock is intra, and both codes say that no block has coefficients beyond its DC.
    put(1, 1), put(0b0011, 4);
    // Four luma and two chroma blocks. The DC code 255 stands for 1024, which the transform
    // divides by 8, hence the 128 expected below.
    for (int i = 0; i < 6; ++i) put(255, 8);
    // 58 header bits, 5 macroblock bits and 48 DC bits make 111, rounded up to 14 bytes with one
    // zero bit of padding.
    std::vector<uint8_t> frame((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) frame[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    auto info = b.decode_video_stream_frame(*h, EncodedFrame{frame}, r);
    ASSERT_TRUE(info.has_value()) << to_string(info.error());
    EXPECT_EQ(r.last_format, render::BitmapFormat::Yuv420p);
    // 256 luma bytes, then two 8 x 8 chroma planes.
    EXPECT_EQ(r.last_bytes.size(), 256u + 2 * 64);
    EXPECT_EQ(r.last_bytes[0], 128);
}

}  // namespace
