// ArrayStorage: the density rule against an independent python3 model on the
// same random operation lists, and the edge cases of each operation (holes
// apart from undefined, the limits of the rule, pops that skip holes, the
// sparse key shifts, the length limit).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/avm2/object/array_storage.hpp"

namespace vindle::avm2 {
namespace array_storage_test {

using Form = ArrayStorage::Form;

// The integer serves as an identity: after shifts, splices and removals, a state line shows which
// element ended up at which index. random_step takes a fresh number from next_tag for each element
// it makes, so no two elements of one list look alike.
Value tag(int32_t n) { return Value::integer(n); }

// Keeps three cases apart in the compared text: an empty optional, as for a hole, gives "none", a
// value that is not an integer, such as undefined, gives "?", and tag(7) gives "v7".
std::string shown(const std::optional<Value>& v) {
    if (!v) return "none";
    if (v->kind() != Value::Kind::Integer) return "?";
    return "v" + std::to_string(v->as_integer());
}

// The model's state line: form, length, count and the filled indices.
std::string state(const ArrayStorage& s) {
    std::string out = s.form() == Form::Dense ? "dense " : "sparse ";
    out += std::to_string(s.length()) + " " + std::to_string(s.count()) + " ";
    bool first = true;
    // Each search starts one past the last find, so holes do not appear: length 3 with v0 at index
    // 0 reads "dense 3 1 0=v0". With no element the line ends in a blank, which the model has to
    // print too.
    for (auto i = s.next_filled(0); i; i = s.next_filled(*i + 1)) {
        if (!first) out += ",";
        first = false;
        out += std::to_string(*i) + "=" + shown(s.get(*i));
    }
    return out;
}

std::string grown(const std::expected<void, GrowthError>& r) { return r ? "ok" : "oom"; }

struct Step {
    std::string op;      // as the model reads it
    std::string result;  // our result and state, as the model prints them
};

// One random operation on `s`, chosen so that its arguments are valid.
Step random_step(std::mt19937& rng, ArrayStorage& s, int& next_tag) {
    auto pick = [&](uint64_t lo, uint64_t hi) {
        return std::uniform_int_distribution<uint64_t>(lo, hi)(rng);
    };
    const uint64_t len = s.length();
    // Mostly small indices near the length, sometimes the limits of the rule
    // and of the length.
    auto index = [&]() -> uint64_t {
        switch (pick(0, 9)) {
            case 0: {
                // Setting index 31 gives length 32, the last length at which a nearly empty
                // storage stays dense. 0xFFFFFFFE is the last index that can be set, since it
                // gives length 4294967295; set must refuse 0xFFFFFFFF.
                const uint64_t big[] = {31, 32, 33, 0x10000000 - 1, 0x10000000, 0xFFFFFFFE, 0xFFFFFFFF};
                return big[pick(0, 6)];
            }
            case 1: return len + pick(0, 3 * len + 40);
            default: return pick(0, len + 8);
        }
    };
    // Needs len above 0, or len - 1 wraps. The condition groups as (pick || len < 64): short
    // storages and half of the long ones use any index, the others one of the last 41, so length
    // 100 gives 59 to 99.
    auto below = [&]() -> uint64_t {
        return pick(0, 1) || len < 64 ? pick(0, len - 1) : len - 1 - pick(0, 40);
    };
    std::string op;
    std::string r;
    switch (pick(0, 11)) {
        case 0:
        case 1:
        case 2: {
            uint64_t i = index();
            int t = next_tag++;
            op = "set " + std::to_string(i) + " v" + std::to_string(t);
            r = grown(s.set(i, tag(t)));
            break;
        }
        case 3: {
            // The test of len comes first and keeps below() away from an empty storage. One draw
            // in four uses index(), so deletes beyond the length occur as well.
            uint64_t i = len && pick(0, 3) ? below() : index();
            op = "delete " + std::to_string(i);
            s.delete_(i);
            r = "ok";
            break;
        }
        case 4: {
            int t = next_tag++;
            op = "push v" + std::to_string(t);
            r = grown(s.push(tag(t)));
            break;
        }
        case 5:
            op = "push_hole";
            r = grown(s.push_hole());
            break;
        case 6:
            op = "pop";
            r = shown(s.pop());
            break;
        case 7:
            op = "shift";
            r = shown(s.shift());
            break;
        case 8: {
            int t = next_tag++;
            op = "unshift v" + std::to_string(t);
            r = grown(s.unshift(tag(t)));
            break;
        }
        case 9: {
            // An empty storage has no index to remove, so another operation is drawn. Nothing has
            // changed yet, and the call still yields exactly one step.
            if (len == 0) return random_step(rng, s, next_tag);
            uint64_t i = below();
            op = "remove " + std::to_string(i);
            r = shown(s.remove(i));
            break;
        }
        case 10: {
            uint64_t n;
            switch (pick(0, 5)) {
                case 0: n = index(); break;
                case 1: n = 0; break;
                default: n = pick(0, 2 * len + 40); break;
            }
            op = "set_length " + std::to_string(n);
            r = grown(s.set_length(n));
            break;
        }
        default: {
            // Half of the starts lie anywhere up to len, the others within the last 20 positions;
            // the min keeps the subtraction from wrapping. With end clamped below, start <= end <=
            // len holds.
            uint64_t start =
                len ? (pick(0, 1) ? pick(0, len) : len - std::min<uint64_t>(len, pick(0, 20))) : 0;
            uint64_t end = std::min<uint64_t>(len, start + pick(0, 12));
            size_t m = pick(0, 5);
            std::vector<Value> items;
            op = "splice " + std::to_string(start) + " " + std::to_string(end);
            for (size_t j = 0; j < m; ++j) {
                int t = next_tag++;
                items.push_back(tag(t));
                op += " v" + std::to_string(t);
            }
            auto removed = s.splice(start, end, items);
            // The removed range is a storage itself, so its form, length and holes are compared
            // too, not just its elements.
            r = removed ? "[" + state(*removed) + "]" : "oom";
            break;
        }
    }
    return {op, r + " | " + state(s)};
}

// Runs the model once for all lists and gives its output lines, one expected for each operation
// and none for a reset. If the process cannot be started the result is empty, and the caller's
// first ASSERT_LT fails.
std::vector<std::string> run_model(const std::vector<Step>& steps, const std::string& path) {
    {
        // The block closes the stream, so the whole file is on disk before python3 reads it.
        std::ofstream out(path);
        for (const auto& s : steps) out << (s.op.empty() ? "reset" : s.op) << "\n";
    }
    std::string cmd = "python3 " + std::string(VINDLE_SOURCE_DIR) + "/core/avm2/tests/array_model.py " + path;
    std::vector<std::string> lines;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return lines;
    std::string line;
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) {
        // fgets returns at most 4095 characters, and a state line can be longer, so pieces are
        // joined until one ends in a newline.
        line += buf;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            lines.push_back(line);
            line.clear();
        }
    }
    pclose(p);
    std::remove(path.c_str());
    return lines;
}

