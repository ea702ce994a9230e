/*
 * Loads movies from byte arrays and fixture files and checks the parsed header, the tag stream
 * behind it, the log messages and the error texts. SwfMovieData::from_data gives either a movie or
 * an error, while a LogCapture made before the call records complaints about damage that still
 * lets the movie load. Offset 21 recurs because the tag stream of the fixture starts after 8
 * header bytes, 9 rectangle bytes and 4 bytes of rate and count. The decompression limit outlives
 * a test, so the one that changes it puts it back. The last tests hold a movie in a
 * garbage-collected arena and check the range rules of slices.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "core/movie/tag_utils.hpp"
#include "core/movie/tests/movie_test_util.hpp"
#include "gc/gc.hpp"

namespace vindle::common {
namespace {

using testing::Bytes;
using testing::LogCapture;
using testing::read_fixture;
using vindle::tests::concat;
using vindle::tests::tag;

Bytes zlib_compress(const Bytes& in) {
    // On entry len is the worst-case size for this input, on return the size really written;
    // without the resize the result would carry unused bytes at its end.
    uLongf len = compressBound(in.size());
    Bytes out(len);
    EXPECT_EQ(compress2(out.data(), &len, in.data(), in.size(), 9), Z_OK);
    out.resize(len);
    return out;
}

// An FWS file turned into a CWS one.
Bytes to_cws(const Bytes& fws_file) {
    // The 8 header bytes stay uncompressed and unchanged apart from the signature, so the length
    // field still gives the size of the FWS file.
    Bytes out(fws_file.begin(), fws_file.begin() + 8);
    out[0] = 'C';
    Bytes body(fws_file.begin() + 8, fws_file.end());
    Bytes z = zlib_compress(body);
    out.insert(out.end(), z.begin(), z.end());
    return out;
}

std::string error_text(const swf::Result<SwfMovieData>& r) { return r ? "(success)" : r.error().to_string(); }

// The text of an error without the variant's prefix ("Invalid data: ").
std::string inner_text(const swf::Error& e) {
    // The two variants that carry a text of their own are tried first; other errors fall back to
    // the full text, prefix included.
    if (auto* d = e.get_if<swf::Error::InvalidData>()) return d->text;
    if (auto* io = e.get_if<swf::IoError>()) return std::string(io->text());
    return e.to_string();
}

TEST(SwfMovieData, SameMovieInAllThreeCompressions) {
    const Bytes fws_file = read_fixture("movie.fws.swf");
    // Stops early on an empty or cut fixture, since the iterator arithmetic with offset 21 below
    // needs at least that many bytes.
    ASSERT_GT(fws_file.size(), 100u);
    auto reference = SwfMovieData::from_data(fws_file, "file:///movie.swf", std::nullopt, std::nullopt);
    ASSERT_TRUE(reference) << error_text(reference);
    // The tag stream is what follows the 8-byte header, the 9-byte RECT and rate and count.
    EXPECT_EQ(reference->data().size(), fws_file.size() - 8 - 9 - 4);
    EXPECT_TRUE(std::equal(reference->data().begin(), reference->data().end(), fws_file.begin() + 21));

    struct Case {
        const char* file;
        swf::Compression compression;
    };
    for (const Case& c :
         {Case{"movie.fws.swf", swf::Compression::None}, Case{"movie.cws.swf", swf::Compression::Zlib},
          Case{"movie.zws.swf", swf::Compression::Lzma}}) {
        SCOPED_TRACE(c.file);
        const Bytes file = read_fixture(c.file);
        LogCapture log;
        auto m = SwfMovieData::from_data(file, "file:///movie.swf", std::string("file:///loader.swf"),
                                         std::nullopt);
        ASSERT_TRUE(m) << error_text(m);
        EXPECT_TRUE(log.messages().empty());
        const HeaderExt& h = m->header();
        EXPECT_EQ(h.compression, c.compression);
        EXPECT_EQ(h.version, 13);
        // The same for the three files, because it is the size after decompression;
        // compressed_length below is the size of the file as given and differs between them.
        EXPECT_EQ(h.uncompressed_length, static_cast<int32_t>(fws_file.size()));
        // At 20 twips to the pixel, 11000 by 8000 twips is a stage of 550 by 400 pixels.
        EXPECT_EQ(h.stage_rect, (swf::Rectangle<swf::Twips>{swf::Twips(0), swf::Twips(11000), swf::Twips(0),
                                                            swf::Twips(8000)}));
        // The rate is 8.8 fixed point: 24 << 8 = 6144 stands for 24 frames per second.
        EXPECT_EQ(h.frame_rate, 24 << 8);
        EXPECT_EQ(h.frame_count, 1);
        EXPECT_EQ(h.file_attribute_flags, 0x08);
        EXPECT_EQ(h.background_color, (swf::Color{0x33, 0x66, 0x99, 0xFF}));
        EXPECT_TRUE(std::ranges::equal(m->data(), reference->data()));
        EXPECT_EQ(m->compressed_length(), file.size());
        EXPECT_EQ(m->url(), "file:///movie.swf");
        EXPECT_EQ(m->loader_url(), std::optional<std::string>("file:///loader.swf"));
        EXPECT_EQ(m->encoding(), TextEncoding::Utf8);
        EXPECT_TRUE(m->is_swf_movie());
        EXPECT_FALSE(m->avm1_loaded());
        EXPECT_FALSE(m->sandbox_given());
        // No sandbox type was passed, so it is inferred: a file URL whose flags, 0x08, lack the
        // network bit 0x01 gives LocalWithFile.
        EXPECT_EQ(m->sandbox_type(), SandboxType::LocalWithFile);
        EXPECT_EQ(m->preparse(), nullptr);
    }
}

TEST(SwfMovieData, HeaderFailuresInCheckOrder) {
    struct Case {
        Bytes bytes;
        std::string text;
    };
    // Builds the 8 header bytes: signature, version and the length with its low byte first.
    auto head = [](const char* sig, uint8_t version, uint32_t len) {
        Bytes b{static_cast<uint8_t>(sig[0]), static_cast<uint8_t>(sig[1]), static_cast<uint8_t>(sig[2]),
                version};
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(len >> (8 * i)));
        return b;
    };
    // The cases follow the order of the checks: signature, version, length, then the body. ABC
    // with 2 more bytes is refused for its signature although its length field is missing too, and
    // a length of 7 is less than the header itself. The ZWS cases fail later and later: in the
    // 4-byte size field, at the missing properties, at a properties byte above 224, and at data
    // too short to start decoding.
    const Case cases[] = {
        {{'F', 'W'}, "failed to fill whole buffer"},
        {{'A', 'B', 'C', 1, 2}, "Invalid SWF"},
        {{'F', 'W', 'S', 10, 0}, "failed to fill whole buffer"},
        {head("FWS", 0, 3), "Invalid SWF version"},  // the version is checked before the length
        {head("FWS", 10, 7), "Malformed SWF length"},
        {head("CWS", 10, 7), "Malformed SWF length"},
        // A body that ends right after the rectangle.
        {concat({head("FWS", 10, 8 + 9), {0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00}}),
         "unexpected end of file"},
        // No body at all: the rectangle cannot be read.
        {head("FWS", 10, 100), "failed to fill whole buffer"},
        // "ZWS" bodies of 3 and 4 bytes.
        {concat({head("ZWS", 13, 100), {1, 2, 3}}), "failed to fill whole buffer"},
        {concat({head("ZWS", 13, 100), {1, 2, 3, 4}}),
         "Unable to decompress LZMA SWF: io error: failed to fill whole buffer"},
        {concat({head("ZWS", 13, 100), {1, 2, 3, 4, 230, 0, 0, 1, 0, 0, 0, 0, 0, 0}}),
         "Unable to decompress LZMA SWF: lzma error: LZMA header invalid properties: 230 must be < 225"},
        {concat({head("ZWS", 13, 100), {1, 2, 3, 4, 0x5D, 0, 0, 1, 0, 0, 0}}),
         "Unable to decompress LZMA SWF: lzma error: LZMA stream too short: failed to fill whole buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto m = SwfMovieData::from_data(c.bytes, "https://example.com/a.swf", std::nullopt, std::nullopt);
        ASSERT_FALSE(m);
        EXPECT_EQ(inner_text(m.error()), c.text);
    }
}

TEST(SwfMovieData, LengthDisagreements) {
    const Bytes tags = concat({tag(1, {}), tag(0, {})});
    const Bytes good = testing::fws(10, tags);
    {
        // Claims more than it holds: loads what it has, with a warning.
        Bytes b = good;
        // The length field sits at offset 4; here it promises 50 bytes more than there are.
        testing::put_u32(b, 4, static_cast<uint32_t>(b.size() + 50));
        LogCapture log;
        auto m = SwfMovieData::from_data(b, "file:///a.swf", std::nullopt, std::nullopt);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->data().size(), tags.size());
        EXPECT_TRUE(log.contains("warning: SWF length doesn't match header, may be corrupt"));
    }
    {
        // Holds more than it claims: cut to the claimed length, silently.
        Bytes b = concat({good, {0xAA, 0xBB, 0xCC}});
        LogCapture log;
        auto m = SwfMovieData::from_data(b, "file:///a.swf", std::nullopt, std::nullopt);
        ASSERT_TRUE(m);
        EXPECT_TRUE(std::ranges::equal(m->data(), tags));
        EXPECT_TRUE(log.messages().empty());
        // The compressed length still counts the 3 bytes that were cut off, since it is the size
        // of the input.
        EXPECT_EQ(m->compressed_length(), b.size());
    }
    {
        // The same for zlib: the decompressed output stops at the declared length.
        Bytes big = testing::fws(10, concat({tags, Bytes(5000, 0x42)}));
        Bytes c = to_cws(big);
        // The length field lies outside the compressed part, so it can be lowered after
        // compressing. The stream still holds the 5000 extra bytes, which must not reach the tag
        // data.
        testing::put_u32(c, 4, static_cast<uint32_t>(good.size()));
        auto m = SwfMovieData::from_data(c, "file:///a.swf", std::nullopt, std::nullopt);
        ASSERT_TRUE(m);
        EXPECT_TRUE(std::ranges::equal(m->data(), tags));
    }
}

TEST(SwfMovieData, LowVersionsForCompressionLoadWithWarning) {
    Bytes c = to_cws(testing::fws(5, concat({tag(1, {}), tag(0, {})})));
    LogCapture log;
    auto m = SwfMovieData::from_data(c, "file:///a.swf", std::nullopt, std::nullopt);
    ASSERT_TRUE(m);
    // A version too low for its compression is reported but does not stop the load.
    EXPECT_TRUE(log.contains("warning: zlib compressed SWF is version 5 but minimum version is 6"));
    // The version also chooses the text encoding: 5 gives Windows-1252, whereas the version 13
    // fixture gives UTF-8.
    EXPECT_EQ(m->encoding(), TextEncoding::Windows1252);
}

TEST(SwfMovieData, TruncatedAndCorruptBodiesKeepWhatWasDecompressed) {
    const Bytes reference = read_fixture("movie.fws.swf");
    for (const char* name : {"movie-truncated.cws.swf", "movie-truncated.zws.swf", "movie-corrupt.cws.swf"}) {
        SCOPED_TRACE(name);
        LogCapture log;
        auto m = SwfMovieData::from_data(read_fixture(name), "file:///a.swf", std::nullopt, std::nullopt);
        ASSERT_TRUE(m) << error_text(m);
        EXPECT_TRUE(log.contains("SWF length doesn't match header, may be corrupt"));
        // Strictly shorter than the real tag stream, which shows that the damage really cost some
        // data.
        EXPECT_LT(m->data().size(), reference.size() - 21);
        // What was decompressed is a prefix of the real tag stream (for the corrupt
        // stream, up to where the damage starts: its first 100 bytes).
        const bool corrupt = std::string(name) == "movie-corrupt.cws.swf";
        // Past the damage a corrupt stream may still produce bytes, but wrong ones, so at most 100
        // are compared. The min keeps the range within the data if less came out.
        const size_t good = corrupt ? std::min<size_t>(100, m->data().size()) : m->data().size();
        EXPECT_TRUE(std::equal(m->data().begin(), m->data().begin() + static_cast<std::ptrdiff_t>(good),
                               reference.begin() + 21));
        EXPECT_EQ(m->header().frame_count, 1);
        if (corrupt) {
            EXPECT_TRUE(log.contains("error: Error decompressing SWF: corrupt deflate stream"));
        }
    }
}

TEST(SwfMovieData, CompressedLengthAboveTheLimitFailsCleanly) {
    const Bytes c = read_fixture("movie.cws.swf");
    // The limit is restored right after the load and before any ASSERT, because a failing ASSERT
    // returns at once and would leave 1000 in force for later tests.
    const uint64_t saved = max_decompressed_length();
    set_max_decompressed_length(1000);
    auto m = SwfMovieData::from_data(c, "file:///a.swf", std::nullopt, std::nullopt);
    set_max_decompressed_length(saved);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind(), swf::Error::Kind::InvalidData);
    EXPECT_NE(m.error().to_string().find("SWF is too large to decompress"), std::string::npos);
    // Uncompressed files are bounded by their own size and are not refused.
    set_max_decompressed_length(1000);
    auto f =
        SwfMovieData::from_data(read_fixture("movie.fws.swf"), "file:///a.swf", std::nullopt, std::nullopt);
    set_max_decompressed_length(saved);
    EXPECT_TRUE(f);
}

TEST(SwfMovieData, FirstTagScan) {
    const Bytes fa = tag(69, {0x09, 0, 0, 0});  // use network + ActionScript 3
    const Bytes bg = tag(9, {1, 2, 3});
    const Bytes other = tag(1, {});
    struct Case {
        const char* name;
        Bytes tags;
        uint8_t flags;
        bool colour;
    };
    // An attributes tag counts only as the very first tag. The colour is then looked for in the
    // next two tags, or in the first two if there are no attributes, so "attributes, other,
    // colour" finds it and one more tag in between loses it. A colour tag with 1 byte instead of 3
    // ends the scan, and the good one behind it is not seen.
    const Case cases[] = {
        {"colour first", concat({bg, other}), 0, true},
        {"colour second", concat({other, bg}), 0, true},
        {"colour third", concat({other, other, bg}), 0, false},
        {"attributes second are ignored", concat({other, fa, bg}), 0, false},
        {"attributes then colour", concat({fa, bg}), 0x09, true},
        {"attributes, other, colour", concat({fa, other, bg}), 0x09, true},
        {"attributes, two others, colour", concat({fa, other, other, bg}), 0x09, false},
        {"a broken first tag", concat({tag(9, {1}), bg}), 0, false},
        {"no tags", {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An end tag closes the stream in each case, so "no tags" still holds that one.
        const Bytes tags = concat({c.tags, tag(0, {})});
        auto m = SwfMovieData::from_data(testing::fws(10, tags), "file:///a.swf", std::nullopt, std::nullopt);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->header().file_attribute_flags, c.flags);
        EXPECT_EQ(m->header().background_color.has_value(), c.colour);
        if (c.colour) {
            EXPECT_EQ(*m->header().background_color, (swf::Color{1, 2, 3, 255}));
        }
        // The scan consumes nothing.
        EXPECT_TRUE(std::ranges::equal(m->data(), tags));
        // Bit 0 of the flags asks for network access: 0x09 has it set, 0 does not.
        EXPECT_EQ(m->sandbox_type(),
                  c.flags & 1 ? SandboxType::LocalWithNetwork : SandboxType::LocalWithFile);
    }
}

TEST(SandboxType, Inference) {
    struct Case {
        const char* url;
        uint8_t flags;
        SandboxType expected;
        bool warns;
    };
    // The flags matter just for file URLs, whose scheme is matched without regard to case; http
    // and https give Remote whatever the flags say. A name without a scheme does not parse, so it
    // falls back to LocalWithFile even with the network bit set.
    const Case cases[] = {
        {"file:///games/a.swf", 0x01, SandboxType::LocalWithNetwork, false},
        {"FILE:///games/a.swf", 0x00, SandboxType::LocalWithFile, false},
        {"https://example.com/a.swf", 0x01, SandboxType::Remote, false},
        {"http://example.com/a.swf", 0x00, SandboxType::Remote, false},
        {"a.swf", 0x01, SandboxType::LocalWithFile, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        LogCapture log("vindle_core::sandbox");
        EXPECT_EQ(sandbox_type_infer(c.url, c.flags), c.expected);
        // Comparing with the expected value also checks that the cases which parse log no such
        // message.
        EXPECT_EQ(log.contains("Failed to parse URL a.swf: "), c.warns);
        if (c.warns) {
            EXPECT_TRUE(log.contains(", using LocalWithFile"));
        }
    }
    EXPECT_EQ(sandbox_type_name(SandboxType::Application), "Application");
}

TEST(SwfMovieData, ParametersFromTheUrlQuery) {
    const Bytes file = read_fixture("movie.fws.swf");
    // Here https alone would lead to Remote, but the sandbox type passed in takes precedence.
    auto m = SwfMovieData::from_data(file, "https://example.com/a.swf?a=1&&b=x+y&c&a=%41#frag=1",
                                     std::nullopt, SandboxType::LocalTrusted);
    ASSERT_TRUE(m);
    using P = std::pair<std::string, std::string>;
    // Pairs keep their order and duplicates: a appears twice, the second time with %41 decoded to
    // A. The empty piece between the two & is dropped, + becomes a space, c without = gets an
    // empty value, and the fragment after # is left out.
    EXPECT_EQ(m->parameters(), (std::vector<P>{{"a", "1"}, {"b", "x y"}, {"c", ""}, {"a", "A"}}));
    EXPECT_TRUE(m->sandbox_given());
    EXPECT_EQ(m->sandbox_type(), SandboxType::LocalTrusted);

    LogCapture log("vindle_core::tag_utils");
    // A URL that cannot be parsed costs the parameters and logs an error, but the movie itself
    // loads.
    auto bare = SwfMovieData::from_data(file, "not a url?x=1", std::nullopt, std::nullopt);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->parameters().empty());
    EXPECT_TRUE(log.contains("error: Failed to parse loader URL when extracting query parameters: "));
}

TEST(SwfMovieData, PlaceholderMovies) {
    // Placeholders without a real stage get this rectangle, with the same huge value for all four
    // edges, instead of an empty one at 0.
    const swf::Rectangle<swf::Twips> invalid{swf::Twips(0x7FFFFFF), swf::Twips(0x7FFFFFF),
                                             swf::Twips(0x7FFFFFF), swf::Twips(0x7FFFFFF)};
    auto e = SwfMovieData::error_movie("https://example.com/missing.swf");
    EXPECT_EQ(e.url(), "https://example.com/missing.swf");
    EXPECT_EQ(e.version(), 0);
    EXPECT_EQ(e.header().uncompressed_length, -1);
    EXPECT_EQ(e.header().stage_rect, invalid);
    // 256 is 1.0 in 8.8 fixed point, one frame per second.
    EXPECT_EQ(e.header().frame_rate, 256);
    EXPECT_EQ(e.sandbox_type(), SandboxType::Remote);
    EXPECT_FALSE(e.is_swf_movie());
    EXPECT_TRUE(e.data().empty());

    auto f = SwfMovieData::fake_with_compressed_len(9, std::string("https://example.com/l.swf"), 1234);
    EXPECT_EQ(f.url(), "file:///");
    EXPECT_EQ(f.sandbox_type(), SandboxType::LocalWithFile);
    EXPECT_FALSE(f.sandbox_given());
    EXPECT_EQ(f.version(), 9);
    EXPECT_EQ(f.header().uncompressed_length, 0);
    EXPECT_EQ(f.compressed_length(), 1234u);
    EXPECT_EQ(f.encoding(), TextEncoding::Utf8);

    const Bytes png{0x89, 'P', 'N', 'G'};
    auto d = SwfMovieData::fake_with_compressed_data(8, std::nullopt, png);
    // The image bytes are kept as they are and not parsed as tags, and the compressed length is
    // their count.
    EXPECT_TRUE(std::ranges::equal(d.data(), png));
    EXPECT_EQ(d.compressed_length(), 4u);
    EXPECT_EQ(d.header().stage_rect, invalid);
}

struct MovieRoot final : gc::Object {
    gc::Member<SwfMovieRepr> movie;
    // The collector finds the movie through this call alone; a member that is not visited could be
    // freed while the root still refers to it.
    void trace(gc::Tracer& t) const override { t.visit(movie); }
};

TEST(SwfMovie, HandleInTheArenaAndSlicesOutliveIt) {
    // Declared outside the arena's block so that it is still there after the arena has been
    // destroyed.
    SwfSlice kept;
    {
        gc::Arena<MovieRoot> arena([](gc::Mutation& mc) { return mc.alloc<MovieRoot>(); });
        arena.mutate([&](gc::Mutation& mc, MovieRoot& root) {
            auto data = SwfMovieData::from_data(read_fixture("movie.cws.swf"), "file:///m.swf", std::nullopt,
                                                std::nullopt);
            ASSERT_TRUE(data);
            // Both numbers must be taken before make: the move empties data, and the new movie
            // raises the external count.
            const size_t body = data->data().size();
            const size_t reported_before = arena.metrics().external_bytes;
            SwfMovie movie = SwfMovie::make(mc, std::move(*data));
            // The tag stream lives outside the heap and paces the collector.
            EXPECT_EQ(arena.metrics().external_bytes - reported_before, body);
            SwfMovie copy = movie;
            // Copying a handle does not copy the movie: both refer to the same object and so
            // compare equal.
            EXPECT_EQ(copy, movie);
            EXPECT_EQ(copy->version(), 13);
            // Stored in the root so that the movie survives collect_all below; the handles in this
            // lambda are gone by then.
            root.movie.set(mc, movie);
            kept = SwfSlice::from_movie(*movie).from_offset(4);
        });
        arena.collect_all();
        arena.mutate([&](gc::Mutation&, MovieRoot& root) {
            SwfMovie movie = root.movie.get();
            EXPECT_EQ(movie->num_frames(), 1);
        });
    }
    // The arena is gone; the slice still holds the bytes.
    const Bytes reference = read_fixture("movie.fws.swf");
    // The slice began 4 bytes into the tag stream, which itself starts at 21 in the file, so its
    // first byte is the file's byte 25.
    EXPECT_TRUE(std::equal(kept.data().begin(), kept.data().end(), reference.begin() + 21 + 4));
    EXPECT_EQ(kept.data().size(), reference.size() - 21 - 4);
}

TEST(SwfSlice, ViewsAndDebugText) {
    auto data = std::make_shared<const ByteVec>(Bytes{10, 20, 30, 40, 50});
    SwfSlice s(data, 8, 1, 4);
    EXPECT_TRUE(std::ranges::equal(s.data(), Bytes{20, 30, 40}));
    // The text shows the whole shared data, not just the 3 bytes in range, with start and end as
    // the key to them.
    EXPECT_EQ(s.debug_string(),
              "SwfSlice { entire_data: [10, 20, 30, 40, 50], swf_version: 8, start: 1, end: 4 }");

    auto inner = s.to_subslice(s.data().subspan(1, 2));
    // Positions count from the start of the shared data: the slice begins at 1 and the view 1
    // further on, so 30 and 40 lie at 2..4.
    EXPECT_EQ(inner.start, 2u);
    EXPECT_EQ(inner.end, 4u);
    // A view from elsewhere gives an empty slice.
    const Bytes other{20, 30};
    EXPECT_TRUE(s.to_subslice(other).is_empty());
    // This offset counts from the start of the slice: 1 + 1 = 2, where the data holds 30. The
    // reader takes over the slice's version.
    auto r = s.read_from(1);
    EXPECT_EQ(*r.read_u8(), 30);
    EXPECT_EQ(r.version(), 8);
}

TEST(SwfSliceDeathTest, RangeOutsideTheDataIsFatal) {
    auto data = std::make_shared<const ByteVec>(Bytes{1, 2, 3});
    // Two ways to be out of range, each with its own message: 2..1 lies within the 3 bytes but
    // starts after it ends, while 0..4 is in order but reaches 1 byte too far.
    EXPECT_DEATH((void)SwfSlice(data, 8, 2, 1).data(), "past its end");
    EXPECT_DEATH((void)SwfSlice(data, 8, 0, 4).data(), "past the data");
}

}  // namespace
}  // namespace vindle::common
