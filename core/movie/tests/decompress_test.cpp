/*
 * Feeds movies to the unpacking code from memory, through a chunk channel and through a background
 * thread, and compares what comes out with the uncompressed original. The helpers build a plain
 * FWS movie first and derive the CWS and ZWS files from its bytes, so the length field in the
 * header keeps the uncompressed size. The expected data comes from unpacking the FWS file in
 * expect_same_movie. The count of background threads is shared by the whole process, so the tests
 * that start them begin and end by waiting for it to reach zero.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <lzma/LzmaEnc.h>
#include <zlib.h>

#include "core/movie/decompress.hpp"
#include "core/movie/tests/movie_test_util.hpp"

namespace vindle::common {
namespace {

using testing::Bytes;
using vindle::tests::concat;
using vindle::tests::tag;

// The first parameter is the allocator itself, which these callbacks do not need. A request for 0
// bytes gives null, so the result does not depend on what malloc(0) returns.
void* sdk_alloc(void*, size_t size) { return size == 0 ? nullptr : malloc(size); }
void sdk_free(void*, void* p) { free(p); }
ISzAlloc g_alloc = {sdk_alloc, sdk_free};

// The LZMA SDK's encoder with any lc/lp/pb (liblzma refuses lc + lp > 4): gives the
// 5 property bytes followed by the range-coded data.
Bytes sdk_encode(const Bytes& in, int lc, int lp, int pb, uint32_t dict, bool end_mark) {
    CLzmaEncProps props;
    // Init must come first: it puts defaults in the whole struct, which the assignments below then
    // override.
    LzmaEncProps_Init(&props);
    props.level = 5;
    props.dictSize = dict;
    props.lc = lc;
    props.lp = lp;
    props.pb = pb;
    props.numThreads = 1;
    // Room for 5 property bytes, one and a half times the input and 1024 spare bytes, so input
    // that hardly compresses still fits: 1000 bytes of input get 2529.
    Bytes out(5 + in.size() + in.size() / 2 + 1024);
    // Holds the capacity behind the property bytes on entry and the number of bytes written on
    // return, which is why the resize below adds the 5 back.
    SizeT out_len = out.size() - 5;
    SizeT props_len = 5;
    SRes rc = LzmaEncode(out.data() + 5, &out_len, in.data(), in.size(), &props, out.data(), &props_len,
                         end_mark ? 1 : 0, nullptr, &g_alloc, &g_alloc);
    EXPECT_EQ(rc, SZ_OK);
    out.resize(5 + out_len);
    return out;
}

// A "ZWS" file of an FWS file's body, from 5 property bytes and the data.
Bytes zws_from(const Bytes& fws_file, const Bytes& props_and_data) {
    Bytes out(fws_file.begin(), fws_file.begin() + 8);
    out[0] = 'Z';
    // The size field counts the compressed data without the 5 property bytes and is written low
    // byte first: 300 becomes 2C 01 00 00.
    const uint32_t n = static_cast<uint32_t>(props_and_data.size() - 5);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), props_and_data.begin(), props_and_data.end());
    return out;
}

Bytes cws_from(const Bytes& fws_file) {
    Bytes out(fws_file.begin(), fws_file.begin() + 8);
    out[0] = 'C';
    // The bound is taken from the whole file, 8 bytes more than what is compressed, so it is large
    // enough. compress2 then replaces len with the real size, and just that many bytes are copied.
    uLongf len = compressBound(fws_file.size());
    Bytes z(len);
    EXPECT_EQ(compress2(z.data(), &len, fws_file.data() + 8, fws_file.size() - 8, 6), Z_OK);
    out.insert(out.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(len));
    return out;
}

// A movie of about `size` bytes of varied but compressible binary data.
Bytes big_movie(size_t size) {
    Bytes blob;
    blob.reserve(size);
    // A fixed seed and wrapping 32-bit arithmetic give the same bytes on each run. The values are
    // 0..15 plus an offset of 0..6 that changes every 1000 bytes, so they stay within 0..21.
    uint32_t x = 12345;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245 + 12345;
        blob.push_back(static_cast<uint8_t>((x >> 16) % 16 + (i / 1000) % 7));
    }
    Bytes bin = concat({{1, 0, 0, 0, 0, 0}, blob});
    return testing::fws(
        10, concat({tag(69, {0, 0, 0, 0}), tag(9, {9, 8, 7}), tag(87, bin, true), tag(1, {}), tag(0, {})}));
}

// Compression is left out of the comparison, since it differs by design. A failed ASSERT returns
// from this helper alone; the calling test goes on.
void expect_same_movie(const SwfBuf& a, const Bytes& fws_file) {
    auto ref = unpack_swf(fws_file);
    ASSERT_TRUE(ref);
    EXPECT_TRUE(std::ranges::equal(a.data.view(), ref->data.view()));
    EXPECT_EQ(a.header.stage_rect, ref->header.stage_rect);
    EXPECT_EQ(a.header.frame_count, ref->header.frame_count);
    EXPECT_EQ(a.header.background_color, ref->header.background_color);
}

TEST(LzmaBody, PropertiesTheOtherLibraryRefuses) {
    const Bytes fws_file = testing::read_fixture("movie.fws.swf");
    const Bytes body(fws_file.begin() + 8, fws_file.end());
    struct Case {
        int lc, lp, pb;
        // Without an end mark the data itself does not say where it stops, so the decoder has to
        // rely on the declared length.
        bool end_mark;
    };
    // (pb * 5 + lp) * 9 + lc = 224 for the last two: the largest valid properties byte.
    for (const Case& c :
         {Case{3, 0, 2, true}, Case{4, 2, 0, false}, Case{8, 4, 4, true}, Case{8, 4, 4, false}}) {
        SCOPED_TRACE(::testing::Message() << "lc " << c.lc << " lp " << c.lp << " pb " << c.pb);
        Bytes enc = sdk_encode(body, c.lc, c.lp, c.pb, 1 << 16, c.end_mark);
        // Confirms that the encoder really used the requested values; lc 4, lp 2, pb 0 gives (0 *
        // 5 + 2) * 9 + 4 = 22.
        EXPECT_EQ(enc[0], (c.pb * 5 + c.lp) * 9 + c.lc);
        auto buf = unpack_swf(zws_from(fws_file, enc));
        ASSERT_TRUE(buf) << buf.error().to_string();
        expect_same_movie(*buf, fws_file);
        EXPECT_EQ(buf->header.compression, swf::Compression::Lzma);
    }
}

TEST(LzmaBody, DictionarySizeZeroMeans4096) {
    const Bytes fws_file = big_movie(20000);
    const Bytes body(fws_file.begin() + 8, fws_file.end());
    Bytes enc = sdk_encode(body, 3, 0, 2, 4096, true);
    // Bytes 1 to 4 hold the dictionary size. The data was encoded with 4096 and is longer than
    // that, so matches may reach back further than a decoder with a smaller window could follow.
    for (int i = 1; i < 5; ++i) enc[i] = 0;
    auto buf = unpack_swf(zws_from(fws_file, enc));
    ASSERT_TRUE(buf) << buf.error().to_string();
    expect_same_movie(*buf, fws_file);
}

TEST(LzmaBody, OutputStopsAtTheDeclaredLength) {
    const Bytes fws_file = big_movie(50000);
    const Bytes body(fws_file.begin() + 8, fws_file.end());
    Bytes zws = zws_from(fws_file, sdk_encode(body, 3, 0, 2, 1 << 16, true));
    testing::put_u32(zws, 4, 1000);  // declares far less than the stream holds
    testing::LogCapture log;
    auto buf = unpack_swf(zws);
    ASSERT_TRUE(buf);
    // The declared 1000 bytes include the 8-byte header, the 9-byte rectangle and 4 bytes of rate
    // and count, which leaves 979 for the tag stream.
    EXPECT_EQ(buf->data.size() + 8 + 9 + 4, 1000u);
    EXPECT_TRUE(std::equal(buf->data.view().begin(), buf->data.view().end(), fws_file.begin() + 21));
    EXPECT_FALSE(log.contains("length doesn't match"));
}

TEST(LzmaBody, CorruptDataFails) {
    const Bytes fws_file = big_movie(30000);
    const Bytes body(fws_file.begin() + 8, fws_file.end());
    Bytes enc = sdk_encode(body, 3, 0, 2, 1 << 16, true);
    // Damage starts at byte 40, so the property bytes stay valid and the failure comes from
    // decoding the data, not from the header check.
    for (size_t i = 40; i < enc.size(); i += 7) enc[i] ^= 0x5A;
    auto buf = unpack_swf(zws_from(fws_file, enc));
    ASSERT_FALSE(buf);
    EXPECT_EQ(buf.error().to_string(),
              "Invalid data: Unable to decompress LZMA SWF: lzma error: corrupt LZMA data");
}

// Chunks sent on a channel from another thread, `size` bytes at a time with empty
// chunks in between when asked.
void feed(ChunkSender sender, Bytes bytes, size_t size, bool empties) {
    for (size_t i = 0; i < bytes.size(); i += size) {
        // An empty chunk must not be taken for the end of the stream.
        if (empties) sender.send({});
        sender.send(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                          bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), i + size))));
    }
}

TEST(ChunkReader, ReadsTheSameAsMemoryWhateverTheChunks) {
    const Bytes fws_file = big_movie(70000);
    const Bytes cws = cws_from(fws_file);
    const Bytes body(fws_file.begin() + 8, fws_file.end());
    const Bytes zws = zws_from(fws_file, sdk_encode(body, 3, 0, 2, 1 << 16, true));
    for (const Bytes* file : {&fws_file, &cws, &zws}) {
        // Size 1 splits every field of the header across chunks, 7 splits the 8-byte header once,
        // and 1 << 20 sends the whole file in one piece.
        for (auto [size, empties] :
             {std::pair<size_t, bool>{1, true}, {7, false}, {4096, true}, {1 << 20, false}}) {
            SCOPED_TRACE(size);
            auto [sender, receiver] = chunk_channel();
            std::thread t(feed, std::move(sender), *file, size, empties);
            ChunkReader reader(std::move(receiver));
            auto buf = unpack_swf(reader);
            // The join must come before the ASSERT: that returns on failure, and destroying a
            // thread that is still joinable ends the program.
            t.join();
            ASSERT_TRUE(buf) << buf.error().to_string();
            expect_same_movie(*buf, fws_file);
        }
    }
}

TEST(ChunkReader, StreamOperations) {
    {
        auto [sender, receiver] = chunk_channel();
        sender.send({});
        sender.send({'a', 'b'});
        sender.send({});
        sender.send({'c'});
        sender.close();
        ChunkReader r(std::move(receiver));
        uint8_t two[2];
        ASSERT_TRUE(r.read_exact(two));
        EXPECT_EQ(two[1], 'b');
        uint8_t more[2];
        auto e = r.read_exact(more);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().text(), "failed to fill whole buffer");
        // The failed read_exact has used up the 'c', so nothing is left to read here.
        EXPECT_EQ(*r.read(more), 0u);
    }
    {
        auto [sender, receiver] = chunk_channel();
        // The two bytes of one UTF-8 character arrive in separate chunks, so validity can be
        // judged only on the joined bytes.
        sender.send({'o', 'k', 0xC3});
        sender.send({0xA9});
        sender.close();
        ChunkReader r(std::move(receiver));
        std::string s;
        ASSERT_TRUE(r.read_to_string(s));
        EXPECT_EQ(s, "ok\xC3\xA9");
    }
    {
        auto [sender, receiver] = chunk_channel();
        sender.send({'x', 0xFF});
        sender.close();
        ChunkReader r(std::move(receiver));
        std::string s;
        auto e = r.read_to_string(s);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().text(), "stream did not contain valid UTF-8");
        // The valid 'x' before the bad byte is not handed out either: on failure the string stays
        // empty.
        EXPECT_TRUE(s.empty());
    }
}

// Threads end some time after their channel ends are dropped, so the count is polled every 2 ms.
// After 20 seconds the wait gives up and returns false instead of hanging the test run.
bool wait_until_idle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (BackgroundDecompress::running() != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(BackgroundDecompress, StartConditions) {
    ASSERT_TRUE(wait_until_idle());
    auto head = [](char sig, uint32_t len) {
        Bytes b{static_cast<uint8_t>(sig), 'W', 'S', 10};
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(len >> (8 * i)));
        return b;
    };
    struct Case {
        Bytes first;
        bool starts;
    };
    // Starting takes a compressed signature, a full 8-byte header and a declared length of at
    // least 65536. The F case fails despite its 1 MiB length, and the last case has 7 bytes.
    const Case cases[] = {
        {head('C', 65535), false},
        {head('C', 65536), true},
        {head('Z', 0x7FFFFFF), true},
        {head('F', 1 << 20), false},
        {Bytes{'C', 'W', 'S', 10, 0, 0, 1}, false},
    };
    for (const Case& c : cases) {
        auto bg = BackgroundDecompress::start(c.first);
        EXPECT_EQ(bg.has_value(), c.starts);
        // Dropping the loader's ends ends the thread at its next read.
    }
    EXPECT_TRUE(wait_until_idle());
}

TEST(BackgroundDecompress, MovieArrivingInChunks) {
    ASSERT_TRUE(wait_until_idle());
    const Bytes fws_file = big_movie(200000);
    const Bytes body(fws_file.begin() + 8, fws_file.end());
    const Bytes cws = cws_from(fws_file);
    const Bytes zws = zws_from(fws_file, sdk_encode(body, 4, 1, 2, 1 << 20, true));
    for (const Bytes* file : {&cws, &zws}) {
        // The 8 header bytes are enough to decide on starting; the loop below sends the rest from
        // offset 8 in chunks of up to 1000 bytes.
        auto bg = BackgroundDecompress::start(std::span(*file).first(8));
        ASSERT_TRUE(bg);
        bool woken = false;
        std::mutex m;
        // The waker runs on the other thread and refers to woken and m, so both must live until it
        // has been called; the polling below waits up to 5 seconds for that.
        bg->result->set_waker([&] {
            std::lock_guard lock(m);
            woken = true;
        });
        for (size_t i = 8; i < file->size(); i += 1000)
            bg->chunks.send(
                Bytes(file->begin() + static_cast<std::ptrdiff_t>(i),
                      file->begin() + static_cast<std::ptrdiff_t>(std::min(file->size(), i + 1000))));
        EXPECT_NE(bg->result->state(), SwfBufChannel::State::Closed);
        bg->chunks.close();
        auto buf = bg->result->recv();
        ASSERT_TRUE(buf);
        expect_same_movie(*buf, fws_file);
        // The thread wakes the loader after handing over the result, so the
        // wake may come a moment after recv returned.
        bool was_woken = false;
        for (int tries = 0; tries < 500 && !was_woken; ++tries) {
            {
                std::lock_guard lock(m);
                was_woken = woken;
            }
            if (!was_woken) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(was_woken);
        // The result is handed over once; after recv has taken it, nothing is left.
        EXPECT_EQ(bg->result->try_recv(), std::nullopt);
    }
    EXPECT_TRUE(wait_until_idle());
}

TEST(BackgroundDecompress, FailureGivesNothing) {
    ASSERT_TRUE(wait_until_idle());
    const Bytes fws_file = big_movie(100000);
    const Bytes body(fws_file.begin() + 8, fws_file.end());
    Bytes enc = sdk_encode(body, 3, 0, 2, 1 << 16, true);
    enc[0] = 230;  // invalid properties
    const Bytes zws = zws_from(fws_file, enc);
    auto bg = BackgroundDecompress::start(zws);
    ASSERT_TRUE(bg);
    bg->chunks.close();
    // A failed decompression reaches the loader as an absent value, without an error text.
    EXPECT_EQ(bg->result->recv(), std::nullopt);
    EXPECT_TRUE(wait_until_idle());
}

TEST(BackgroundDecompress, AtMostThreeAndCancelledDownloadsLeaveNoThread) {
    ASSERT_TRUE(wait_until_idle());
    const Bytes cws = cws_from(big_movie(100000));
    std::vector<BackgroundDecompress> running;
    for (int i = 0; i < 3; ++i) {
        // With half of the file and the channel left open, each thread has to wait for more input
        // and keeps its slot, so the count of 3 below is stable.
        auto bg = BackgroundDecompress::start(std::span(cws).first(cws.size() / 2));
        ASSERT_TRUE(bg);
        running.push_back(std::move(*bg));
    }
    EXPECT_EQ(BackgroundDecompress::running(), 3u);
    EXPECT_FALSE(BackgroundDecompress::start(cws));  // read in one piece when complete
    // Cancelled half-way: the threads see the end of the stream and go.
    running.clear();
    EXPECT_TRUE(wait_until_idle());
    EXPECT_TRUE(BackgroundDecompress::start(cws));
    EXPECT_TRUE(wait_until_idle());
}

}  // namespace
}  // namespace vindle::common