TEST(ArrayStorageModel, RandomOperationListsAgreeWithThePythonModel) {
    const std::string path =
        ::testing::TempDir() + "/vindle_array_model_" + std::to_string(::getpid()) + ".txt";
    size_t sparse_seen = 0, back_to_dense = 0;
    // Lists of 250 operations, each from an empty storage (an empty step
    // starts the next list).
    std::vector<Step> steps;
    // 60 lists of 250 operations make 15000 result lines. The seed is also the list number in a
    // failure message, since both count from 1.
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        ArrayStorage s;
        int next_tag = 0;
        steps.push_back({});
        Form last = Form::Dense;
        for (int i = 0; i < 250; ++i) {
            steps.push_back(random_step(rng, s, next_tag));
            if (s.form() == Form::Sparse) ++sparse_seen;
            if (last == Form::Sparse && s.form() == Form::Dense) ++back_to_dense;
            last = s.form();
        }
    }
    auto want = run_model(steps, path);
    size_t line = 0, list = 0;
    for (const auto& step : steps) {
        if (step.op.empty()) {
            ++list;
            continue;
        }
        ASSERT_LT(line, want.size()) << "the python3 model stopped early";
        // Stops at the first difference, because every later state in that list builds on the one
        // that differs.
        ASSERT_EQ(step.result, want[line]) << "list " << list << ": " << step.op;
        ++line;
    }
    EXPECT_EQ(line, want.size());
    // The lists reach both forms and the way back.
    EXPECT_GT(sparse_seen, 100u);
    EXPECT_GT(back_to_dense, 3u);
}

