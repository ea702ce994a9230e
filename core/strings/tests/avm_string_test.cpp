#include "core/strings/avm_string/avm_string.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/strings/avm_string/common.hpp"
#include "core/strings/avm_string/interner.hpp"
#include "gc/gc.hpp"

namespace vindle::common {
namespace {

using namespace wstr::literals;
using wstr::WStr;
using wstr::WString;

struct Root final : gc::Object {
    AvmStringInterner interner;
    std::vector<gc::Member<AvmStringRepr>> kept;
    explicit Root(gc::Mutation& mc) : interner(mc) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        t.visit_all(kept);
    }
};

class AvmStringTest : public ::testing::Test {
protected:
    // With the arena's debug checks every cell is made out of line, so that
    // `Mutation::try_alloc` never gives one.
    explicit AvmStringTest(bool debug_checks = true)
        : arena([](gc::Mutation& mc) { return mc.alloc<Root>(mc); },
                gc::ArenaOptions{.debug_checks = debug_checks}) {}

    gc::Arena<Root> arena;

    template <class F>
    decltype(auto) with_ctx(F&& f) {
        return arena.mutate([&](gc::Mutation& mc, Root& root) {
            StringContext ctx(mc, root.interner);
            return f(ctx, root);
        });
    }
};

std::vector<uint16_t> units_of(WStr s) { return std::vector<uint16_t>(s.begin(), s.end()); }

// The two ways into an append: the call, and the step in line that the
// interpreter's string handlers take first (null where it gives up, and the
// handler then calls). The tests of appends run through both.
enum class AppendEntry { Call, InLine };
const char* entry_name(AppendEntry e) { return e == AppendEntry::Call ? "Call" : "InLine"; }
void PrintTo(AppendEntry e, std::ostream* os) { *os << entry_name(e); }

std::expected<AvmString, wstr::LengthError> try_join(gc::Mutation& mc, AppendEntry entry, AvmString left,
                                                     AvmString right) {
    if (entry == AppendEntry::InLine)
        if (AvmString d = AvmString::try_append_short_in_line(mc, left, right)) return d;
    return AvmString::try_concat(mc, left, right);
}

AvmString join(gc::Mutation& mc, AppendEntry entry, AvmString left, AvmString right) {
    auto r = try_join(mc, entry, left, right);
    if (!r) ADD_FAILURE() << "append past the length limit";
    return r ? *r : left;
}

// The step in line appends only where a cell is ready in line: those tests
// run without the debug checks (the call's own cell in line runs then too).
class AvmStringAppendTest : public AvmStringTest, public ::testing::WithParamInterface<AppendEntry> {
protected:
    AvmStringAppendTest() : AvmStringTest(GetParam() == AppendEntry::Call) {}
    AppendEntry entry() const { return GetParam(); }
};

class AvmStringInLineTest : public AvmStringTest {
protected:
    AvmStringInLineTest() : AvmStringTest(false) {}
};

INSTANTIATE_TEST_SUITE_P(Entries, AvmStringAppendTest,
                         ::testing::Values(AppendEntry::Call, AppendEntry::InLine),
                         [](const ::testing::TestParamInfo<AppendEntry>& info) {
                             return std::string(entry_name(info.param));
                         });

TEST_P(AvmStringAppendTest, ConcatWithEmptyReturnsTheOtherString) {
    with_ctx([&](StringContext& ctx, Root&) {
        AvmString s = AvmString::new_utf8(ctx, "abc");
        AvmString e = ctx.common().str_empty;
        EXPECT_TRUE(join(ctx, entry(), e, s).ptr_eq(s));
        EXPECT_TRUE(join(ctx, entry(), s, e).ptr_eq(s));
        // Every empty left string (the common one, an empty substring of a
        // buffer, an empty copy) before every kind of right one: short and
        // long narrow, wide, interned, empty.
        const std::vector<uint16_t> wide_units{0x100, 0x101, 0x102};
        AvmString long_narrow = AvmString::new_utf8(ctx, "a narrow string of more than sixteen units");
        AvmString wide = AvmString::make(ctx, WStr::from_units(std::span<const uint16_t>(wide_units)));
        AvmString owner = AvmString::new_utf8(ctx, "abcdef");
        const AvmString lefts[] = {e, ctx.substring(owner, 3, 3), AvmString::new_utf8(ctx, "")};
        const AvmString rights[] = {s, long_narrow, wide, ctx.common().ascii_char('x'), e};
        for (size_t i = 0; i < std::size(lefts); ++i)
            for (size_t j = 0; j < std::size(rights); ++j) {
                SCOPED_TRACE("left " + std::to_string(i) + ", right " + std::to_string(j));
                ASSERT_TRUE(lefts[i].is_empty());
                EXPECT_TRUE(join(ctx, entry(), lefts[i], rights[j]).ptr_eq(rights[j]));
            }
    });
}

TEST_P(AvmStringAppendTest, ConcatAppendsInPlaceOnlyAtTheUsedEnd) {
    with_ctx([&](StringContext& ctx, Root&) {
        AvmString ab = AvmString::make(ctx, "ab"_ws);
        EXPECT_EQ(ab.repr()->capacity(), 2u);
        AvmString abc = join(ctx, entry(), ab, AvmString::make(ctx, "c"_ws));
        EXPECT_FALSE(abc.is_dependent());
        EXPECT_EQ(abc.repr()->capacity(), 32u);
        EXPECT_EQ(abc.repr()->used(), 3u);

        AvmString abcd = join(ctx, entry(), abc, AvmString::make(ctx, "d"_ws));
        EXPECT_TRUE(abcd.is_dependent());
        EXPECT_EQ(abcd.repr()->owner(), abc.repr());
        EXPECT_EQ(abcd.as_wstr().data(), abc.as_wstr().data());
        EXPECT_EQ(abc.repr()->used(), 4u);

        AvmString abce = join(ctx, entry(), abc, AvmString::make(ctx, "e"_ws));
        EXPECT_FALSE(abce.is_dependent());
        EXPECT_NE(abce.as_wstr().data(), abc.as_wstr().data());
        EXPECT_EQ(ab.as_wstr(), "ab"_ws);
        EXPECT_EQ(abc.as_wstr(), "abc"_ws);
        EXPECT_EQ(abcd.as_wstr(), "abcd"_ws);
        EXPECT_EQ(abce.as_wstr(), "abce"_ws);

        // A chain s = s + x fills one buffer: every step after the first is in place.
        AvmString s = abcd;
        for (int i = 0; i < 20; ++i) s = join(ctx, entry(), s, ctx.make_char('x'));
        EXPECT_TRUE(s.is_dependent());
        EXPECT_EQ(s.repr()->owner(), abc.repr());
        EXPECT_EQ(abc.repr()->used(), 24u);
        EXPECT_EQ(abcd.as_wstr(), "abcd"_ws);
    });
}

// A short narrow append that cannot go in place copies the left string's own
// units (wherever they start in their owner) into a new buffer with room, and
// leaves every older string as it was.
TEST_P(AvmStringAppendTest, ShortAppendsThatCannotGoInPlaceCopyTheLeftUnits) {
    with_ctx([&](StringContext& ctx, Root&) {
        // "0123456789" in a buffer of 32 units, 10 of them used.
        AvmString owner =
            join(ctx, entry(), AvmString::make(ctx, "01234"_ws), AvmString::make(ctx, "56789"_ws));
        ASSERT_EQ(owner.repr()->capacity(), 32u);
        // A string that fills that buffer: an append to it finds no room.
        AvmString full = owner;
        std::string full_units = "0123456789";
        for (int i = 0; i < 11; ++i) {
            full = join(ctx, entry(), full, AvmString::make(ctx, "ab"_ws));
            full_units += "ab";
        }
        ASSERT_TRUE(full.is_dependent());
        ASSERT_EQ(owner.repr()->used(), 32u);
        const struct {
            const char* name;
            AvmString left;
            std::string units;
        } cases[] = {
            {"a substring from the middle", ctx.substring(owner, 3, 7), "3456"},
            {"a prefix of a longer string", ctx.substring(owner, 0, 6), "012345"},
            {"a full buffer", full, full_units},
            {"a static string", AvmString::new_ascii_static(ctx, "static"), "static"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            for (std::string piece : {"x", "xyz", "0123456789abcdef"}) {
                SCOPED_TRACE(piece);
                AvmString joined = join(ctx, entry(), c.left, AvmString::new_utf8(ctx, piece));
                EXPECT_FALSE(joined.is_dependent());
                EXPECT_EQ(joined.to_utf8(), c.units + piece);
                EXPECT_EQ(joined.repr()->used(), joined.len());
                EXPECT_GT(joined.repr()->capacity(), joined.len());  // room for the next append
                EXPECT_EQ(c.left.to_utf8(), c.units);
            }
        }
        EXPECT_EQ(owner.to_utf8(), "0123456789");
        EXPECT_EQ(full.to_utf8(), full_units);
    });
}

// A short narrow append that cannot go in place, of every total around the
// least capacity of a new buffer (32 units): below it the buffer takes that
// capacity (made in line where a cell is ready, with the debug checks off),
// from it on twice the total. Either way the buffer holds both strings'
// units, counts them used, and takes the next append in place; while the
// collector marks no cell is ready in line, and the buffer is the same.
TEST_P(AvmStringAppendTest, ShortCopiesAroundTheLeastCapacity) {
    // (Static text, as the static strings made of it need.)
    static constexpr std::string_view TEXT = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
    const std::string text(TEXT);
    auto check = [&](StringContext& ctx, size_t ll, size_t rl) {
        SCOPED_TRACE(std::to_string(ll) + " + " + std::to_string(rl) + " units");
        // A static left string has no room: the append makes a buffer.
        const AvmString left = AvmString::new_ascii_static(ctx, TEXT.substr(0, ll));
        const std::string right_units = text.substr(text.size() - rl);
        const AvmString right = AvmString::new_utf8(ctx, right_units);
        const AvmString joined = join(ctx, entry(), left, right);
        const size_t total = ll + rl;
        EXPECT_FALSE(joined.is_dependent());
        EXPECT_EQ(joined.to_utf8(), text.substr(0, ll) + right_units);
        EXPECT_EQ(joined.repr()->used(), total);
        EXPECT_EQ(joined.repr()->capacity(), total < 32 ? 32u : 2 * total);
        const AvmString next = join(ctx, entry(), joined, ctx.make_char('!'));
        EXPECT_TRUE(next.is_dependent());
        EXPECT_EQ(next.repr()->owner(), joined.repr());
        EXPECT_EQ(next.to_utf8(), joined.to_utf8() + "!");
        EXPECT_EQ(left.to_utf8(), text.substr(0, ll));
        EXPECT_EQ(right.to_utf8(), right_units);
    };
    with_ctx([&](StringContext& ctx, Root&) {
        for (size_t ll : {1, 2, 3, 4, 7, 8, 15, 16, 17, 24, 30, 31, 32})
            for (size_t rl : {1, 2, 3, 4, 7, 8, 9, 15, 16}) check(ctx, ll, rl);
    });
    arena.heap().step(1);
    ASSERT_EQ(arena.heap().phase(), gc::Phase::Mark);
    with_ctx([&](StringContext& ctx, Root&) {
        for (size_t ll : {1, 16, 31})
            for (size_t rl : {1, 16}) check(ctx, ll, rl);
    });
}

// A short narrow append onto a string that ends its owner's used units with
// no room left (a string being built, `s += x` in a loop) makes a new buffer
// of four times the total while the total is below 4 Ki units (below the
// least capacity, a buffer of that), twice past it; every other append that
// cannot go in place makes one of twice the total (the left string does not
// end its owner's used units, the right one is longer than 16 units or wide).
// Either way the units are both strings', the old strings are as they were,
// and the next append goes in place into the new buffer.
TEST_P(AvmStringAppendTest, AFullBufferOfAStringBeingBuiltGrowsFourfold) {
    with_ctx([&](StringContext& ctx, Root&) {
        auto text_of = [](size_t n) {
            std::string t;
            for (size_t i = 0; i < n; ++i) t += static_cast<char>('a' + i % 26);
            return t;
        };
        const std::vector<uint16_t> wide_units{'x', 0x100}, wide_one_unit{0x101};
        const AvmString wide = AvmString::make(ctx, WStr::from_units(std::span<const uint16_t>(wide_units)));
        const AvmString wide_one =
            AvmString::make(ctx, WStr::from_units(std::span<const uint16_t>(wide_one_unit)));
        const AvmString seventeen = AvmString::new_utf8(ctx, text_of(17));
        struct Case {
            const char* name;
            size_t left_len;   // of a string made as a copy: its buffer is full
            bool from_middle;  // the left string is a piece of it from its second unit to its last but one
            AvmString right;
            uint32_t capacity;
        };
        const AvmString ab = AvmString::new_utf8(ctx, "ab");
        const Case cases[] = {
            {"a short total", 3, false, ab, 32},
            {"just below the least", 29, false, ab, 32},
            {"at the least", 30, false, ab, 128},
            {"a loop's second buffer", 32, false, ab, 136},
            {"sixteen units more", 40, false, AvmString::new_utf8(ctx, text_of(16)), 224},
            {"just below 4 Ki", 4093, false, ab, 4 * 4095},
            {"at 4 Ki", 4094, false, ab, 2 * 4096},
            {"not at the used end", 40, true, ab, 2 * 40},
            {"seventeen units more", 40, false, seventeen, 2 * 57},
            {"wide units more", 40, false, wide, 2 * 42},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string units = text_of(c.left_len);
            const AvmString owner = AvmString::new_utf8(ctx, units);
            ASSERT_EQ(owner.repr()->capacity(), c.left_len);
            ASSERT_EQ(owner.repr()->used(), c.left_len);
            const AvmString left = c.from_middle ? ctx.substring(owner, 1, c.left_len - 1) : owner;
            const std::string left_units = c.from_middle ? units.substr(1, c.left_len - 2) : units;
            const AvmString joined = join(ctx, entry(), left, c.right);
            EXPECT_FALSE(joined.is_dependent());
            std::vector<uint16_t> both = units_of(left.as_wstr());
            for (uint16_t u : c.right.as_wstr()) both.push_back(u);
            EXPECT_EQ(units_of(joined.as_wstr()), both);
            EXPECT_EQ(joined.repr()->used(), joined.len());
            EXPECT_EQ(joined.repr()->capacity(), c.capacity);
            EXPECT_EQ(left.to_utf8(), left_units);
            EXPECT_EQ(owner.to_utf8(), units);
            // One unit more, of the joined string's width.
            const AvmString next =
                join(ctx, entry(), joined, joined.is_wide() ? wide_one : ctx.make_char('!'));
            EXPECT_EQ(next.repr()->owner(), joined.repr());
            EXPECT_EQ(next.len(), joined.len() + 1);
        }
    });
}

// Appends in place of every short length, narrow and wide (the copy of a
// few units has a path of its own per size), and one past them.
TEST_P(AvmStringAppendTest, InPlaceAppendsOfEveryShortLengthKeepTheirUnits) {
    with_ctx([&](StringContext& ctx, Root&) {
        auto make = [&](const std::vector<uint16_t>& units, bool wide) {
            if (wide) return AvmString::make(ctx, WStr::from_units(std::span<const uint16_t>(units)));
            std::vector<uint8_t> narrow(units.begin(), units.end());
            return AvmString::make(ctx, WStr::from_units(std::span<const uint8_t>(narrow)));
        };
        for (bool wide : {false, true}) {
            const uint16_t first = wide ? 0x100 : 'a';
            for (size_t len = 1; len <= 20; ++len) {
                SCOPED_TRACE(std::to_string(len) + (wide ? " wide" : " narrow"));
                std::vector<uint16_t> head = {first, first}, piece;
                for (size_t i = 0; i < len; ++i) piece.push_back(static_cast<uint16_t>(first + i));
                // A first concat makes a buffer with room; the next goes in place.
                AvmString owner = join(ctx, entry(), make(head, wide), make(head, wide));
                AvmString joined = join(ctx, entry(), owner, make(piece, wide));
                EXPECT_TRUE(joined.is_dependent());
                std::vector<uint16_t> want = {first, first, first, first};
                want.insert(want.end(), piece.begin(), piece.end());
                EXPECT_EQ(units_of(joined), want);
                AvmString again = join(ctx, entry(), joined, make({first}, wide));
                EXPECT_TRUE(again.is_dependent());
                want.push_back(first);
                EXPECT_EQ(units_of(again), want);
                EXPECT_EQ(units_of(owner), std::vector<uint16_t>(want.begin(), want.begin() + 4));
            }
        }
    });
}

// A dependent string that starts where its owner's buffer starts (an append
// in place, a prefix) costs the arena a cell of 24 bytes, any other one
// (a substring from further in, an append to it) one of 32. Each kind reads
// its units and names its owner through collections that it alone survives
// by (the owners are held by nothing else), and an append to the one that
// ends its owner's used units goes on in place, in a cell of the same kind.
TEST_P(AvmStringAppendTest, DependentStringsTakeTheCellOfTheirKind) {
    struct Made {
        const char* name;
        std::string units;
        std::size_t cell;
        std::string appended;           // the units after an append of "+" once kept
        std::size_t appended_cell = 0;  // that append's cell when it goes in place
    };
    std::vector<Made> made;
    with_ctx([&](StringContext& ctx, Root& root) {
        // "0123456789" in a buffer of 32 units, 10 of them used.
        const AvmString owner =
            join(ctx, entry(), AvmString::make(ctx, "01234"_ws), AvmString::make(ctx, "56789"_ws));
        // (The pieces are made first: the cells counted are the made strings' alone.)
        const AvmString ab = AvmString::make(ctx, "ab"_ws), cd = AvmString::make(ctx, "cd"_ws),
                        bang = AvmString::make(ctx, "!"_ws);
        const auto keep = [&](const char* name, auto&& make_it, std::string units, std::size_t cell,
                              std::string appended, std::size_t appended_cell = 0) {
            const std::size_t before = arena.metrics().total_allocated_bytes;
            const AvmString s = make_it();
            EXPECT_EQ(arena.metrics().total_allocated_bytes - before, cell) << name;
            EXPECT_TRUE(s.is_dependent()) << name;
            EXPECT_EQ(s.to_utf8(), units) << name;
            root.kept.emplace_back().set(ctx, s.repr());
            made.push_back({name, units, cell, appended, appended_cell});
            return s;
        };
        const AvmString a = keep(
            "an append in place", [&] { return join(ctx, entry(), owner, ab); }, "0123456789ab", 24,
            "0123456789ab+");
        keep(
            "an append to a prefix", [&] { return join(ctx, entry(), a, cd); }, "0123456789abcd", 24,
            "0123456789abcd+", 24);
        keep(
            "a prefix of an owner", [&] { return ctx.substring(owner, 0, 6); }, "012345", 24, "012345+");
        keep(
            "a prefix of a prefix", [&] { return ctx.substring(a, 0, 11); }, "0123456789a", 24,
            "0123456789a+");
        keep(
            "a substring from the middle", [&] { return ctx.substring(owner, 3, 7); }, "3456", 32, "3456+");
        // A second buffer whose used end a substring from further in ends at.
        const AvmString other =
            join(ctx, entry(), AvmString::make(ctx, "wxyz"_ws), AvmString::make(ctx, "WXYZ"_ws));
        const AvmString tail = keep(
            "a substring to the used end", [&] { return ctx.substring(other, 2, 8); }, "yzWXYZ", 32,
            "yzWXYZ+");
        keep(
            "an append to it", [&] { return join(ctx, entry(), tail, bang); }, "yzWXYZ!", 32, "yzWXYZ!+", 32);
    });
    arena.collect_all();
    arena.collect_all();
    with_ctx([&](StringContext& ctx, Root& root) {
        ASSERT_EQ(root.kept.size(), made.size());
        for (std::size_t i = 0; i < made.size(); ++i) {
            SCOPED_TRACE(made[i].name);
            const AvmString s = root.kept[i].get();
            EXPECT_EQ(s.to_utf8(), made[i].units);
            ASSERT_TRUE(s.is_dependent());
            const AvmString owner = s.repr()->owner();
            ASSERT_TRUE(owner);
            EXPECT_FALSE(owner.is_dependent());
            const WStr in_owner = owner.as_wstr();
            EXPECT_GE(s.as_wstr().data(), in_owner.data());
            // Appended to, each gives its units and "+", and leaves itself as it was.
            const AvmString piece = AvmString::make(ctx, "+"_ws);
            const std::size_t before = arena.metrics().total_allocated_bytes;
            const AvmString longer = join(ctx, entry(), s, piece);
            EXPECT_EQ(longer.to_utf8(), made[i].appended);
            EXPECT_EQ(s.to_utf8(), made[i].units);
            EXPECT_EQ(longer.is_dependent(), made[i].appended_cell != 0);
            if (made[i].appended_cell != 0) {
                EXPECT_EQ(arena.metrics().total_allocated_bytes - before, made[i].appended_cell);
                EXPECT_EQ(longer.repr()->owner(), owner.repr());
            }
        }
    });
}

// Strings built by appends and kept across scopes (frames), with the collector
// run between them: only a dependent string is kept, so the shared buffer lives
// through it; a later append to the kept string still goes in place, one to an
// earlier prefix copies, and a collection that is marking while appends are
// made (new strings during marking) frees none of them.
TEST_P(AvmStringAppendTest, AppendsToStringsKeptAcrossScopes) {
    with_ctx([&](StringContext& ctx, Root& root) {
        AvmString s = AvmString::make(ctx, "ab"_ws);
        for (int i = 0; i < 4; ++i) s = join(ctx, entry(), s, AvmString::make(ctx, "ab"_ws));
        ASSERT_TRUE(s.is_dependent());
        root.kept.emplace_back().set(ctx, s.repr());
    });
    arena.collect_all();
    with_ctx([&](StringContext& ctx, Root& root) {
        AvmString s = root.kept[0].get();
        EXPECT_EQ(s.as_wstr(), "ababababab"_ws);
        AvmString longer = join(ctx, entry(), s, AvmString::make(ctx, "cd"_ws));
        EXPECT_TRUE(longer.is_dependent());
        EXPECT_EQ(longer.repr()->owner(), s.repr()->owner());
        EXPECT_EQ(s.as_wstr(), "ababababab"_ws);
        root.kept.emplace_back().set(ctx, longer.repr());
        // A prefix of the kept string no longer ends at the used end: a copy.
        AvmString prefix = ctx.substring(s, 0, 4);
        AvmString other = join(ctx, entry(), prefix, AvmString::make(ctx, "xy"_ws));
        EXPECT_FALSE(other.is_dependent());
        EXPECT_EQ(other.as_wstr(), "ababxy"_ws);
        root.kept.emplace_back().set(ctx, other.repr());
    });
    // Start a cycle and leave it marking; append while it marks.
    arena.heap().step(1);
    ASSERT_EQ(arena.heap().phase(), gc::Phase::Mark);
    with_ctx([&](StringContext& ctx, Root& root) {
        AvmString s = root.kept[1].get();
        for (int i = 0; i < 30; ++i) s = join(ctx, entry(), s, AvmString::make(ctx, "ef"_ws));
        root.kept.emplace_back().set(ctx, s.repr());
    });
    arena.collect_all();
    arena.collect_all();
    with_ctx([](StringContext&, Root& root) {
        EXPECT_EQ(AvmString(root.kept[0].get()).as_wstr(), "ababababab"_ws);
        EXPECT_EQ(AvmString(root.kept[1].get()).as_wstr(), "abababababcd"_ws);
        EXPECT_EQ(AvmString(root.kept[2].get()).as_wstr(), "ababxy"_ws);
        std::string want = "abababababcd";
        for (int i = 0; i < 30; ++i) want += "ef";
        EXPECT_EQ(AvmString(root.kept[3].get()).to_utf8(), want);
    });
}

// Appends from strings that others still hold: each case is a list of steps
// that make a new held string from earlier ones (an append, a substring, the
// interned copy), and after every step every held string must still read its
// own units. Two appends to one base, appends to a base after a longer string
// was made from it, to substrings ending at the used end, of both widths, of
// short and long pieces and past a buffer's room, empty sides, and across
// collections.
TEST_P(AvmStringAppendTest, AppendsInPlaceNeverChangeAHeldString) {
    enum class Op { Concat, Substring, Intern, Collect };
    struct Step {
        Op op;
        int left;           // index of a held string (or a piece: -1 - piece)
        int right;          // the same for the right side (Concat)
        size_t start, end;  // Substring
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Pieces: 0 "ab", 1 "c", 2 17 narrow units, 3 one wide unit, 4 two wide units,
    // 5 9 wide units (18 bytes), 6 empty, 7 40 narrow units (past a buffer of 32),
    // 8 static text of 6 narrow units, 9 three wide units in a taken buffer with
    // room for 16 (a separate allocation), 10 "xyz" in a taken narrow buffer with
    // room for 8.
    auto P = [](int piece) { return -1 - piece; };
    const std::vector<Case> cases = {
        {"two appends to one base", {{Op::Concat, P(0), P(0)}, {Op::Concat, 0, P(1)}, {Op::Concat, 0, P(0)}}},
        {"append to the base after the longer one",
         {{Op::Concat, P(0), P(0)},
          {Op::Concat, 0, P(0)},
          {Op::Concat, 1, P(0)},
          {Op::Concat, 0, P(1)},
          {Op::Concat, 1, P(1)},
          {Op::Concat, 2, P(1)}}},
        {"substrings of the base",
         {{Op::Concat, P(0), P(0)},
          {Op::Substring, 0, 0, 2, 4},
          {Op::Concat, 1, P(1)},
          {Op::Concat, 0, P(0)},
          {Op::Substring, 0, 0, 0, 2},
          {Op::Concat, 4, P(0)},
          {Op::Concat, 3, P(1)}}},
        {"dependents of the base",
         {{Op::Concat, P(0), P(0)},
          {Op::Concat, 0, P(0)},
          {Op::Substring, 1, 0, 1, 6},
          {Op::Concat, 2, P(1)},
          {Op::Concat, 1, P(0)},
          {Op::Concat, 2, P(0)}}},
        {"wide units",
         {{Op::Concat, P(3), P(4)},
          {Op::Concat, 0, P(3)},
          {Op::Concat, 0, P(4)},
          {Op::Concat, 1, P(5)},
          {Op::Concat, 0, P(5)},
          {Op::Concat, 3, P(0)},
          {Op::Concat, 1, P(3)}}},
        {"short and long pieces, past the room",
         {{Op::Concat, P(0), P(1)},
          {Op::Concat, 0, P(2)},
          {Op::Concat, 1, P(2)},
          {Op::Concat, 0, P(7)},
          {Op::Concat, 2, P(7)},
          {Op::Concat, 4, P(0)},
          {Op::Concat, 3, P(0)},
          {Op::Concat, 1, P(2)}}},
        {"empty sides",
         {{Op::Concat, P(0), P(1)},
          {Op::Concat, 0, P(6)},
          {Op::Concat, P(6), 0},
          {Op::Concat, 2, P(1)},
          {Op::Concat, 1, P(0)},
          {Op::Concat, 0, P(0)}}},
        {"interned copies and collections",
         {{Op::Concat, P(0), P(0)},
          {Op::Concat, 0, P(1)},
          {Op::Intern, 1},
          {Op::Collect},
          {Op::Concat, 0, P(0)},
          {Op::Concat, 2, P(1)},
          {Op::Collect},
          {Op::Concat, 1, P(0)},
          {Op::Concat, 3, P(2)}}},
        {"static and taken owners, wide substrings",
         {{Op::Substring, P(8), 0, 1, 5},
          {Op::Concat, 0, P(1)},
          {Op::Concat, P(9), P(3)},
          {Op::Concat, 2, P(4)},
          {Op::Substring, 3, 0, 2, 6},
          {Op::Concat, 2, P(3)},
          {Op::Substring, 4, 0, 1, 3},
          {Op::Concat, 3, P(5)},
          {Op::Collect},
          {Op::Concat, 6, P(4)},
          {Op::Concat, P(10), P(1)},
          {Op::Substring, 9, 0, 1, 4},
          {Op::Concat, 9, P(0)},
          {Op::Concat, 10, P(1)},
          {Op::Concat, P(8), P(0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint16_t>> want;  // units of root.kept[i]
        with_ctx([](StringContext&, Root& root) { root.kept.clear(); });
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& st = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            if (st.op == Op::Collect) {
                arena.collect_all();
                continue;
            }
            with_ctx([&](StringContext& ctx, Root& root) {
                auto piece = [&](int k) -> std::pair<AvmString, std::vector<uint16_t>> {
                    std::vector<uint16_t> u;
                    switch (k) {
                        case 0: u = {'a', 'b'}; break;
                        case 1: u = {'c'}; break;
                        case 2:
                            for (int j = 0; j < 17; ++j) u.push_back(static_cast<uint16_t>('d' + j));
                            break;
                        case 3: u = {0x100}; break;
                        case 4: u = {0x101, 0x102}; break;
                        case 5:
                            for (int j = 0; j < 9; ++j) u.push_back(static_cast<uint16_t>(0x110 + j));
                            break;
                        case 6: break;
                        case 7:
                            for (int j = 0; j < 40; ++j) u.push_back(static_cast<uint16_t>('A' + j % 26));
                            break;
                        case 8:
                            return {AvmString::new_ascii_static(ctx, "static"),
                                    {'s', 't', 'a', 't', 'i', 'c'}};
                        case 9:
                        case 10: {
                            const bool w = k == 9;
                            WString t = WString::with_capacity(w ? 16 : 8, w);
                            u = w ? std::vector<uint16_t>{0x120, 0x121, 0x122}
                                  : std::vector<uint16_t>{'x', 'y', 'z'};
                            for (uint16_t x : u) t.push(x);
                            return {AvmString::make(ctx, std::move(t)), u};
                        }
                    }
                    bool wide = k == 3 || k == 4 || k == 5;
                    if (wide)
                        return {AvmString::make(ctx, WStr::from_units(std::span<const uint16_t>(u))), u};
                    std::vector<uint8_t> n(u.begin(), u.end());
                    return {AvmString::make(ctx, WStr::from_units(std::span<const uint8_t>(n))), u};
                };
                auto side = [&](int k) -> std::pair<AvmString, std::vector<uint16_t>> {
                    if (k < 0) return piece(-1 - k);
                    return {AvmString(root.kept[static_cast<size_t>(k)].get()), want[static_cast<size_t>(k)]};
                };
                auto [l, lu] = side(st.left);
                AvmString made;
                std::vector<uint16_t> mu;
                if (st.op == Op::Concat) {
                    auto [r, ru] = side(st.right);
                    made = join(ctx, entry(), l, r);
                    mu = lu;
                    mu.insert(mu.end(), ru.begin(), ru.end());
                } else if (st.op == Op::Substring) {
                    made = ctx.substring(l, st.start, st.end);
                    mu.assign(lu.begin() + static_cast<ptrdiff_t>(st.start),
                              lu.begin() + static_cast<ptrdiff_t>(st.end));
                } else {
                    made = ctx.intern(l).as_string();
                    mu = lu;
                }
                root.kept.emplace_back().set(ctx, made.repr());
                want.push_back(mu);
                for (size_t k = 0; k < want.size(); ++k)
                    EXPECT_EQ(units_of(AvmString(root.kept[k].get())), want[k]) << "held string " << k;
            });
        }
    }
}

// The step in line gives up (null) on every append it does not make in place,
// and then it has changed nothing: the owner's used count is as it was, so the
// call that follows sees the same strings. A string appended to itself (its
// units in the buffer it grows) is one it makes.
TEST_F(AvmStringInLineTest, InLineAppendGivesUpWithNothingChanged) {
    with_ctx([](StringContext& ctx, Root&) {
        auto wide = [&](std::vector<uint16_t> units) {
            return AvmString::make(ctx, WStr::from_units(std::span<const uint16_t>(units)));
        };
        // "0123456789" in a buffer of 32 units with room.
        AvmString owner =
            AvmString::concat(ctx, AvmString::make(ctx, "01234"_ws), AvmString::make(ctx, "56789"_ws));
        AvmString full = owner;
        while (full.len() < owner.repr()->capacity())
            full = AvmString::concat(ctx, full, AvmString::make(ctx, "ab"_ws));
        AvmString wide_owner = AvmString::concat(ctx, wide({0x100, 0x101}), wide({0x102}));
        // "xyz" in a buffer of its own with room (one for each case).
        auto room = [&] {
            return AvmString::concat(ctx, AvmString::make(ctx, "xy"_ws), AvmString::make(ctx, "z"_ws));
        };
        // An owner with room that has been interned (its capacity word then
        // has its top bit set), and the prefix of one: left to the call.
        const AvmString interned_owner =
            ctx.intern(AvmString::concat(ctx, AvmString::make(ctx, "pq"_ws), AvmString::make(ctx, "rs"_ws)));
        AvmString interned_prefix_owner =
            AvmString::concat(ctx, AvmString::make(ctx, "tu"_ws), AvmString::make(ctx, "vw"_ws));
        const AvmString interned_prefix =
            AvmString::concat(ctx, interned_prefix_owner, AvmString::make(ctx, "x"_ws));
        ctx.intern(interned_prefix_owner);
        // A full buffer whose owner is interned: no room, however its
        // capacity word is read.
        AvmString interned_full_owner =
            AvmString::concat(ctx, AvmString::make(ctx, "ab"_ws), AvmString::make(ctx, "cd"_ws));
        AvmString interned_full = interned_full_owner;
        while (interned_full.len() < interned_full_owner.repr()->capacity())
            interned_full = AvmString::concat(ctx, interned_full, AvmString::make(ctx, "ef"_ws));
        ctx.intern(interned_full_owner);
        const struct {
            const char* name;
            AvmString left, right;
        } cases[] = {
            {"an empty left string", ctx.common().str_empty, AvmString::make(ctx, "ab"_ws)},
            {"an empty right string", room(), ctx.common().str_empty},
            {"a wide left string", wide_owner, AvmString::make(ctx, "c"_ws)},
            {"a wide right string", room(), wide({0x103})},
            {"a right string of 17 units", room(), AvmString::make(ctx, "abcdefghijklmnopq"_ws)},
            {"a dependent right string", room(), ctx.substring(owner, 2, 5)},
            {"a left string before the used end", ctx.substring(owner, 0, 6), AvmString::make(ctx, "ab"_ws)},
            {"a full buffer", full, AvmString::make(ctx, "ab"_ws)},
            {"a static left string", AvmString::new_ascii_static(ctx, "static"),
             AvmString::make(ctx, "ab"_ws)},
            {"an interned owner with room", interned_owner, AvmString::make(ctx, "ab"_ws)},
            {"a prefix of an interned owner with room", interned_prefix, AvmString::make(ctx, "ab"_ws)},
            {"a full buffer of an interned owner", interned_full, AvmString::make(ctx, "ab"_ws)},
        };
        ASSERT_TRUE(interned_owner.is_interned());
        ASSERT_TRUE(interned_prefix_owner.is_interned());
        ASSERT_GT(interned_owner.repr()->capacity(), interned_owner.repr()->used());
        ASSERT_EQ(interned_prefix.repr()->owner(), interned_prefix_owner.repr());
        ASSERT_TRUE(interned_full_owner.is_interned());
        ASSERT_EQ(interned_full.repr()->owner(), interned_full_owner.repr());
        ASSERT_EQ(interned_full_owner.repr()->used(), interned_full_owner.repr()->capacity());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::vector<uint16_t> lu = units_of(c.left), ru = units_of(c.right);
            const AvmString lo = c.left.is_dependent() ? AvmString(c.left.repr()->owner()) : c.left;
            const uint32_t used = lo.repr()->used();
            EXPECT_FALSE(AvmString::try_append_short_in_line(ctx, c.left, c.right));
            EXPECT_EQ(lo.repr()->used(), used);
            std::vector<uint16_t> want = lu;
            want.insert(want.end(), ru.begin(), ru.end());
            EXPECT_EQ(units_of(AvmString::concat(ctx, c.left, c.right)), want);
            EXPECT_EQ(units_of(c.left), lu);
        }
        // The call appended in place to those the step left to it.
        EXPECT_EQ(interned_owner.repr()->used(), 6u);
        EXPECT_EQ(interned_prefix_owner.repr()->used(), 7u);
        const AvmString xyz = room();
        AvmString twice = AvmString::try_append_short_in_line(ctx, xyz, xyz);
        ASSERT_TRUE(twice);
        EXPECT_EQ(twice.repr()->owner(), xyz.repr());
        EXPECT_EQ(twice.as_wstr(), "xyzxyz"_ws);
        EXPECT_EQ(xyz.as_wstr(), "xyz"_ws);
    });
}

// While the collector marks, no cell is ready in line: the step gives up
// with the buffer's used count unchanged, and the call still appends in place.
TEST_F(AvmStringInLineTest, InLineAppendGivesUpWhileMarking) {
    with_ctx([](StringContext& ctx, Root& root) {
        AvmString s = AvmString::concat(ctx, AvmString::make(ctx, "ab"_ws), AvmString::make(ctx, "cd"_ws));
        root.kept.emplace_back().set(ctx, s.repr());
    });
    arena.heap().step(1);
    ASSERT_EQ(arena.heap().phase(), gc::Phase::Mark);
    with_ctx([](StringContext& ctx, Root& root) {
        AvmString s = root.kept[0].get();
        EXPECT_FALSE(AvmString::try_append_short_in_line(ctx, s, AvmString::make(ctx, "ef"_ws)));
        EXPECT_EQ(s.repr()->used(), 4u);
        AvmString longer = AvmString::concat(ctx, s, AvmString::make(ctx, "gh"_ws));
        EXPECT_TRUE(longer.is_dependent());
        EXPECT_EQ(longer.as_wstr(), "abcdgh"_ws);
        EXPECT_EQ(s.as_wstr(), "abcd"_ws);
        root.kept.emplace_back().set(ctx, longer.repr());
    });
    arena.collect_all();
    with_ctx([](StringContext&, Root& root) {
        EXPECT_EQ(AvmString(root.kept[0].get()).as_wstr(), "abcd"_ws);
        EXPECT_EQ(AvmString(root.kept[1].get()).as_wstr(), "abcdgh"_ws);
    });
}

TEST_P(AvmStringAppendTest, ConcatOfMixedWidthsMakesANewWideBuffer) {
    with_ctx([&](StringContext& ctx, Root&) {
        AvmString n = join(ctx, entry(), AvmString::make(ctx, "ab"_ws), AvmString::make(ctx, "c"_ws));
        ASSERT_GT(n.repr()->capacity() - n.repr()->used(), 1u);  // room, but the width differs
        AvmString w = AvmString::new_utf8(ctx, "\xE2\x82\xAC");
        AvmString nw = join(ctx, entry(), n, w);
        EXPECT_TRUE(nw.is_wide());
        EXPECT_FALSE(nw.is_dependent());
        EXPECT_EQ(units_of(nw), (std::vector<uint16_t>{'a', 'b', 'c', 0x20AC}));
        AvmString wn = join(ctx, entry(), w, n);
        EXPECT_TRUE(wn.is_wide());
        EXPECT_EQ(units_of(wn), (std::vector<uint16_t>{0x20AC, 'a', 'b', 'c'}));
        // Wide + wide goes in place.
        AvmString wnw = join(ctx, entry(), wn, w);
        EXPECT_TRUE(wnw.is_dependent());
        EXPECT_EQ(units_of(wnw), (std::vector<uint16_t>{0x20AC, 'a', 'b', 'c', 0x20AC}));
    });
}

TEST_P(AvmStringAppendTest, ConcatPastTheLengthLimit) {
    static const uint8_t unit = 'x';
    with_ctx([&](StringContext& ctx, Root&) {
        // A static string that claims the largest length; its units are never read.
        AvmString huge = AvmStringRepr::new_static(ctx, WStr::from_raw(&unit, wstr::MAX_LEN), false);
        auto r = try_join(ctx, entry(), huge, AvmString::make(ctx, "ab"_ws));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().len, uint64_t{wstr::MAX_LEN} + 2);
    });
    EXPECT_DEATH(with_ctx([](StringContext& ctx, Root&) {
                     AvmString huge =
                         AvmStringRepr::new_static(ctx, WStr::from_raw(&unit, wstr::MAX_LEN), false);
                     (void)AvmString::concat(ctx, huge, ctx.make_char('y'));
                 }),
                 "Too many code units in Vindle string \\(len = 2147483648\\)");
}

TEST_F(AvmStringTest, Constructors) {
    with_ctx([](StringContext& ctx, Root&) {
        AvmString a = AvmString::new_utf8(ctx, "caf\xC3\xA9");
        EXPECT_FALSE(a.is_wide());
        EXPECT_EQ(units_of(a), (std::vector<uint16_t>{'c', 'a', 'f', 0xE9}));
        AvmString b = AvmString::new_utf8_bytes(ctx, std::string_view("a\xFF\xE2\x82\xAC"));
        EXPECT_TRUE(b.is_wide());
        EXPECT_EQ(units_of(b), (std::vector<uint16_t>{'a', 0xFF, 0x20AC}));
        static constexpr std::string_view TEXT = "static text";
        AvmString c = AvmString::new_ascii_static(ctx, TEXT);
        EXPECT_EQ(c.as_wstr().data(), TEXT.data());
        EXPECT_EQ(c.repr()->capacity(), 0u);
        WString owned = WString::from_utf8("taken");
        owned.reserve(100);
        const void* buf = owned.as_wstr().data();
        AvmString d = AvmString::make(ctx, std::move(owned));
        EXPECT_EQ(d.as_wstr().data(), buf);
        EXPECT_GE(d.repr()->capacity(), 105u);
        EXPECT_EQ(d.repr()->used(), 5u);
        EXPECT_EQ(fmt::format("{} {:?}", a, b), "caf\xC3\xA9 \"a\xC3\xBF\xE2\x82\xAC\"");
    });
}

// An empty span has no buffer: copying it must not hand a null pointer to the
// copy (the sanitizer build stops on that).
TEST_F(AvmStringTest, EmptyViewsWithoutABufferCopyToEmptyStrings) {
    with_ctx([](StringContext& ctx, Root&) {
        for (WStr empty :
             {WStr::from_units(std::span<const uint16_t>()), WStr::from_units(std::span<const uint8_t>())}) {
            AvmString a = AvmString::make(ctx, empty);
            EXPECT_TRUE(a.as_wstr().is_empty());
        }
    });
}

TEST_F(AvmStringTest, EqualityByIdentityThenText) {
    with_ctx([](StringContext& ctx, Root&) {
        AvmString x = AvmString::make(ctx, "same"_ws);
        AvmString y = AvmString::new_utf8(ctx, "same");
        const std::vector<uint16_t> wide{'s', 'a', 'm', 'e'};
        AvmString z = AvmString::make(ctx, WStr::from_units(std::span<const uint16_t>(wide)));
        EXPECT_FALSE(x.ptr_eq(y));
        EXPECT_EQ(x, y);
        EXPECT_EQ(x, z);
        EXPECT_NE(x, AvmString::make(ctx, "sane"_ws));
        AvmAtom ax = ctx.intern(x);
        EXPECT_TRUE(ax.as_string().ptr_eq(x));  // interned in place
        EXPECT_EQ(ctx.intern(y), ax);
        EXPECT_EQ(ctx.intern(z), ax);
        EXPECT_EQ(ctx.intern_wstr("same"_ws), ax);
        EXPECT_NE(ctx.intern_wstr("other"_ws), ax);
        EXPECT_EQ(std::hash<AvmString>()(x), std::hash<AvmString>()(z));
    });
}

TEST_F(AvmStringTest, SubstringsShareTheBuffer) {
    with_ctx([](StringContext& ctx, Root&) {
        AvmString s = AvmString::new_utf8(ctx, "hello world");
        AvmString w = ctx.substring(s, 6, 11);
        EXPECT_TRUE(w.is_dependent());
        EXPECT_EQ(w.repr()->owner(), s.repr());
        EXPECT_EQ(w.as_wstr().data(), static_cast<const char*>(s.as_wstr().data()) + 6);
        // A substring of a substring names the first owner.
        AvmString or_ = ctx.substring(w, 1, 3);
        EXPECT_EQ(or_.repr()->owner(), s.repr());
        EXPECT_EQ(or_.as_wstr(), "or"_ws);
        // One ASCII unit and empty ranges come from the common table.
        EXPECT_TRUE(ctx.substring(s, 4, 5).ptr_eq(ctx.common().ascii_char('o')));
        EXPECT_TRUE(ctx.substring(s, 3, 3).ptr_eq(ctx.common().str_empty));
        AvmString e = AvmString::new_utf8(ctx, "abc\xC3\xA9");
        AvmString one = ctx.substring(e, 3, 4);
        EXPECT_TRUE(one.is_dependent());
        EXPECT_EQ(units_of(one), (std::vector<uint16_t>{0xE9}));
        EXPECT_TRUE(ctx.substring(e, 0, 1).ptr_eq(ctx.common().at(0x61)));
    });
    EXPECT_DEATH(with_ctx([](StringContext& ctx, Root&) {
                     (void)ctx.substring(AvmString::new_utf8(ctx, "abc"), 2, 4);
                 }),
                 "string indices out of bounds");
}

TEST_F(AvmStringTest, JoinAndSearchThroughViews) {
    with_ctx([](StringContext& ctx, Root&) {
        std::vector<AvmString> items{AvmString::new_utf8(ctx, "a"), ctx.common().str_prototype,
                                     AvmString::new_utf8(ctx, "\xC3\xA9")};
        WString j = wstr::str_join(items, ", "_ws);
        EXPECT_FALSE(j.is_wide());
        EXPECT_EQ(j, "a, prototype, \xE9"_ws);
        EXPECT_EQ(wstr::str_find(items[1], "type"_ws), 5u);
    });
}

TEST_F(AvmStringTest, MakeChar) {
    with_ctx([](StringContext& ctx, Root&) {
        EXPECT_TRUE(ctx.make_char('A').ptr_eq(ctx.common().at(65)));
        AvmString e9 = ctx.make_char(0xE9);
        EXPECT_FALSE(e9.is_wide());
        EXPECT_FALSE(e9.is_interned());
        AvmString big = ctx.make_char(0x3042);
        EXPECT_TRUE(big.is_wide());
        EXPECT_EQ(big[0], 0x3042);
    });
}

TEST_F(AvmStringTest, InterningASubstringCopiesIt) {
    with_ctx([](StringContext& ctx, Root&) {
        AvmString s = AvmString::new_utf8(ctx, "xxuniquexx");
        AvmString sub = ctx.substring(s, 2, 8);
        AvmAtom a = ctx.intern(sub);
        EXPECT_FALSE(a.as_string().ptr_eq(sub));
        EXPECT_FALSE(a.as_string().is_dependent());
        EXPECT_FALSE(sub.is_interned());
        EXPECT_EQ(a.as_wstr(), "unique"_ws);
        EXPECT_EQ(a.repr()->capacity(), 6u);
        EXPECT_EQ(ctx.intern(sub), a);
    });
}

TEST_F(AvmStringTest, InternedOwnedBufferIsDroppedWhenTextExists) {
    with_ctx([](StringContext& ctx, Root&) {
        AvmAtom a = ctx.intern_wstr(WString::from_utf8("dup"));
        AvmAtom b = ctx.intern_wstr(WString::from_utf8("dup"));  // buffer freed (ASan checks leaks)
        EXPECT_EQ(a, b);
        EXPECT_EQ(ctx.intern_static("dup"), a);
        AvmAtom st = ctx.intern_static("fresh-static");
        EXPECT_EQ(st.repr()->capacity(), 0u);
        EXPECT_TRUE(st.as_string().is_interned());
    });
}

TEST_F(AvmStringTest, CommonStringsTable) {
    with_ctx([](StringContext& ctx, Root&) {
        const CommonStrings& c = ctx.common();
        EXPECT_EQ(ctx.intern_static("prototype"), c.at(391));
        EXPECT_EQ(c.at(391), c.str_prototype);
        EXPECT_EQ(ctx.intern_wstr("prototype"_ws), c.str_prototype);
        EXPECT_EQ(c.at(129).as_wstr(), "__constructor__"_ws);
        EXPECT_EQ(c.at(484).as_wstr(), "zoom"_ws);
        EXPECT_EQ(c.at(485).as_wstr(), "10"_ws);
        EXPECT_EQ(c.at(574).as_wstr(), "99"_ws);
        EXPECT_EQ(c.at(575).as_wstr(), "00"_ws);
        EXPECT_EQ(c.at(584).as_wstr(), "09"_ws);
        for (char a = '0'; a <= '9'; ++a)
            for (char b = '0'; b <= '9'; ++b)
                EXPECT_EQ(c.digit_pair(static_cast<uint8_t>(a), static_cast<uint8_t>(b)).as_wstr().to_utf8(),
                          std::string({a, b}));
        for (uint32_t n = 0; n < 100; ++n)
            EXPECT_EQ(c.small_number(n).as_wstr().to_utf8(), std::to_string(n));
        EXPECT_EQ(c.str_minus_Infinity.as_wstr(), "-Infinity"_ws);
        EXPECT_EQ(c.at(138).as_wstr(), "[object Object]"_ws);
        EXPECT_EQ(c.at(128).as_wstr(), ""_ws);
        EXPECT_EQ(c.at(65).as_wstr(), "A"_ws);
        EXPECT_NE(c.str_boolean, c.str_Boolean);
        EXPECT_NE(c.str_key, c.str_Key);
        EXPECT_NE(c.str_movieclip, c.str_MovieClip);
        std::set<std::string> texts;
        for (size_t i = 0; i < CommonStrings::COUNT; ++i) {
            AvmAtom a = c.at(i);
            EXPECT_TRUE(a.as_string().is_interned());
            EXPECT_EQ(a.repr()->capacity(), 0u);  // static
            EXPECT_EQ(ctx.intern_wstr(WString::from_wstr(a.as_wstr())), a);
            texts.insert(a.as_wstr().to_utf8());
        }
        EXPECT_EQ(texts.size(), CommonStrings::COUNT);
        EXPECT_EQ(ctx.interner().set().len(), CommonStrings::COUNT);
    });
}

// The join given the common strings: two one-unit narrow strings of digits
// (interned or not) give the common string of the pair; any other pair is
// the plain join, a new string (the first unit not a digit, the second not,
// a side of two units, an empty side, wide units).
TEST_P(AvmStringAppendTest, TwoDigitsJoinIntoTheirCommonString) {
    with_ctx([&](StringContext& ctx, Root&) {
        const CommonStrings& c = ctx.common();
        const std::vector<uint16_t> wide_zero{'0'}, wide_a{0x100};
        AvmString made_five = ctx.substring(AvmString::new_utf8(ctx, "x5"), 1, 2);
        AvmString owner_seven = AvmString::new_utf8(ctx, "7");
        struct Digits {
            AvmString left, right;
            const char* text;
        };
        const Digits digits[] = {
            {c.ascii_char('0'), c.ascii_char('5'), "05"}, {c.ascii_char('0'), c.ascii_char('0'), "00"},
            {c.ascii_char('9'), c.ascii_char('9'), "99"}, {c.ascii_char('1'), c.ascii_char('0'), "10"},
            {c.ascii_char('0'), made_five, "05"},         {owner_seven, c.ascii_char('0'), "70"},
        };
        for (const Digits& d : digits) {
            SCOPED_TRACE(d.text);
            auto r = AvmString::try_concat(ctx, d.left, d.right, c);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->to_utf8(), d.text);
            EXPECT_TRUE(r->is_interned());
            EXPECT_TRUE(
                r->ptr_eq(c.digit_pair(static_cast<uint8_t>(d.text[0]), static_cast<uint8_t>(d.text[1]))));
        }
        // The seven is still "7", and appends to the pair leave it as it is.
        EXPECT_EQ(owner_seven.to_utf8(), "7");
        AvmString o5 = *AvmString::try_concat(ctx, c.ascii_char('0'), c.ascii_char('5'), c);
        EXPECT_EQ(join(ctx, entry(), o5, AvmString::new_utf8(ctx, "x")).to_utf8(), "05x");
        EXPECT_EQ(c.digit_pair('0', '5').as_wstr(), "05"_ws);
        struct Other {
            AvmString left, right;
            const char* text;
        };
        const Other others[] = {
            {c.ascii_char('a'), c.ascii_char('5'), "a5"},
            {c.ascii_char('0'), c.ascii_char('x'), "0x"},
            {c.ascii_char('/'), c.ascii_char('0'), "/0"},
            {c.ascii_char('0'), c.ascii_char(':'), "0:"},
            {c.small_number(10), c.ascii_char('5'), "105"},
            {c.ascii_char('0'), c.small_number(12), "012"},
            {c.str_empty, c.ascii_char('5'), "5"},
            {AvmString::make(ctx, WStr::from_units(std::span<const uint16_t>(wide_zero))), c.ascii_char('5'),
             "05"},
        };
        for (const Other& o : others) {
            SCOPED_TRACE(o.text);
            auto r = AvmString::try_concat(ctx, o.left, o.right, c);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->to_utf8(), o.text);
            if (!o.left.is_empty()) EXPECT_FALSE(r->is_interned());
        }
        // A wide one-unit string that is no digit stays wide.
        AvmString wa = AvmString::make(ctx, WStr::from_units(std::span<const uint16_t>(wide_a)));
        auto r = AvmString::try_concat(ctx, c.ascii_char('0'), wa, c);
        ASSERT_TRUE(r);
        EXPECT_EQ(units_of(r->as_wstr()), (std::vector<uint16_t>{'0', 0x100}));
    });
}

TEST_F(AvmStringTest, AtomsDieWhenUnreferencedAndAreMadeAgain) {
    const size_t base = with_ctx([](StringContext& ctx, Root& root) {
        root.kept.emplace_back(ctx.gc(), ctx.intern_wstr("kept-atom"_ws).repr());
        for (int i = 0; i < 50; ++i) ctx.intern(AvmString::new_utf8(ctx, fmt::format("temp-{}", i)));
        return ctx.interner().set().len();
    });
    const uintptr_t kept_addr = with_ctx(
        [](StringContext&, Root& root) { return reinterpret_cast<uintptr_t>(root.kept[0].get().get()); });
    const size_t live_before = arena.metrics().live_objects;
    arena.collect_all();
    with_ctx([&](StringContext& ctx, Root& root) {
        // The kept atom is still the one atom of its text.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx.intern_wstr("kept-atom"_ws).repr().get()), kept_addr);
        EXPECT_TRUE(ctx.intern_wstr("kept-atom"_ws).as_string().ptr_eq(root.kept[0].get()));
        // Dead entries are still counted until a pass removes them.
        EXPECT_EQ(ctx.interner().set().len(), base);
        AvmAtom again = ctx.intern(AvmString::new_utf8(ctx, "temp-7"));
        EXPECT_EQ(again.as_wstr(), "temp-7"_ws);
        ctx.interner().set().prune(ctx.gc());
        EXPECT_EQ(ctx.interner().set().len(), CommonStrings::COUNT + 2);
    });
    // Once no weak entry refers to them, their memory goes too.
    arena.collect_all();
    arena.collect_all();
    EXPECT_LT(arena.metrics().live_objects, live_before);
}

TEST_F(AvmStringTest, DyingAtomsAreNeverHandedOut) {
    // Make atoms, drop every reference, and stop the collector in its sweep so that
    // some are found unreachable but not yet freed.
    std::vector<uintptr_t> old = with_ctx([](StringContext& ctx, Root&) {
        std::vector<uintptr_t> addrs;
        for (int i = 0; i < 2000; ++i)
            addrs.push_back(reinterpret_cast<uintptr_t>(
                ctx.intern(AvmString::new_utf8(ctx, fmt::format("dying-{}", i))).repr().get()));
        return addrs;
    });
    int steps = 0;
    while (arena.heap().phase() != gc::Phase::Sweep && steps < 1000000) {
        arena.heap().step(64);
        ++steps;
    }
    ASSERT_EQ(arena.heap().phase(), gc::Phase::Sweep);
    with_ctx([&](StringContext& ctx, Root&) {
        for (int i = 0; i < 2000; ++i) {
            AvmAtom a = ctx.intern(AvmString::new_utf8(ctx, fmt::format("dying-{}", i)));
            ASSERT_NE(reinterpret_cast<uintptr_t>(a.repr().get()), old[i]) << i;
            ASSERT_EQ(a.as_wstr().to_utf8(), fmt::format("dying-{}", i));
        }
    });
    arena.collect_all();
}

TEST_F(AvmStringTest, WeakSetPrunesInsteadOfGrowingWhenMostEntriesAreDead) {
    // With the common strings, 1900 more stay below the load limit of a
    // table of 4096 (2560): the table does not grow while they are added.
    with_ctx([](StringContext& ctx, Root&) {
        for (int i = 0; i < 1900; ++i) ctx.intern(AvmString::new_utf8(ctx, fmt::format("fill-{}", i)));
        EXPECT_EQ(ctx.interner().set().capacity(), 4096u);
    });
    arena.collect_all();
    const size_t cap = with_ctx([](StringContext& ctx, Root&) { return ctx.interner().set().capacity(); });
    with_ctx([&](StringContext& ctx, Root&) {
        // More than half of the entries are dead when the table fills up again: they
        // are dropped and their room reused instead of growing.
        for (int i = 0; i < 1500; ++i) ctx.intern(AvmString::new_utf8(ctx, fmt::format("next-{}", i)));
        EXPECT_EQ(ctx.interner().set().capacity(), cap);
        EXPECT_EQ(ctx.interner().set().len(), CommonStrings::COUNT + 1500);
        for (int i = 0; i < 1500; ++i)
            EXPECT_EQ(ctx.intern_wstr(WString::from_utf8(fmt::format("next-{}", i))).as_wstr().to_utf8(),
                      fmt::format("next-{}", i));
    });
}

}  // namespace
}  // namespace vindle::common
