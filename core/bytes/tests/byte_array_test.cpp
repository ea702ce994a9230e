/*
 * Tests of ByteArrayStorage in two halves: the cursor, length and number handling first, then the
 * three compression formats. The plain tests build a storage from literal bytes, act on it, and
 * compare both the contents and the position, because a failed call has to leave both alone. The
 * compression tests feed reproducible data from one generator through compress and decompress,
 * then cut, extend or alter the packed bytes to pin which damage counts as failure. The last two
 * tests exchange files with Python, and with xz when it is installed, so that an encoder and
 * decoder sharing the same mistake cannot pass.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/bytes/byte_array.hpp"

namespace vindle::common {
namespace {

using lso::AMFVersion;

// The braces' temporary array ends with the calling statement; the storage keeps its bytes in a
// vector of its own, so the result does not depend on it.
ByteArrayStorage storage(std::initializer_list<uint8_t> bytes) {
    return ByteArrayStorage::from_vec(std::span<const uint8_t>(bytes.begin(), bytes.size()),
                                      AMFVersion::AMF3);
}

// ByteArrayBytes has its own allocator and so is a different type from the expected std::vector
// values; going through a span makes storage contents and codec results comparable to them.
std::vector<uint8_t> vec(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

TEST(ByteArrayStorage, NewStorageDefaults) {
    // AMF0 differs from the member's default of AMF3, so the last check proves that the argument
    // is stored.
    auto s = ByteArrayStorage::from_vec(ByteArrayBytes{}, AMFVersion::AMF0);
    EXPECT_EQ(s.len(), 0u);
    EXPECT_EQ(s.position(), 0u);
    EXPECT_EQ(s.endian(), Endian::Big);
    EXPECT_EQ(s.object_encoding(), AMFVersion::AMF0);
}

TEST(ByteArrayStorage, ReadAtTheEndFailsAndKeepsThePosition) {
    auto s = storage({1, 2, 3});
    s.set_position(3);
    EXPECT_EQ(s.bytes_available(), 0u);
    EXPECT_EQ(s.read_u8().error(), ByteArrayError::EndOfFile);
    EXPECT_EQ(s.position(), 3u);
    // One byte is left, so a two-byte read must fail as a whole, without consuming that byte.
    s.set_position(2);
    EXPECT_EQ(s.read_u16().error(), ByteArrayError::EndOfFile);
    EXPECT_EQ(s.position(), 2u);
    // A position beyond the length is legal to set. bytes_available must then give 0 rather than a
    // wrapped 3 - 100, and even a read of zero bytes fails.
    s.set_position(100);
    EXPECT_EQ(s.bytes_available(), 0u);
    EXPECT_EQ(s.read_bytes(0).error(), ByteArrayError::EndOfFile);
}

// Moving the position does not grow the contents; the write does. Offsets 0 to 9 are filled with
// zeros before the 7 lands at offset 10, which matters because the vector's allocator leaves grown
// bytes uninitialised.
TEST(ByteArrayStorage, WritePastTheEndZeroFills) {
    auto s = storage({});
    s.set_position(10);
    ASSERT_TRUE(s.write_u8(7));
    EXPECT_EQ(vec(s.bytes()), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}));
    EXPECT_EQ(s.position(), 11u);
}

TEST(ByteArrayStorage, TheLimitIsTheEndOfTheThirtyTwoBitRange) {
    auto s = storage({});
    // Four bytes from 0xFFFFFFFC would end at 0x100000000, one past the limit. The checks after it
    // show that the refused write neither grew the contents nor moved the position.
    s.set_position(0xFFFFFFFCu);
    EXPECT_EQ(s.write_u32(1).error(), ByteArrayError::IndexOutOfBounds);
    EXPECT_EQ(s.len(), 0u);
    EXPECT_EQ(s.position(), 0xFFFFFFFCu);
    EXPECT_EQ(s.write(std::vector<uint8_t>(4, 1)).error(), "Failed to write to ByteArrayStorage");
    // The index itself fits in 32 bits, but the byte stored there would end at 0x100000000.
    EXPECT_EQ(s.set(0xFFFFFFFFu, 1).error(), ByteArrayError::IndexOutOfBounds);
    EXPECT_EQ(s.set_length(0x100000000u).error(), ByteArrayError::IndexOutOfBounds);
    // Even an empty copy is refused when its destination offset lies beyond the limit.
    EXPECT_EQ(s.write_at_within(0, 0, SIZE_MAX).error(), ByteArrayError::IndexOutOfBounds);
    EXPECT_EQ(s.len(), 0u);
}

TEST(ByteArrayStorage, NumbersInBothByteOrders) {
    auto s = storage({});
    ASSERT_TRUE(s.write_u32(0x01020304));
    ASSERT_TRUE(s.write_u16(0xABCD));
    // The byte order applies to each call as it is made and is not recorded with the data, so one
    // buffer can mix both. The reads below must switch at the same place, after the first six
    // bytes.
    s.set_endian(Endian::Little);
    ASSERT_TRUE(s.write_u32(0x01020304));
    ASSERT_TRUE(s.write_f64(1.0));
    ASSERT_TRUE(s.write_f32(-2.0));
    // The little-endian part starts at offset 6: four bytes of the integer, eight of 1.0 (ending
    // F0 3F) and four of -2.0 (ending C0), 22 bytes in all.
    EXPECT_EQ(vec(s.bytes()), (std::vector<uint8_t>{1, 2, 3, 4, 0xAB, 0xCD, 4,    3, 2, 1, 0,
                                                    0, 0, 0, 0, 0,    0xF0, 0x3F, 0, 0, 0, 0xC0}));
    s.set_position(0);
    s.set_endian(Endian::Big);
    EXPECT_EQ(*s.read_i32(), 0x01020304);
    EXPECT_EQ(*s.read_i16(), static_cast<int16_t>(0xABCD));
    s.set_endian(Endian::Little);
    EXPECT_EQ(*s.read_u32(), 0x01020304u);
    EXPECT_EQ(*s.read_f64(), 1.0);
    EXPECT_EQ(*s.read_f32(), -2.0f);
    // Offset 4 holds AB, the high byte of the big-endian 0xABCD; read as signed it is -85.
    s.set_position(4);
    EXPECT_EQ(*s.read_i8(), static_cast<int8_t>(0xAB));
}

TEST(ByteArrayStorage, SinglesRoundLikeIeee) {
    auto s = storage({});
    const double max = static_cast<double>(FLT_MAX);
    // The spacing of singles just below FLT_MAX is 2^104. Adding 2^102 is a quarter step and
    // rounds back to FLT_MAX; adding 2^103 is exactly half a step, and the tie goes to the even
    // neighbour, which is infinity. A conversion that clamped or cut off the excess would fail
    // here.
    for (auto [in, out] : {std::pair{1e300, INFINITY}, std::pair{-1e300, -INFINITY}, std::pair{max, FLT_MAX},
                           std::pair{max + std::ldexp(1.0, 102), FLT_MAX},
                           std::pair{max + std::ldexp(1.0, 103), INFINITY}, std::pair{0.1, 0.1f}}) {
        s.set_position(0);
        ASSERT_TRUE(s.write_f32(in));
        s.set_position(0);
        EXPECT_EQ(*s.read_f32(), out) << in;
    }
}

TEST(ByteArrayStorage, SetLengthAndClear) {
    auto s = storage({1, 2, 3, 4, 5});
    s.set_position(4);
    // Shortening pulls the position from 4 back to the new end, 2. Growing to 8 afterwards leaves
    // it at 2 and must show zeros, not the old 3, 4, 5.
    ASSERT_TRUE(s.set_length(2));
    EXPECT_EQ(vec(s.bytes()), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(s.position(), 2u);
    ASSERT_TRUE(s.set_length(8));
    EXPECT_EQ(vec(s.bytes()), (std::vector<uint8_t>{1, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.position(), 2u);
    s.clear();
    EXPECT_EQ(s.len(), 0u);
    EXPECT_EQ(s.position(), 0u);
}

TEST(ByteArrayStorage, WriteAtWithinCopiesLikeAMemoryMove) {
    auto s = storage({1, 2, 3, 4});
    s.set_position(1);
    // Source 0..4 and destination 2..6 overlap. A simple forward copy would reread bytes it had
    // just written and give 1, 2, 1, 2, 1, 2. The position plays no part in this call.
    ASSERT_TRUE(s.write_at_within(0, 4, 2));
    EXPECT_EQ(vec(s.bytes()), (std::vector<uint8_t>{1, 2, 1, 2, 3, 4}));
    EXPECT_EQ(s.position(), 1u);
    // The length is now 6 and the source would end at 7; source ranges are not zero-extended the
    // way destinations are.
    EXPECT_EQ(s.write_at_within(4, 3, 0).error(), ByteArrayError::EndOfFile);
    // SIZE_MAX + 2 wraps to 1, so a bounds check on the plain sum would wrongly accept this range.
    EXPECT_EQ(s.write_at_within(SIZE_MAX, 2, 0).error(), ByteArrayError::EndOfFile);
}

TEST(ByteArrayStorage, WritingItsOwnBytesPastTheEndIsSafe) {
    auto s = storage({1, 2, 3, 4});
    s.set_position(3);
    // Two hazards meet here: growing from 4 to 7 bytes may move the buffer the view points into,
    // and the destination starts at offset 3, over the source's last byte. That 4 must still
    // arrive at the end. The view may dangle after the write, so it is not used again.
    auto own = s.bytes();  // a view into the storage, which the write grows
    ASSERT_TRUE(s.write_bytes(own));
    EXPECT_EQ(vec(s.bytes()), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 4}));
    EXPECT_EQ(s.position(), 7u);
}

TEST(ByteArrayStorage, IndexAccess) {
    auto s = storage({9});
    EXPECT_EQ(*s.get(0), 9);
    EXPECT_FALSE(s.get(1));
    // Setting index 3 of a one-byte storage extends it and zero-fills the gap at 1 and 2; get
    // never extends.
    ASSERT_TRUE(s.set(3, 5));
    EXPECT_EQ(vec(s.bytes()), (std::vector<uint8_t>{9, 0, 0, 5}));
    ASSERT_TRUE(s.set(0, 1));
    EXPECT_EQ(s.len(), 4u);
}

TEST(ByteArrayStorage, AlgorithmNamesAreExact) {
    EXPECT_EQ(compression_algorithm_from_name("zlib"), CompressionAlgorithm::Zlib);
    EXPECT_EQ(compression_algorithm_from_name("deflate"), CompressionAlgorithm::Deflate);
    EXPECT_EQ(compression_algorithm_from_name("lzma"), CompressionAlgorithm::Lzma);
    EXPECT_FALSE(compression_algorithm_from_name("ZLIB"));
    EXPECT_FALSE(compression_algorithm_from_name("gzip"));
}

// ---------------------------------------------------------------------------
// Compression

std::vector<uint8_t> sample(size_t n, unsigned seed) {
    // Each seventh byte is random and the rest are runs of the letters a to e, changing every 13
    // positions, so the data compresses without being trivial. mt19937 yields the same sequence
    // for a seed everywhere, which keeps failures reproducible.
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i % 7 == 0 ? rng() : 'a' + (i / 13) % 5);
    return v;
}

TEST(ByteArrayStorage, DeflateRoundTripAndZlibMismatch) {
    auto s = ByteArrayStorage::from_vec(std::vector<uint8_t>{'a', 'b', 'c'}, AMFVersion::AMF3);
    auto packed = s.compress(CompressionAlgorithm::Deflate);
    auto t = ByteArrayStorage::from_vec(std::move(packed), AMFVersion::AMF3);
    auto back = t.decompress(CompressionAlgorithm::Deflate);
    ASSERT_TRUE(back);
    EXPECT_EQ(vec(*back), (std::vector<uint8_t>{'a', 'b', 'c'}));
    // The raw stream is a single final block, so bit 0 of its first byte is set. A zlib header
    // needs 8 in the low four bits of that byte, so the decoder must reject it rather than fall
    // back to raw deflate.
    EXPECT_FALSE(t.decompress(CompressionAlgorithm::Zlib));
}

TEST(ByteArrayStorage, ZlibMatchesCompress2AndRoundTrips) {
    auto data = sample(100000, 1);
    auto s = ByteArrayStorage::from_vec(data, AMFVersion::AMF3);
    auto packed = s.compress(CompressionAlgorithm::Zlib);
    std::vector<uint8_t> expect(compressBound(data.size()));
    // In and out: the buffer's capacity going in, the packed size coming out.
    uLongf n = expect.size();
    ASSERT_EQ(compress2(expect.data(), &n, data.data(), data.size(), 9), Z_OK);
    expect.resize(n);
    // Equality is byte for byte, so a change of level, window size, memory level or strategy in
    // the compressor shows up here even if the stream still decodes.
    EXPECT_EQ(vec(packed), expect);
    auto back = ByteArrayStorage::from_vec(std::move(packed), AMFVersion::AMF3)
                    .decompress(CompressionAlgorithm::Zlib);
    ASSERT_TRUE(back);
    EXPECT_EQ(vec(*back), data);
}

TEST(ByteArrayStorage, TruncatedStreamsGiveWhatTheyEncodeAndTrailingBytesAreIgnored) {
    auto data = sample(200000, 2);
    auto packed = ByteArrayStorage::from_vec(data, AMFVersion::AMF3).compress(CompressionAlgorithm::Zlib);
    // Half a stream lacks its end and its checksum, yet counts as success: the decoded part must
    // be a non-empty, proper prefix of the data.
    std::vector<uint8_t> half(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    auto part = ByteArrayStorage::from_vec(half, AMFVersion::AMF3).decompress(CompressionAlgorithm::Zlib);
    ASSERT_TRUE(part);
    EXPECT_GT(part->size(), 0u);
    EXPECT_LT(part->size(), data.size());
    EXPECT_TRUE(std::equal(part->begin(), part->end(), data.begin()));

    std::vector<uint8_t> trailing(packed.begin(), packed.end());
    trailing.insert(trailing.end(), {1, 2, 3});
    auto all = ByteArrayStorage::from_vec(trailing, AMFVersion::AMF3).decompress(CompressionAlgorithm::Zlib);
    ASSERT_TRUE(all);
    EXPECT_EQ(vec(*all), data);
    // The two-byte header is valid, but the low bits of the next FF announce the reserved block
    // type 3. Corrupt data fails, unlike data that merely ends early.
    EXPECT_FALSE(storage({0x78, 0x9C, 0xFF, 0xFF, 0xFF}).decompress(CompressionAlgorithm::Zlib));
}

TEST(ByteArrayStorage, DecompressionStopsAtItsLimit) {
    auto data = std::vector<uint8_t>(1 << 20, 'x');
    for (auto alg : {CompressionAlgorithm::Zlib, CompressionAlgorithm::Deflate, CompressionAlgorithm::Lzma}) {
        SCOPED_TRACE(std::string(compression_algorithm_name(alg)));
        auto packed = ByteArrayStorage::from_vec(data, AMFVersion::AMF3).compress(alg);
        auto s = ByteArrayStorage::from_vec(std::move(packed), AMFVersion::AMF3);
        // The limit is inclusive: 1048575 stops this 1048576-byte output as TooLong, while a limit
        // equal to the size succeeds, although the decoder still has to reach the end of the
        // stream with no room left.
        EXPECT_EQ(s.decompress_limited(alg, data.size() - 1).status, Decompressed::Status::TooLong);
        auto exact = s.decompress_limited(alg, data.size());
        ASSERT_EQ(exact.status, Decompressed::Status::Ok);
        EXPECT_EQ(exact.bytes.size(), data.size());
    }
}

TEST(ByteArrayStorage, LzmaHeaderAndRoundTrip) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{5000}, size_t{300000}}) {
        SCOPED_TRACE(n);
        auto data = sample(n, 3);
        auto packed = ByteArrayStorage::from_vec(data, AMFVersion::AMF3).compress(CompressionAlgorithm::Lzma);
        ASSERT_GE(packed.size(), 13u);
        // One properties byte, the dictionary size as little-endian 0x00800000 (8 MiB), then eight
        // FF bytes for an unknown size. With no size declared, only the end marker tells a decoder
        // where to stop, even for empty input.
        EXPECT_EQ(
            std::vector<uint8_t>(packed.begin(), packed.begin() + 13),
            (std::vector<uint8_t>{0x5D, 0, 0, 0x80, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
        auto back = ByteArrayStorage::from_vec(std::move(packed), AMFVersion::AMF3)
                        .decompress(CompressionAlgorithm::Lzma);
        ASSERT_TRUE(back);
        EXPECT_EQ(vec(*back), data);
    }
}

TEST(ByteArrayStorage, LzmaFailures) {
    auto data = sample(5000, 4);
    auto packed = ByteArrayStorage::from_vec(data, AMFVersion::AMF3).compress(CompressionAlgorithm::Lzma);
    std::vector<uint8_t> bad_props(packed.begin(), packed.end());
    // The properties byte packs three small parameters as (pb * 5 + lp) * 9 + lc, at most 224, so
    // 225 is the first invalid value.
    bad_props[0] = 225;
    EXPECT_FALSE(
        ByteArrayStorage::from_vec(bad_props, AMFVersion::AMF3).decompress(CompressionAlgorithm::Lzma));
    EXPECT_FALSE(storage({0x5D, 0, 0}).decompress(CompressionAlgorithm::Lzma));
    std::vector<uint8_t> truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    // Unlike zlib, a cut LZMA stream fails: its size is unknown and the end marker is never
    // reached.
    EXPECT_FALSE(
        ByteArrayStorage::from_vec(truncated, AMFVersion::AMF3).decompress(CompressionAlgorithm::Lzma));
    // A declared size longer than the stream.
    std::vector<uint8_t> sized(packed.begin(), packed.end());
    const uint64_t wrong = data.size() + 10;
    // The size field is bytes 5 to 12, little-endian: 5010 is 0x1392, stored as 92 13 and six
    // zeros. The end marker then arrives after 5000 bytes, ten too early.
    for (int i = 0; i < 8; ++i) sized[5 + static_cast<size_t>(i)] = static_cast<uint8_t>(wrong >> (8 * i));
    EXPECT_FALSE(ByteArrayStorage::from_vec(sized, AMFVersion::AMF3).decompress(CompressionAlgorithm::Lzma));
    // A declared size shorter than the stream: decoding stops there.
    for (int i = 0; i < 8; ++i)
        sized[5 + static_cast<size_t>(i)] = static_cast<uint8_t>(uint64_t{100} >> (8 * i));
    auto first = ByteArrayStorage::from_vec(sized, AMFVersion::AMF3).decompress(CompressionAlgorithm::Lzma);
    ASSERT_TRUE(first);
    EXPECT_EQ(vec(*first), std::vector<uint8_t>(data.begin(), data.begin() + 100));
}

// The outside tools and Python's own codecs as independent producers and checkers.
class ByteArrayOracles : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so machines without python3 pass over
        // these tests.
        if (std::system("python3 -c 'import lzma, zlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
        // Test name and process id keep tests that run at the same time out of each other's files.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               (std::string("byte_array_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                "_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    // Also runs after a skip, when dir_ is still empty; remove_all does not treat a path that does
    // not exist as an error.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    static void put(const std::string& p, std::span<const uint8_t> b) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // another process opens it.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    }
    static std::vector<uint8_t> get(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        // Stream buffer iterators take the raw characters; istream_iterator would skip bytes that
        // look like white space.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::filesystem::path dir_;
};

TEST_F(ByteArrayOracles, PythonStreamsDecode) {
    auto data = sample(150000, 5);
    put(path("plain"), data);
    // A window argument of -15 selects raw deflate. Python's LZMA encoder also emits matches,
    // which our literal-only compressor does not, so this is where those decoder paths are tested.
    const std::string py =
        "python3 -c \"import sys, zlib, lzma; d = open(sys.argv[1], 'rb').read(); "
        "c = zlib.compressobj(6, zlib.DEFLATED, -15); "
        "open(sys.argv[2], 'wb').write(zlib.compress(d, 9)); "
        "open(sys.argv[3], 'wb').write(c.compress(d) + c.flush()); "
        "open(sys.argv[4], 'wb').write(lzma.compress(d, format=lzma.FORMAT_ALONE))\" " +
        path("plain") + " " + path("z") + " " + path("raw") + " " + path("lzma");
    ASSERT_EQ(std::system(py.c_str()), 0);
    for (auto [file, alg] :
         {std::pair{"z", CompressionAlgorithm::Zlib}, std::pair{"raw", CompressionAlgorithm::Deflate},
          std::pair{"lzma", CompressionAlgorithm::Lzma}}) {
        SCOPED_TRACE(file);
        auto back = ByteArrayStorage::from_vec(get(path(file)), AMFVersion::AMF3).decompress(alg);
        ASSERT_TRUE(back);
        EXPECT_EQ(vec(*back), data);
    }
}

TEST_F(ByteArrayOracles, OurStreamsDecodeWithPythonAndXz) {
    auto data = sample(150000, 6);
    put(path("plain"), data);
    auto s = ByteArrayStorage::from_vec(data, AMFVersion::AMF3);
    put(path("z"), s.compress(CompressionAlgorithm::Zlib));
    put(path("raw"), s.compress(CompressionAlgorithm::Deflate));
    put(path("lzma"), s.compress(CompressionAlgorithm::Lzma));
    const std::string py =
        "python3 -c \"import sys, zlib, lzma; d = open(sys.argv[1], 'rb').read(); "
        "assert zlib.decompress(open(sys.argv[2], 'rb').read(), 15) == d; "
        "assert zlib.decompress(open(sys.argv[3], 'rb').read(), -15) == d; "
        "assert lzma.decompress(open(sys.argv[4], 'rb').read(), format=lzma.FORMAT_ALONE) == d\" " +
        path("plain") + " " + path("z") + " " + path("raw") + " " + path("lzma");
    // A failed assert makes Python exit with a non-zero status, which is all this line needs to
    // see.
    EXPECT_EQ(std::system(py.c_str()), 0);
    if (std::system("command -v xz >/dev/null 2>&1") == 0) {
        const std::string xz = "xz --format=lzma -d -c " + path("lzma") + " > " + path("xz_out");
        ASSERT_EQ(std::system(xz.c_str()), 0);
        EXPECT_EQ(get(path("xz_out")), data);
    }
}

}  // namespace
}  // namespace vindle::common