// ---------------------------------------------------------------------------

ArrayStorage filled(size_t n) {
    ArrayStorage s;
    // EXPECT, not ASSERT, because ASSERT can only be used in a function that returns void.
    for (size_t i = 0; i < n; ++i) EXPECT_TRUE(s.push(tag(static_cast<int32_t>(i))));
    return s;
}

// The rows pin down the rule: a new length above 32 turns sparse when the elements present before
// the set are fewer than a quarter of it. For length 33 the quarter is 8, so 8 elements stay dense
// and 7 do not, although the count after the set is then 8.
TEST(ArrayStorage, SetBeyondTheLengthFollowsTheDensityRule) {
    struct Case {
        size_t existing;  // elements pushed first
        size_t index;
        Form form;
        size_t length;
        size_t count;
    };
    const Case cases[] = {
        {0, 31, Form::Dense, 32, 1},                         // L = 32 is not above 32
        {0, 32, Form::Sparse, 33, 1},                        //
        {8, 32, Form::Dense, 33, 9},                         // 8 is not below 33 / 4
        {7, 32, Form::Sparse, 33, 8},                        //
        {0, 0x10000000, Form::Sparse, 0x10000001, 1},        //
        {40, 0x10000000, Form::Sparse, 0x10000001, 41},      // above the length limit, however full
        {40, 0x10000000 - 1, Form::Sparse, 0x10000000, 41},  //
        {0, 0xFFFFFFFE, Form::Sparse, 0xFFFFFFFF, 1},        //
    };
    for (const auto& c : cases) {
        ArrayStorage s = filled(c.existing);
        ASSERT_TRUE(s.set(c.index, tag(99)));
        EXPECT_EQ(s.form(), c.form) << c.existing << " then " << c.index;
        EXPECT_EQ(s.length(), c.length) << c.index;
        EXPECT_EQ(s.count(), c.count) << c.index;
        EXPECT_EQ(shown(s.get(c.index)), "v99");
        if (c.index > c.existing) {
            EXPECT_FALSE(s.get(c.index - 1)) << "a hole before the new element";
        }
    }
}

TEST(ArrayStorage, HolesAreNotUndefinedElements) {
    ArrayStorage s;
    ASSERT_TRUE(s.set(2, Value::undefined()));
    EXPECT_EQ(s.length(), 3u);
    EXPECT_EQ(s.count(), 1u);
    EXPECT_FALSE(s.get(0).has_value());
    ASSERT_TRUE(s.get(2).has_value());
    EXPECT_TRUE(s.get(2)->is_undefined());
    s.delete_(2);
    EXPECT_EQ(s.length(), 3u) << "delete keeps the length";
    EXPECT_FALSE(s.get(2).has_value());
    EXPECT_FALSE(s.get(3).has_value()) << "beyond the length";
}

