#include <gtest/gtest.h>

#include <lzma.h>
#include <zlib.h>

#include "swf/write.hpp"

namespace vindle::swf {
namespace {

using Bytes = std::vector<uint8_t>;

Rectangle<Twips> rect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    return {Twips(x0), Twips(x1), Twips(y0), Twips(y1)};
}

uint32_t u32_at(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A sink that takes at most `step` bytes per write, refuses everything after
// `limit` bytes with a fixed error, or accepts nothing.
class TrickyOutput final : public Output {
public:
    size_t step = SIZE_MAX;
    size_t limit = SIZE_MAX;
    bool accept_nothing = false;
    Bytes data;
    IoResult<size_t> write(std::span<const uint8_t> bytes) override {
        if (accept_nothing) return size_t{0};
        if (data.size() + bytes.size() > limit)
            return std::unexpected(IoError{IoErrorKind::InvalidInput, "Failed to write to ByteArrayStorage"});
        size_t n = std::min(step, bytes.size());
        data.insert(data.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
};

TEST(WriteSwf, UncompressedHeaderIsExactly23Bytes) {
    VecOutput out;
    ASSERT_TRUE(write_swf(Header{Compression::None, 10, rect(0, 11000, 0, 8000), 0x1800, 1}, out));
    const Bytes expected{0x46, 0x57, 0x53, 0x0A, 0x17, 0x00, 0x00, 0x00, 0x78, 0x00, 0x05, 0x5F,
                         0x00, 0x00, 0x0F, 0xA0, 0x00, 0x00, 0x18, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(out.data, expected);
}

TEST(WriteSwf, CompressedFormsHoldTheSameBody) {
    VecOutput plain;
    const Header h{Compression::None, 13, rect(-20, 12345, 7, 9000), 0x1E00, 300};
    ASSERT_TRUE(write_swf(h, plain));
    const Bytes body(plain.data.begin() + 8, plain.data.end());

    for (Compression c : {Compression::Zlib, Compression::Lzma}) {
        SCOPED_TRACE(debug_name(c));
        Header hc = h;
        hc.compression = c;
        VecOutput out;
        ASSERT_TRUE(write_swf(hc, out));
        EXPECT_EQ(out.data[0], c == Compression::Zlib ? 'C' : 'Z');
        EXPECT_EQ(out.data[3], 13);
        // The length counts the uncompressed body plus 8.
        EXPECT_EQ(u32_at(out.data, 4), body.size() + 8);
        Bytes decoded(body.size() + 16);
        if (c == Compression::Zlib) {
            uLongf len = decoded.size();
            ASSERT_EQ(uncompress(decoded.data(), &len, out.data.data() + 8, out.data.size() - 8), Z_OK);
            decoded.resize(len);
        } else {
            // compressed length, properties 0x5D, 8 MiB dictionary, then the range-coded data.
            EXPECT_EQ(u32_at(out.data, 8), out.data.size() - 17);
            EXPECT_EQ(out.data[12], 0x5D);
            EXPECT_EQ(u32_at(out.data, 13), 0x800000u);
            // liblzma reads it back as a classic .lzma file with the unknown-size marker.
            Bytes alone(out.data.begin() + 12, out.data.begin() + 17);
            for (int i = 0; i < 8; ++i) alone.push_back(0xFF);
            alone.insert(alone.end(), out.data.begin() + 17, out.data.end());
            lzma_stream s = LZMA_STREAM_INIT;
            ASSERT_EQ(lzma_alone_decoder(&s, UINT64_MAX), LZMA_OK);
            s.next_in = alone.data();
            s.avail_in = alone.size();
            s.next_out = decoded.data();
            s.avail_out = decoded.size();
            EXPECT_EQ(lzma_code(&s, LZMA_FINISH), LZMA_STREAM_END);
            decoded.resize(decoded.size() - s.avail_out);
            lzma_end(&s);
        }
        EXPECT_EQ(decoded, body);
    }
}

TEST(WriteRectangle, BitWidths) {
    struct Case {
        Rectangle<Twips> r;
        uint32_t nbits;  // 32 means it fails
    };
    const Case cases[] = {
        {rect(0, 0, 0, 0), 0},           {rect(-1, 0, 0, 0), 1},         {rect(0, 0, 0x7FFFFFF, 0), 28},
        {rect(0, 11000, 0, 8000), 15},   {rect(-16384, 0, 0, 0), 15},    {rect(0, 0x3FFFFFFF, 0, 0), 31},
        {rect(0, 0x7FFFFFFF, 0, 0), 32}, {rect(0, 0, INT32_MIN, 0), 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nbits);
        Writer w(10);
        auto r = w.write_rectangle(c.r);
        if (c.nbits > 31) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), "excessive value for bits written");
            EXPECT_EQ(r.error().kind, IoErrorKind::InvalidInput);
            EXPECT_TRUE(w.output().empty());
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(w.output().size(), (5 + 4 * c.nbits + 7) / 8);
        EXPECT_EQ(w.output()[0] >> 3, c.nbits);
        // The reader gives back the same rectangle.
        Reader rd(w.output(), 10);
        auto back = read_rectangle(rd);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.r);
        EXPECT_TRUE(rd.empty());
    }
}

TEST(WriteSwf, ExcessiveStageFailsAfterSignatureAndVersion) {
    VecOutput out;
    auto r = write_swf(Header{Compression::Zlib, 9, rect(0, 0x7FFFFFFF, 0, 0), 256, 1}, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::IoError);
    EXPECT_EQ(r.error().to_string(), "excessive value for bits written");
    EXPECT_EQ(out.data, (Bytes{'C', 'W', 'S', 9}));
}

TEST(WriteSwf, OutputThatTakesLittleOrFails) {
    const Header h{Compression::None, 10, rect(0, 11000, 0, 8000), 0x1800, 1};
    VecOutput reference;
    ASSERT_TRUE(write_swf(h, reference));
    for (Compression c : {Compression::None, Compression::Zlib, Compression::Lzma}) {
        SCOPED_TRACE(debug_name(c));
        Header hc = h;
        hc.compression = c;
        VecOutput whole;
        ASSERT_TRUE(write_swf(hc, whole));
        TrickyOutput trickle;
        trickle.step = 1;
        ASSERT_TRUE(write_swf(hc, trickle));
        EXPECT_EQ(trickle.data, whole.data);

        TrickyOutput full;
        full.limit = 10;
        auto r = write_swf(hc, full);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "Failed to write to ByteArrayStorage");
        EXPECT_EQ(full.data.size(), 8u);  // the bytes written before stay

        TrickyOutput none;
        none.accept_nothing = true;
        auto z = write_swf(hc, none);
        ASSERT_FALSE(z);
        EXPECT_EQ(z.error().to_string(), "failed to write whole buffer");
    }
}

}  // namespace
}  // namespace vindle::swf
