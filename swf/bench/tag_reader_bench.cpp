// Reading every tag of a large movie (thousands of shapes and placements, made
// with the fixture builder) against a plain memcpy of the same bytes, the
// physical limit of any reader. Both report bytes per second; the ratio
// ours/anchor (scripts/bench-ratios) is the figure that counts.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "swf/tag.hpp"
#include "tests/tools/swf_builder.hpp"

namespace {

using vindle::tests::Bytes;
using vindle::tests::ShapeRecordWriter;
using vindle::tests::SwfBuilder;
using vindle::tests::tag;

// One DefineShape3 with a solid fill, a linear gradient, a bitmap fill, two line
// styles and an outline of `edges` straight and curved edges.
Bytes shape_tag(uint16_t id, int edges) {
    SwfBuilder b;
    // Bounds in twips, 20 to a pixel: 100 pixels either way from the origin.
    b.u16(id).rect(-2000, 2000, -2000, 2000);
    // The number of fill styles; it must match the three records that follow.
    b.u8(3);
    b.u8(0x00).rgba(200, 10, 10, 255);
    // The scale is 16.16 fixed point, so 3276800 is 50.0. Two colour stops follow the matrix, at
    // ratios 0 and 255.
    b.u8(0x10)
        .matrix(3276800, 0, 0, 3276800, 100, 100)
        .u8(0x02)
        .u8(0)
        .rgba(0, 0, 0, 255)
        .u8(255)
        .rgba(255, 255, 255, 255);
    b.u8(0x41).u16(1).matrix(20 << 16, 0, 0, 20 << 16);
    b.u8(2).u16(20).rgba(0, 0, 0, 255).u16(40).rgba(0, 0, 255, 128);
    // Two bits for fill indices and two for line indices, matching the `2, 2` given to the record
    // writer. Two bits hold 0 to 3, enough for the three fills.
    b.u8(0x22);
    ShapeRecordWriter w{b.bits(), 2, 2};
    w.style_change(true, -1000 + id % 100, -1000, 1, 2, 1);
    for (int i = 0; i < edges; ++i) {
        // Every third edge is a curve: 24 edges give 8 curves and 16 lines. The lines alternate
        // between horizontal and vertical, with lengths that vary with `i`.
        if (i % 3 == 2)
            w.curve(40 + i % 7, -30, 25, 60 - i % 5);
        else
            w.line((i % 2) ? 0 : 120 + i, (i % 2) ? -80 - i : 0);
    }
    // A second outline, a square of side 500 whose four steps add up to zero and so close it.
    w.style_change(true, 0, 0, 3, -1, 2).line(500, 0).line(0, 500).line(-500, 0).line(0, -500);
    w.end();
    return tag(32, b.take());
}

Bytes place_tag(uint16_t id, uint16_t depth, bool v3) {
    SwfBuilder b;
    if (v3) {
        // Each flag announces a field written below, so flags and writes must change together:
        // character, matrix, colour transform, name, filters and blend mode.
        b.u16(0x0002 | 0x0004 | 0x0008 | 0x0020 | 0x0100 | 0x0200).u16(depth).u16(id);
    } else {
        b.u8(0x02 | 0x04 | 0x20).u16(depth).u16(id);
    }
    b.matrix(65536 + depth * 10, depth * 3, -depth * 3, 65536 - depth * 10, depth * 200, depth * 100);
    if (v3) b.cxform(true, {256, 200, 128, 255}, {10, -10, 0, 0});
    b.str("instance");
    if (v3) {
        // Two filters, each led by its id, then the blend mode byte.
        b.u8(2);
        b.u8(1).i32(4 << 16).i32(4 << 16).u8(0x08);
        b.u8(2).rgba(255, 255, 0, 255).i32(6 << 16).i32(6 << 16).i16(512).u8(0x01);
        b.u8(3);
    }
    return tag(v3 ? 70 : 26, b.take());
}

// 100 frames of 40 shapes, each shape followed by its placement: 4000 of both, with ids 2 to 4001.
// Even `i` takes the newer placement tag.
const Bytes& movie() {
    static const Bytes bytes = [] {
        Bytes out;
        auto add = [&](const Bytes& t) { out.insert(out.end(), t.begin(), t.end()); };
        for (int frame = 0; frame < 100; ++frame) {
            for (int i = 0; i < 40; ++i) {
                uint16_t id = static_cast<uint16_t>(frame * 40 + i + 2);
                add(shape_tag(id, 24 + i % 16));
                add(place_tag(id, static_cast<uint16_t>(i + 1), i % 2 == 0));
            }
            add(tag(1, {}));
        }
        // The timed loop leaves on this End tag, so it must come last.
        add(tag(0, {}));
        return out;
    }();
    return bytes;
}

void BM_read_tags_ours(benchmark::State& state) {
    const Bytes& m = movie();
    for (auto _ : state) {
        vindle::swf::Reader r(m, 10);
        size_t count = 0;
        while (true) {
            auto t = vindle::swf::read_tag(r);
            if (!t) {
                state.SkipWithError(t.error().to_string().c_str());
                return;
            }
            ++count;
            if (t->is<vindle::swf::tags::End>()) break;
            benchmark::DoNotOptimize(*t);
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(m.size()));
    state.counters["movie_bytes"] = static_cast<double>(m.size());
}
BENCHMARK(BM_read_tags_ours)->Unit(benchmark::kMillisecond);

void BM_read_tags_anchor(benchmark::State& state) {
    const Bytes& m = movie();
    // Allocated once outside the loop, so only the copy is timed.
    Bytes dst(m.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), m.data(), m.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(m.size()));
}
BENCHMARK(BM_read_tags_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