TEST(ArrayStorage, LengthsAtTheRuleLimitAndPushesPastIt) {
    ArrayStorage empty;
    ASSERT_TRUE(empty.set_length(0x10000000));
    EXPECT_EQ(empty.form(), Form::Sparse) << "0 elements are fewer than 0x4000000";
    EXPECT_EQ(empty.length(), 0x10000000u);

    // Pushes never test the rule: only the holes of a dense storage count.
    ArrayStorage pushed;
    ASSERT_TRUE(pushed.set_length(32));
    EXPECT_EQ(pushed.form(), Form::Dense);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(pushed.push(tag(i)));
    EXPECT_EQ(pushed.form(), Form::Dense);
    // The length is now 32 + 200 + 1 = 233, and a quarter of that is 58, far below the 200
    // elements.
    ASSERT_TRUE(pushed.push_hole());
    EXPECT_EQ(pushed.form(), Form::Dense) << "200 of 233 filled";
}

TEST(ArrayStorage, PopTakesTheLastFilledElement) {
    ArrayStorage s = filled(2);
    ASSERT_TRUE(s.set_length(4));  // [v0, v1, hole, hole]
    EXPECT_EQ(shown(s.pop()), "v1");
    EXPECT_EQ(s.length(), 3u) << "[v0, hole, hole]";
    EXPECT_EQ(state(s), "dense 3 1 0=v0");

    ArrayStorage holes;
    ASSERT_TRUE(holes.set_length(5));
    EXPECT_EQ(shown(holes.pop()), "none");
    EXPECT_EQ(holes.length(), 4u);

    ArrayStorage sparse;
    ASSERT_TRUE(sparse.set(0, tag(1)));
    ASSERT_TRUE(sparse.set(5, tag(2)));
    // Up to here the storage is dense with length 6. Two elements are fewer than 100 / 4 = 25, so
    // this call makes it sparse.
    ASSERT_TRUE(sparse.set_length(100));
    ASSERT_EQ(sparse.form(), Form::Sparse);
    EXPECT_EQ(shown(sparse.pop()), "v2");
    EXPECT_EQ(state(sparse), "sparse 99 1 0=v1");

    ArrayStorage sparse_holes;
    ASSERT_TRUE(sparse_holes.set_length(1000));
    // Shrinking to a length the rule would allow does not bring the dense form back; the pop that
    // leaves length 0 does.
    ASSERT_TRUE(sparse_holes.set_length(1));
    EXPECT_EQ(sparse_holes.form(), Form::Sparse);
    EXPECT_EQ(shown(sparse_holes.pop()), "none");
    EXPECT_EQ(sparse_holes.form(), Form::Dense) << "empty with length 0";
}

TEST(ArrayStorage, SparseStorageShiftsItsKeys) {
    // Builds a new storage for each case, as each operation changes its own. The last set makes it
    // sparse: length 51 with two elements before it, fewer than 12.
    auto sparse = [] {
        ArrayStorage s;
        EXPECT_TRUE(s.set(0, tag(0)));
        EXPECT_TRUE(s.set(10, tag(10)));
        EXPECT_TRUE(s.set(50, tag(50)));
        EXPECT_EQ(s.form(), Form::Sparse);
        return s;
    };
    ArrayStorage a = sparse();
    EXPECT_EQ(shown(a.shift()), "v0");
    EXPECT_EQ(state(a), "sparse 50 2 9=v10,49=v50");
    ArrayStorage b = sparse();
    ASSERT_TRUE(b.unshift(tag(7)));
    EXPECT_EQ(state(b), "sparse 52 4 0=v7,1=v0,11=v10,51=v50");
    ArrayStorage c = sparse();
    // Index 5 is a hole, so nothing is returned, yet the keys above it still move down: 10 to 9
    // and 50 to 49.
    EXPECT_EQ(shown(c.remove(5)), "none");
    EXPECT_EQ(state(c), "sparse 50 3 0=v0,9=v10,49=v50");
    ArrayStorage d = sparse();
    // 15 positions go out and 2 come in: the length is 51 - 15 + 2 = 38 and key 50 moves to 37.
    // Key 10 becomes 10 - 5 = 5 in the removed part.
    auto removed = d.splice(5, 20, std::vector<Value>{tag(1), tag(2)});
    ASSERT_TRUE(removed);
    EXPECT_EQ(state(*removed), "sparse 15 1 5=v10") << "keyed from the start of the range";
    EXPECT_EQ(state(d), "sparse 38 4 0=v0,5=v1,6=v2,37=v50");
    // A dense storage never turns sparse by unshift.
    ArrayStorage e;
    // After three unshifts the length is 33 with 3 elements, fewer than 8, which would make a set
    // turn sparse.
    ASSERT_TRUE(e.set_length(30));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(e.unshift(tag(i)));
    EXPECT_EQ(e.form(), Form::Dense);
}

