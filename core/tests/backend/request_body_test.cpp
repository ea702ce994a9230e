/*
 * Checks that a request body put together from separate byte pieces reads and compares like one
 * unbroken run of bytes. A helper cuts a fixed twelve-byte text at given lengths and adds the
 * parts by the shared and the owned route in turn, so both kinds of storage meet in one body. The
 * tests read such bodies from many offsets, compare bodies cut at different places, and confirm
 * that empty parts leave no piece behind.
 */
#include "core/backend/request_body.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vindle {
namespace {

std::vector<uint8_t> request_body_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// "hello, world" in pieces of the given lengths (shared views of one array
// and owned pieces in turn).
RequestBody request_body_split(const std::vector<size_t>& lengths) {
    // Static and reference-counted, so the views appended below stay valid after this function
    // returns.
    static const auto all = std::make_shared<const std::vector<uint8_t>>(request_body_bytes("hello, world"));
    RequestBody body;
    size_t at = 0;
    bool shared = true;
    for (size_t n : lengths) {
        // The lengths may sum to at most 12, or the view would run past the array; {5, 6} gives
        // the shorter "hello, worl".
        const std::span<const uint8_t> part(all->data() + at, n);
        if (shared)
            body.append_shared(all, part);
        else
            body.append(std::vector<uint8_t>(part.begin(), part.end()));
        shared = !shared;
        at += n;
    }
    return body;
}

TEST(RequestBody, ReadsAcrossPiecesFromAnyOffset) {
    const std::vector<std::vector<size_t>> splits = {{12}, {5, 7}, {1, 1, 10}, {0, 6, 0, 6}, {3, 3, 3, 3}};
    const std::string text = "hello, world";
    for (const auto& split : splits) {
        const RequestBody body = request_body_split(split);
        ASSERT_EQ(body.size(), 12u);
        EXPECT_EQ(body.bytes(), request_body_bytes(text));
        // Every start and every read length, as a connection's buffer takes it.
        for (uint64_t from = 0; from <= 13; ++from) {
            for (size_t room = 1; room <= 13; ++room) {
                // '#' does not occur in the text, so a byte written past the returned count shows
                // up.
                std::vector<uint8_t> got(room, '#');
                const size_t n = body.read(from, got);
                // From 10 with room for 5, min(5, 2) = 2 bytes are read; from 12 or 13 none are.
                const size_t left = from < 12 ? 12 - size_t(from) : 0;
                ASSERT_EQ(n, std::min(room, left)) << split.size() << " pieces, from " << from;
                // substr throws for a start beyond the text's size, so start 13 is clamped to 12
                // and yields an empty string.
                EXPECT_EQ(std::string(got.begin(), got.begin() + std::ptrdiff_t(n)),
                          text.substr(std::min<size_t>(from, 12), n));
                // Nothing written past what was read.
                EXPECT_EQ(std::string(got.begin() + std::ptrdiff_t(n), got.end()),
                          std::string(room - n, '#'));
            }
        }
    }
}

TEST(RequestBody, EqualByBytesHoweverSplit) {
    EXPECT_EQ(request_body_split({5, 7}), request_body_split({1, 1, 10}));
    EXPECT_EQ(request_body_split({3, 3, 3, 3}), request_body_bytes("hello, world"));
    RequestBody other = request_body_split({5, 6});
    EXPECT_FALSE(other == request_body_split({12}));  // shorter
    other.append(request_body_bytes("D"));
    EXPECT_FALSE(other == request_body_split({12}));  // same length, last byte differs
    EXPECT_FALSE(request_body_split({6, 6}) == request_body_bytes("hello, worlD"));
    EXPECT_EQ(RequestBody(), std::vector<uint8_t>{});
}

TEST(RequestBody, EmptyPartsAddNoPiece) {
    RequestBody body(std::vector<uint8_t>{});
    body.append({});
    // With an empty view there is nothing to keep alive, so even a null owner is accepted.
    body.append_shared(nullptr, {});
    EXPECT_TRUE(body.empty());
    EXPECT_TRUE(body.pieces().empty());
    body.append(request_body_bytes("ab"));
    EXPECT_EQ(body.pieces().size(), 1u);
}

}  // namespace
}  // namespace vindle
