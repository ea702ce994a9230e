/*
 * Checks that slices of a shared byte buffer keep their own range and read position, even while
 * another thread appends. Reading mostly goes through read_all, which drains a copy of a slice in
 * steps of a chosen size. The threaded test fills the buffer with bytes computed from their
 * position, so a reader can check what it got without a reference copy. The last tests cover
 * substreams, which refuse chunks of another buffer, and the fatal range check.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/movie/buffer.hpp"

namespace vindle::common {
namespace {

using Bytes = std::vector<uint8_t>;

// The slice comes by value, so draining it leaves the caller's read position alone. The loop ends
// at the first read of 0 bytes; step must be above 0, since tmp would otherwise have no room.
Bytes read_all(Slice s, size_t step) {
    Bytes out;
    Bytes tmp(step);
    while (size_t n = s.read(tmp))
        out.insert(out.end(), tmp.begin(), tmp.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

TEST(Buffer, SlicesSeeTheBytesOfTheirRange) {
    Buffer buf;
    Slice empty_full = buf.to_full_slice();
    buf.append(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // A slice taken before bytes arrive does not grow with them.
    EXPECT_TRUE(empty_full.is_empty());
    EXPECT_EQ(empty_full.data().size(), 0u);
    EXPECT_EQ(buf.len(), 10u);

    // Reading 10 bytes 4 at a time gives 4, 4, 2, then 0.
    Slice s = buf.to_full_slice();
    uint8_t four[4];
    EXPECT_EQ(s.read(four), 4u);
    EXPECT_EQ(s.read(four), 4u);
    EXPECT_EQ(s.read(four), 2u);
    EXPECT_EQ(four[1], 10);
    EXPECT_EQ(s.read(four), 0u);

    // Two slices read independently.
    Slice a = buf.to_full_slice();
    Slice b = buf.to_full_slice();
    uint8_t one[1];
    a.read(one);
    a.read(one);
    EXPECT_EQ(b.read(one), 1u);
    EXPECT_EQ(one[0], 1);
    EXPECT_EQ(a.start(), 2u);
    EXPECT_EQ(b.start(), 1u);
}

TEST(Buffer, Subslices) {
    Buffer buf(Bytes{10, 11, 12, 13, 14, 15});
    Slice s(buf, 1, 5);
    Slice inner = [&] {
        auto d = s.data();
        // The result is counted from the start of the buffer, not of the slice: the slice begins
        // at 1 and the view 1 further on, so 2 bytes give 2..4.
        return s.to_subslice(d.bytes().subspan(1, 2));
    }();
    EXPECT_EQ(inner.start(), 2u);
    EXPECT_EQ(inner.end(), 4u);
    EXPECT_EQ(read_all(inner, 1), (Bytes{12, 13}));

    // An empty view at the slice's end, and a view from elsewhere, give 0..0.
    Slice at_end = [&] {
        auto d = s.data();
        return s.to_subslice(d.bytes().subspan(4, 0));
    }();
    EXPECT_EQ(at_end.start(), 0u);
    EXPECT_EQ(at_end.end(), 0u);
    // The same values as buffer positions 2 and 3, but in other memory: a view is matched by where
    // it lies, not by content.
    const Bytes other{12, 13};
    Slice foreign = s.to_subslice(other);
    EXPECT_TRUE(foreign.is_empty());
    EXPECT_EQ(foreign.start(), 0u);
    EXPECT_TRUE(buf.to_empty_slice().is_empty());
}

TEST(Buffer, ConcurrentReadersWhileTheBufferGrows) {
    Buffer buf;
    constexpr size_t TOTAL = 200000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        Bytes block(997);
        for (size_t written = 0; written < TOTAL;) {
            const size_t n = std::min(block.size(), TOTAL - written);
            // Position p holds p * 31 modulo 256. As 31 is odd, a block misplaced by 1 to 255
            // bytes would show up as mismatches.
            for (size_t i = 0; i < n; ++i) block[i] = static_cast<uint8_t>((written + i) * 31);
            buf.append(std::span(block).first(n));
            written += n;
        }
        done = true;
    });
    std::vector<std::thread> readers;
    std::atomic<int> mismatches{0};
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            size_t seen = 0;
            while (seen < TOTAL) {
                // A slice of what is there now, from where this reader stands.
                Slice s(buf, seen, buf.len());
                Bytes got = read_all(s, 100 + static_cast<size_t>(r) * 37);
                for (size_t i = 0; i < got.size(); ++i)
                    if (got[i] != static_cast<uint8_t>((seen + i) * 31)) ++mismatches;
                seen += got.size();
                // Lets a reader that has caught up stop even if the buffer ended short of TOTAL;
                // the length check at the end then reports it instead of the loop spinning on.
                if (got.empty() && done && buf.len() == seen) break;
            }
        });
    }
    writer.join();
    for (auto& t : readers) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(buf.len(), TOTAL);
}

TEST(Substream, ChunksComeFromItsOwnBuffer) {
    Buffer buf(Bytes{1, 2, 3, 4, 5, 6});
    Buffer other(Bytes{1, 2, 3, 4, 5, 6});
    Substream sub(buf);
    ASSERT_TRUE(sub.append(Slice(buf, 0, 2)));
    ASSERT_TRUE(sub.append(Slice(buf, 4, 6)));
    // Equal bytes are not enough: the chunk is refused because it belongs to another buffer, and
    // the count below stays at 2.
    auto foreign = sub.append(Slice(other, 0, 2));
    ASSERT_FALSE(foreign);
    EXPECT_EQ(to_string(foreign.error()), "Attempted to add substream chunk from a foreign buffer");
    auto chunks = sub.chunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(read_all(chunks[1], 8), (Bytes{5, 6}));
    EXPECT_EQ(sub.num_chunks(), 2u);
}

TEST(BufferDeathTest, SliceOutsideItsBufferIsFatal) {
    Buffer buf(Bytes{1, 2});
    EXPECT_DEATH((void)Slice(buf, 0, 3).data(), "outside its buffer");
}

}  // namespace
}  // namespace vindle::common
