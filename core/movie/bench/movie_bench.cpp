// Opening large compressed movies: our whole-file read (header, decompression,
// first-tag scan) against zlib's own `uncompress` and the LZMA SDK's one-shot
// decode of the same bytes, and the time to a movie's first frame when its body
// arrives in chunks through the background decompression thread.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <lzma/LzmaEnc.h>
#include <zlib.h>

#include "core/movie/decompress.hpp"
#include "core/movie/lzma_sdk.hpp"
#include "core/movie/tag_utils.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace vindle::common;

// Lowest byte first, as `unpack_swf` assembles the lengths: 0x01020304 is stored as 04 03 02 01.
void put_u32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// About 16 MiB of tag stream: shape-like records, text and noisy bitmap-like data.
Bytes movie_body() {
    // These bytes stand where `unpack_swf` reads the stage rectangle, frame rate and frame count,
    // so the tag stream begins right after them.
    Bytes body{0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00, 0x00, 0x18, 0x01, 0x00};
    uint32_t x = 1;
    // A fixed seed and wrapping 32-bit arithmetic give the same body on each run, so timings of
    // different runs compare.
    auto rnd = [&] { return x = x * 1664525 + 1013904223; };
    while (body.size() < (16u << 20)) {
        // Lengths run from 2000 to 31999, so the last record can carry the body somewhat past 16
        // MiB.
        const uint32_t len = 2000 + rnd() % 30000;
        // The low six bits all set mean that the real length follows as a 32-bit number. The value
        // is 87 * 64 + 63 = 5631, or 0x15FF, written as FF then 15.
        const uint16_t header = (87 << 6) | 0x3F;  // DefineBinaryData, long form
        body.push_back(static_cast<uint8_t>(header));
        body.push_back(static_cast<uint8_t>(header >> 8));
        put_u32(body, len);
        const uint32_t kind = rnd() % 3;
        for (uint32_t i = 0; i < len; ++i) {
            // The three kinds compress differently: a repeating 34-character text, a regular
            // pattern whose low three bits are disturbed, and bytes close to random that hardly
            // shrink.
            if (kind == 0)
                body.push_back(static_cast<uint8_t>("DefineShape MovieClip gotoAndPlay "[i % 34]));
            else if (kind == 1)
                body.push_back(static_cast<uint8_t>((i * 7) ^ (rnd() >> 29)));
            else
                body.push_back(static_cast<uint8_t>(rnd() >> 24));
        }
    }
    // A zero tag header, code 0 with length 0, is the End tag that closes the stream.
    body.push_back(0);
    body.push_back(0);
    return body;
}

// The same body plain and in both compressed wrappings. The LZMA properties are also kept apart
// because the one-shot decoder takes them as a separate argument.
struct Files {
    Bytes body;
    Bytes cws;
    Bytes zws;
    uint8_t props[5];
};

// Allocation callbacks in the shape `ISzAlloc` wants; the first parameter, the allocator itself,
// is not needed here.
void* sdk_alloc(void*, size_t size) { return size == 0 ? nullptr : malloc(size); }
void sdk_free(void*, void* p) { free(p); }

// Built once, on the first call. The benchmarks call it before their timing loops, so the slow
// compression is not measured.
const Files& files() {
    static const Files f = [] {
        Files f;
        f.body = movie_body();
        // The declared length counts the 8 header bytes too; `unpack_swf` subtracts them again.
        const uint32_t len = static_cast<uint32_t>(f.body.size() + 8);
        f.cws = {'C', 'W', 'S', 10};
        put_u32(f.cws, len);
        // `zlen` goes in as the room available and comes back as the bytes written, so only that
        // part of `z` is copied into the file.
        uLongf zlen = compressBound(f.body.size());
        Bytes z(zlen);
        compress2(z.data(), &zlen, f.body.data(), f.body.size(), 6);
        f.cws.insert(f.cws.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(zlen));

        CLzmaEncProps props;
        LzmaEncProps_Init(&props);
        props.level = 5;
        props.dictSize = 1 << 23;
        props.numThreads = 1;
        ISzAlloc alloc{sdk_alloc, sdk_free};
        // Half as much again plus 4096 bytes leaves room for data that LZMA cannot shrink.
        // `enc_len` is the room on entry and the encoded size afterwards.
        Bytes enc(f.body.size() + f.body.size() / 2 + 4096);
        SizeT enc_len = enc.size();
        SizeT props_len = 5;
        // The 1 after `props_len` asks for an end mark in the stream; the two arguments of value 5
        // and 1 thread were set above.
        LzmaEncode(enc.data(), &enc_len, f.body.data(), f.body.size(), &props, f.props, &props_len, 1,
                   nullptr, &alloc, &alloc);
        f.zws = {'Z', 'W', 'S', 13};
        put_u32(f.zws, len);
        // A ZWS file has one more field than CWS, the compressed length, followed by the 5
        // property bytes. The LZMA data therefore starts at 8 + 4 + 5 = 17.
        put_u32(f.zws, static_cast<uint32_t>(enc_len));
        f.zws.insert(f.zws.end(), f.props, f.props + 5);
        f.zws.insert(f.zws.end(), enc.begin(), enc.begin() + static_cast<std::ptrdiff_t>(enc_len));
        return f;
    }();
    return f;
}