TEST(ArrayStorage, SetLengthZeroAndGrowthOfSparseStorage) {
    ArrayStorage s;
    ASSERT_TRUE(s.set(1000, tag(1)));
    ASSERT_TRUE(s.set_length(5000));
    EXPECT_EQ(state(s), "sparse 5000 1 1000=v1") << "growing changes only the length";
    ASSERT_TRUE(s.set_length(0));
    EXPECT_EQ(state(s), "dense 0 0 ");
}

TEST(ArrayStorage, IterationVisitsHolesInOrder) {
    ArrayStorage s;
    // Makes the storage sparse first; the later set_length(5) keeps that form, so the walk covers
    // a short sparse storage with a hole at its end.
    ASSERT_TRUE(s.set_length(5000));
    ASSERT_TRUE(s.set(1, tag(1)));
    ASSERT_TRUE(s.set(3, tag(3)));
    ASSERT_TRUE(s.set_length(5));
    ASSERT_EQ(s.form(), Form::Sparse);
    std::vector<std::string> seen;
    for (auto it = s.iter(); it.has_next();) seen.push_back(shown(it.next()));
    EXPECT_EQ(seen, (std::vector<std::string>{"none", "v1", "none", "v3", "none"}));
}

TEST(ArrayStorage, CopiesHaveTheirOwnSlots) {
    ArrayStorage a = ArrayStorage::from_args(std::vector<Value>{tag(1), tag(2)});
    ArrayStorage b = a;
    ASSERT_TRUE(b.set(0, tag(9)));
    EXPECT_EQ(state(a), "dense 2 2 0=v1,1=v2");
    EXPECT_EQ(state(b), "dense 2 2 0=v9,1=v2");
}

TEST(ArrayStorage, LengthsStayAtMost4294967295) {
    ArrayStorage s;
    ASSERT_TRUE(s.set(0xFFFFFFFE, tag(1)));
    const std::string before = state(s);
    // The length is already 4294967295, so this call and the four after it would each need one
    // more.
    EXPECT_FALSE(s.push(tag(2)));
    EXPECT_FALSE(s.push_hole());
    EXPECT_FALSE(s.unshift(tag(2)));
    EXPECT_FALSE(s.set(0xFFFFFFFF, tag(2)));
    EXPECT_FALSE(s.splice(0, 0, std::vector<Value>{tag(2)}));
    EXPECT_EQ(state(s), before) << "a refused growth changes nothing";
    EXPECT_FALSE(ArrayStorage().set_length(0x100000000));
    // Shrinking at the limit still works.
    auto removed = s.splice(0, 1, std::vector<Value>{tag(3), tag(4)});
    EXPECT_FALSE(removed) << "one out, two in";
    // Both removed positions are holes, but they count towards the length: two out and one in
    // leave 4294967294.
    removed = s.splice(0, 2, std::vector<Value>{tag(3)});
    ASSERT_TRUE(removed);
    EXPECT_EQ(s.length(), 0xFFFFFFFEu);
}

}  // namespace array_storage_test
}  // namespace vindle::avm2
