// Decoded code blocks: the ops and push values of assembled blocks, jump links,
// malformed actions, the cache's second-run rule and sweeps, skipping actions.
#include <cmath>
#include <cstddef>
#include <new>
#include <optional>

#include "core/avm1/decoded.hpp"
#include "core/avm1/tests/avm1_test_util.hpp"

namespace vindle::avm1::testing {
namespace {

common::SwfData data_of(const std::vector<uint8_t>& bytes) {
    return std::make_shared<const common::ByteVec>(std::span<const uint8_t>(bytes));
}

// The count of the block's ops, without the stand-ins after them.
size_t op_count(const DecodedBlock& b) {
    size_t n = 0;
    for (const Op& op : b.ops) n += op.position != NO_INDEX ? 1 : 0;
    return n;
}

// The place the op at `i` stands in for, or none when it is no stand-in.
std::optional<uint32_t> stand_in_place(const DecodedBlock& b, uint32_t i) {
    if (i >= b.ops.size() || b.ops[i].position != NO_INDEX) return std::nullopt;
    return b.ops[i].first;
}

// The kinds of the block's ops, without the stand-ins after them.
std::vector<OpKind> kinds(const DecodedBlock& b) {
    std::vector<OpKind> out;
    for (const Op& op : b.ops)
        if (op.position != NO_INDEX) out.push_back(op.kind);
    return out;
}

TEST(Decoded, SingleByteTable) {
    const auto& t = simple_actions();
    EXPECT_FALSE(t[0x01]);
    EXPECT_TRUE(t[0x00]);  // End
    ASSERT_TRUE(t[0x07]);
    EXPECT_EQ(t[0x07]->opcode(), 0x07);
    EXPECT_TRUE(t[0x0A]);  // Add
    EXPECT_FALSE(t[0x7F]);
}

TEST(Decoded, OpsOfAnAssembledBlock) {
    auto bytes = assemble(R"(
        push 1, "ab", true, null, undefined, r:2, 2.5, f:1.5, c:3, c16:300
        store 1
        top:
        add
        if top
        function "f" ("x") {
            push "x"
            getvariable
            return
        }
        jump end
        end:
        stop
    )");
    auto block = DecodedBlock::decode(bytes, 0, bytes.size());
    EXPECT_EQ(kinds(*block), (std::vector<OpKind>{OpKind::Push, OpKind::StoreRegister, OpKind::Simple,
                                                  OpKind::If, OpKind::Other, OpKind::Jump, OpKind::Simple}));
    ASSERT_EQ(block->values.size(), 10u);
    const Op& push = block->ops[0];
    EXPECT_EQ(push.first, 0u);
    EXPECT_EQ(push.second, 10u);
    EXPECT_EQ(block->values[0].kind, PushKind::Int);
    EXPECT_EQ(block->values[0].integer, 1);
    EXPECT_EQ(block->values[1].kind, PushKind::String);
    EXPECT_EQ(std::string(bytes.begin() + block->values[1].string_pos,
                          bytes.begin() + block->values[1].string_pos + block->values[1].string_len),
              "ab");
    EXPECT_EQ(block->values[2].kind, PushKind::Bool);
    EXPECT_EQ(block->values[3].kind, PushKind::Null);
    EXPECT_EQ(block->values[4].kind, PushKind::Undefined);
    EXPECT_EQ(block->values[5].kind, PushKind::Register);
    EXPECT_EQ(block->values[5].byte, 2);
    EXPECT_EQ(block->values[6].number, 2.5);
    EXPECT_EQ(block->values[7].single, 1.5f);
    EXPECT_EQ(block->values[8].constant, 3);
    EXPECT_EQ(block->values[9].constant, 300);
    EXPECT_EQ(block->ops[1].small, 1);
    // The If goes back to the Add; the Jump to the Stop; the function's op ends
    // after its body.
    EXPECT_EQ(block->ops[3].second, 2u);
    EXPECT_EQ(block->ops[3].first, block->ops[2].position);
    EXPECT_EQ(block->ops[5].second, 6u);
    EXPECT_EQ(block->ops[4].next_index, 5u);
    EXPECT_EQ(block->ops[4].next_position, block->ops[5].position);
    EXPECT_EQ(block->ops.back().next_index, NO_INDEX);
    for (size_t i = 0; i + 1 < block->ops.size(); ++i) EXPECT_EQ(block->ops[i].next_index, i + 1);
}

// Pushes of one register, number or string get kinds of their own (numbers made
// as the push makes them); comparisons followed by If, or by Not and If, know
// their If; a comparison followed by anything else stays alone.
TEST(Decoded, OneValuePushesAndComparisonsBeforeIf) {
    auto bytes = assemble(R"(
        push r:3
        push 7
        push f:-0.0
        push "s"
        push true
        less2
        not
        if end
        strictequals
        if end
        greater
        not
        pop
        end:
        equals2
    )");
    auto block = DecodedBlock::decode(bytes, 0, bytes.size());
    EXPECT_EQ(
        kinds(*block),
        (std::vector<OpKind>{OpKind::PushRegister, OpKind::PushNumber, OpKind::PushNumber, OpKind::PushString,
                             OpKind::Push, OpKind::CompareIf, OpKind::Not, OpKind::If, OpKind::CompareIf,
                             OpKind::If, OpKind::Greater, OpKind::Not, OpKind::Pop, OpKind::Equals2}));
    EXPECT_EQ(block->ops[0].small, 3);
    EXPECT_EQ(block->values[block->ops[1].first].number, 7.0);
    const double zero = block->values[block->ops[2].first].number;
    EXPECT_EQ(zero, 0.0);
    EXPECT_FALSE(std::signbit(zero));
    EXPECT_EQ(block->values[block->ops[3].first].kind, PushKind::String);
    EXPECT_EQ(block->ops[5].first, 7u);
    EXPECT_EQ(block->ops[5].second, COMPARE_NOT);
    EXPECT_EQ(block->ops[5].small, swf::avm1::opcode_byte(swf::avm1::OpCode::Less2));
    EXPECT_EQ(block->ops[8].first, 9u);
    EXPECT_EQ(block->ops[8].second, 0u);
}

TEST(Decoded, MalformedActions) {
    // A Jump before the data's start and one past its end both target the data length.
    std::vector<uint8_t> jumps = {0x99, 0x02, 0x00, 0x00, 0x80, 0x99, 0x02, 0x00, 0xFF, 0x7F};
    auto b = DecodedBlock::decode(jumps, 0, jumps.size());
    ASSERT_EQ(op_count(*b), 2u);
    EXPECT_EQ(b->ops[0].first, jumps.size());
    EXPECT_EQ(b->ops[1].first, jumps.size());
    // Both go on to the one stand-in for the data's end, as the last op does.
    EXPECT_EQ(b->ops.size(), 3u);
    EXPECT_EQ(stand_in_place(*b, b->ops[0].second), jumps.size());
    EXPECT_EQ(b->ops[1].second, b->ops[0].second);
    EXPECT_EQ(b->ops[1].next_index, b->ops[0].second);
    // A Jump into the middle of an action goes on to a stand-in for that place;
    // the block's end has one of its own. No search by position finds either.
    std::vector<uint8_t> inside = {0x99, 0x02, 0x00, 0x01, 0x00,         // jump to 6
                                   0x96, 0x02, 0x00, 0x05, 0x01, 0x07};  // push true, stop
    b = DecodedBlock::decode(inside, 0, inside.size());
    ASSERT_EQ(op_count(*b), 3u);
    EXPECT_EQ(b->ops.size(), 5u);
    EXPECT_EQ(stand_in_place(*b, b->ops[0].second), 6u);
    EXPECT_EQ(stand_in_place(*b, b->ops[2].next_index), inside.size());
    EXPECT_EQ(b->ops[0].next_index, 1u);
    EXPECT_EQ(b->index_at(6), NO_INDEX);
    EXPECT_EQ(b->index_at(static_cast<uint32_t>(inside.size())), NO_INDEX);
    EXPECT_EQ(b->index_at(NO_INDEX - 1), NO_INDEX);
    // Values that do not fill a Push exactly, a bad type byte and a missing NUL
    // make Other ops, without values.
    std::vector<uint8_t> pushes = {0x96, 0x02, 0x00, 0x05, 0x01,        // a valid Bool
                                   0x96, 0x03, 0x00, 0x05, 0x01, 0x07,  // Bool, then an Integer cut short
                                   0x96, 0x01, 0x00, 0x0A,              // type 10
                                   0x01};                               // not an action
    b = DecodedBlock::decode(pushes, 0, pushes.size());
    EXPECT_EQ(kinds(*b), (std::vector<OpKind>{OpKind::Push, OpKind::Other, OpKind::Other, OpKind::Other}));
    EXPECT_EQ(b->values.size(), 1u);
    std::vector<uint8_t> no_nul = {0x96, 0x03, 0x00, 0x00, 'a', 'b'};
    b = DecodedBlock::decode(no_nul, 0, no_nul.size());
    ASSERT_EQ(op_count(*b), 1u);
    EXPECT_EQ(b->ops[0].kind, OpKind::Other);
    // A truncated header ends the list; a truncated function header too.
    std::vector<uint8_t> cut = {0x07, 0x96, 0x02};
    EXPECT_EQ(op_count(*DecodedBlock::decode(cut, 0, cut.size())), 1u);
    std::vector<uint8_t> fn = {0x07, 0x9B, 0x05, 0x00, 'f', 0x00, 0x01};
    EXPECT_EQ(op_count(*DecodedBlock::decode(fn, 0, fn.size())), 1u);
    // A With whose block runs past the data ends at the data.
    std::vector<uint8_t> with = {0x94, 0x02, 0x00, 0xFF, 0x00, 0x07};
    b = DecodedBlock::decode(with, 0, with.size());
    ASSERT_EQ(op_count(*b), 1u);
    EXPECT_EQ(b->ops[0].next_position, with.size());
}

TEST(Decoded, CacheDecodesOnTheSecondRunOrAtOnce) {
    auto bytes = assemble("push 1\npop\nstop\n");
    auto movie = data_of(bytes);
    DecodedCache cache;
    EXPECT_FALSE(cache.get(movie, 0, bytes.size(), false));
    EXPECT_EQ(cache.size(), 1u);
    auto second = cache.get(movie, 0, bytes.size(), false);
    ASSERT_TRUE(second);
    EXPECT_EQ(second, cache.get(movie, 0, bytes.size(), false));  // shared, not decoded again
    auto loop = cache.get(movie, 3, bytes.size(), true);          // a loop decodes at once
    ASSERT_TRUE(loop);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_FALSE(cache.get(nullptr, 0, 1, true));
}

// A movie whose data object sits where one that is gone sat gets blocks of its
// own, not the blocks of the other movie's code.
TEST(Decoded, AnotherMovieAtTheAddressOfOneGoneDecodesItsOwn) {
    const auto first = assemble("push 1\npop\n");
    const auto second = assemble("push 2\npop\n");
    ASSERT_EQ(first.size(), second.size());
    alignas(common::ByteVec) std::byte storage[sizeof(common::ByteVec)];
    auto place = [&](const std::vector<uint8_t>& bytes) {
        return common::SwfData(new (storage) common::ByteVec(std::span<const uint8_t>(bytes)),
                               [](const common::ByteVec* p) { p->~ByteVec(); });
    };
    DecodedCache cache;
    auto movie = place(first);
    auto old_block = cache.get(movie, 0, first.size(), true);
    ASSERT_TRUE(old_block);
    movie.reset();
    movie = place(second);
    auto block = cache.get(movie, 0, second.size(), true);
    ASSERT_TRUE(block);
    EXPECT_NE(block, old_block);
    ASSERT_EQ(block->ops[0].kind, OpKind::PushNumber);
    EXPECT_EQ(block->values[block->ops[0].first].number, 2.0);
}

TEST(Decoded, SweepsDropUnloadedMovies) {
    std::vector<uint8_t> bytes = {0x07};
    DecodedCache cache;
    for (int i = 0; i < 4096; ++i) {
        auto gone = data_of(bytes);
        cache.get(gone, 0, 1, i % 2 == 0);
    }
    EXPECT_EQ(cache.size(), 4096u);
    auto live = data_of(bytes);
    auto kept = cache.get(live, 0, 1, true);  // the next new block sweeps first
    ASSERT_TRUE(kept);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.sweep_threshold(), 4096u);
    // A block in use survives the sweep of its entry.
    live.reset();
    for (int i = 0; i < 4096; ++i) cache.get(data_of(bytes), 0, 1, false);
    EXPECT_EQ(op_count(*kept), 1u);
}

TEST(Decoded, SkipActions) {
    auto bytes = assemble("push 1\npop\nstop\nplay\n");
    swf::avm1::Reader r(bytes, 8);
    skip_actions(r, 2);
    auto next = swf::avm1::read_action(r);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->opcode(), 0x07);
    // Past the end every failed read still counts.
    skip_actions(r, 5);
    EXPECT_TRUE(r.empty());
}

}  // namespace
}  // namespace vindle::avm1::testing