void open_movie(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        auto m = SwfMovieData::from_data(file, "file:///bench.swf", std::nullopt, std::nullopt);
        if (!m) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(m->data().data());
    }
    // Throughput counts uncompressed bytes, as the anchors do, so the rates can be compared
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files().body.size()));
}

void BM_open_cws_ours(benchmark::State& state) { open_movie(state, files().cws); }
void BM_open_cws_anchor(benchmark::State& state) {
    const Files& f = files();
    for (auto _ : state) {
        // `new uint8_t[]` leaves the memory unset, which keeps the cost of zeroing 16 MiB out of
        // the anchor's time.
        std::unique_ptr<uint8_t[]> out(new uint8_t[f.body.size()]);
        uLongf len = f.body.size();
        if (uncompress(out.get(), &len, f.cws.data() + 8, f.cws.size() - 8) != Z_OK)
            state.SkipWithError("zlib");
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.body.size()));
}

void BM_open_zws_ours(benchmark::State& state) { open_movie(state, files().zws); }
void BM_open_zws_anchor(benchmark::State& state) {
    const Files& f = files();
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[f.body.size()]);
        // 17 skips the 8-byte header, the compressed length and the properties, which are passed
        // separately.
        long n = lzma_sdk_decode_one_shot(std::span(out.get(), f.body.size()), std::span(f.zws).subspan(17),
                                          f.props);
        if (n != static_cast<long>(f.body.size())) state.SkipWithError("lzma");
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.body.size()));
}

// The body arrives in 64 KiB chunks; the movie is ready when the background thread
// has decompressed it. The anchor reads the complete download in one piece.
void first_frame_chunked(benchmark::State& state, const Bytes& file) {
    constexpr size_t CHUNK = 64 * 1024;
    for (auto _ : state) {
        // The first chunk must hold at least the 8 header bytes, from which `start` decides
        // whether a thread is worthwhile.
        auto bg = BackgroundDecompress::start(std::span(file).first(CHUNK));
        if (!bg) {
            state.SkipWithError("no background decompression");
            break;
        }
        // Begins at the second chunk because `start` has queued the first. A file of 150000 bytes
        // gives 65536 there, then 65536 and 18928 here.
        for (size_t i = CHUNK; i < file.size(); i += CHUNK)
            bg->chunks.send(
                Bytes(file.begin() + static_cast<std::ptrdiff_t>(i),
                      file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), i + CHUNK))));
        // Marks the end of the download; without it the thread could wait for more input while
        // `recv` below waits for the thread.
        bg->chunks.close();
        auto buf = bg->result->recv();
        if (!buf) state.SkipWithError("background decompression failed");
        auto movie = SwfMovieData::from_swf_buf(std::move(*buf), file.size(), "file:///bench.swf",
                                                std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(movie.data().data());
    }
}

void BM_first_frame_chunked_cws_ours(benchmark::State& state) { first_frame_chunked(state, files().cws); }
// Repeats the whole-file anchor under a matching name, so that each chunked result has its own
// partner in the report.
void BM_first_frame_chunked_cws_anchor(benchmark::State& state) { BM_open_cws_anchor(state); }
void BM_first_frame_chunked_zws_ours(benchmark::State& state) { first_frame_chunked(state, files().zws); }
void BM_first_frame_chunked_zws_anchor(benchmark::State& state) { BM_open_zws_anchor(state); }

BENCHMARK(BM_open_cws_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_cws_anchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_zws_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_zws_anchor)->Unit(benchmark::kMillisecond);
// Wall-clock time is used because the decompression runs on another thread, whose work the calling
// thread's CPU time would not include.
BENCHMARK(BM_first_frame_chunked_cws_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_first_frame_chunked_cws_anchor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_first_frame_chunked_zws_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_first_frame_chunked_zws_anchor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
