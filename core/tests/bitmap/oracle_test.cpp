// The integer rules of bitmap data against numpy models of them over random
// bitmaps and regions (fixtures/bitmap/oracles.txt, written by make_oracles.py).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bitmap/operations.hpp"
#include "core/tests/display/test_util.hpp"

namespace vindle {
namespace {

using bitmap::BitmapData;
using bitmap::Color;

// One bitmap of a case. The pixel words go into Color unchanged, with no premultiplying on the way
// in, so the fixture has to hold them in the form the bitmap stores.
struct Section {
    uint32_t width = 0, height = 0;
    bool transparent = true;
    std::vector<Color> pixels;
};

// One fixture line, its six fields split at ';' in the order op, params, source, target, result,
// expected. The params are 64 bits wide so that both negative numbers and full unsigned words fit;
// i32 and u32 narrow them at each call.
struct Case {
    std::string op;
    std::vector<int64_t> params;
    Section source, target;
    int64_t result = 0;
    std::vector<Color> expected;
};

// getline yields no field after a final separator, so "a;b;" would give two parts; the extra push
// makes the third, empty one. Without it a case whose expected list is empty would have five parts
// and be skipped by load_cases. An empty string gives no parts at all.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    if (!s.empty() && s.back() == sep) out.emplace_back();
    return out;
}

// Reads hex words up to the end of the stream. It takes the stream by reference so that
// read_section can consume its three header numbers first; a word that is not hex makes stoul
// throw.
std::vector<Color> read_words(std::istringstream& in) {
    std::vector<Color> out;
    std::string w;
    while (in >> w) out.push_back(Color(static_cast<uint32_t>(std::stoul(w, nullptr, 16))));
    return out;
}

Section read_section(const std::string& s) {
    std::istringstream in(s);
    Section sec;
    // Keeps its 1 when the section is empty, as extraction at the end of input leaves the variable
    // alone: such a section becomes a transparent 0 x 0 bitmap without pixels.
    int t = 1;
    in >> sec.width >> sec.height >> t;
    sec.transparent = t != 0;
    sec.pixels = read_words(in);
    return sec;
}

std::vector<Case> load_cases() {
    std::ifstream in(std::string(VINDLE_TEST_FIXTURES) + "/bitmap/oracles.txt");
    // Not fatal: without the fixture the list comes back empty, and the count check in the test
    // stops the run.
    EXPECT_TRUE(in) << "missing fixture; run core/tests/fixtures/bitmap/make_oracles.py";
    std::vector<Case> cases;
    std::string line;
    while (std::getline(in, line)) {
        auto parts = split(line, ';');
        if (parts.size() < 6) continue;
        Case c;
        c.op = parts[0];
        std::istringstream p(parts[1]);
        int64_t v;
        while (p >> v) c.params.push_back(v);
        c.source = read_section(parts[2]);
        c.target = read_section(parts[3]);
        // stoll throws on an empty field, so operations that return nothing still need a number
        // here, and it must be 0 to match the test's initial result.
        c.result = std::stoll(parts[4]);
        std::istringstream e(parts[5]);
        c.expected = read_words(e);
        cases.push_back(std::move(c));
    }
    return cases;
}

// Pixels are compared as text so that a failure prints them in hex: the value 0x80ff becomes
// "000080ff ".
std::string hex(const std::vector<Color>& v) {
    std::string s;
    for (Color c : v) s += fmt::format("{:08x} ", c.value);
    return s;
}

// Narrowing wraps modulo 2^32: 4294967295 becomes -1 here, and -1 becomes 0xffffffff in u32.
int32_t i32(int64_t v) { return static_cast<int32_t>(v); }
uint32_t u32(int64_t v) { return static_cast<uint32_t>(v); }

TEST(BitmapOracle, IntegerRulesMatchTheModels) {
    const std::vector<Case> cases = load_cases();
    ASSERT_GE(cases.size(), 300u);
    // Filled before the main loop, so the palette_tables line may stand anywhere in the fixture.
    // Its 1024 params are four tables end to end: param 261 lands in tables[1][5].
    std::array<std::array<uint32_t, 256>, 4> tables{};
    for (const Case& c : cases)
        if (c.op == "palette_tables")
            for (size_t i = 0; i < 1024; ++i) tables[i / 256][i % 256] = u32(c.params[i]);

    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        size_t index = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("case {} ({})", index++, c.op));
            const auto& p = c.params;
            if (c.op == "palette_tables") continue;
            if (c.op == "premultiply") {
                // The first param is the transparency flag, so word i belongs to expected word i -
                // 1. The unmultiply cases have no flag and line up index for index.
                for (size_t i = 1; i < p.size(); ++i)
                    EXPECT_EQ(Color::from_argb(u32(p[i]), p[0] != 0), c.expected[i - 1]);
                continue;
            }
            if (c.op == "unmultiply") {
                for (size_t i = 0; i < p.size(); ++i)
                    EXPECT_EQ(Color(u32(p[i])).to_argb(), c.expected[i].value);
                continue;
            }
            // Both bitmaps are built anew for each case, because the operations write into the
            // target.
            BitmapData source = BitmapData::new_with_pixels(mc, c.source.width, c.source.height,
                                                            c.source.transparent, c.source.pixels);
            BitmapData target = BitmapData::new_with_pixels(mc, c.target.width, c.target.height,
                                                            c.target.transparent, c.target.pixels);
            int64_t result = 0;
            if (c.op == "threshold") {
                // The number in param 6 is cast straight to the enum, so the fixture depends on
                // the enum's numeric values.
                result =
                    bitmap::threshold(mc, nullptr, target, source, i32(p[0]), i32(p[1]), i32(p[2]), i32(p[3]),
                                      i32(p[4]), i32(p[5]), static_cast<bitmap::ThresholdOperation>(p[6]),
                                      u32(p[7]), u32(p[8]), u32(p[9]), p[10] != 0);
            } else if (c.op == "palette_map") {
                bitmap::palette_map(mc, nullptr, target, source, i32(p[0]), i32(p[1]), i32(p[2]), i32(p[3]),
                                    i32(p[4]), i32(p[5]), tables[0], tables[1], tables[2], tables[3]);
            } else if (c.op == "merge") {
                bitmap::merge(mc, nullptr, target, source, i32(p[0]), i32(p[1]), i32(p[2]), i32(p[3]),
                              i32(p[4]), i32(p[5]), i32(p[6]), i32(p[7]), i32(p[8]), i32(p[9]));
            } else if (c.op == "copy_channel") {
                // This call takes params 4 and 5 ahead of params 0 to 3, and the source after
                // them, unlike the calls above.
                bitmap::copy_channel(mc, nullptr, target, i32(p[4]), i32(p[5]), i32(p[0]), i32(p[1]),
                                     i32(p[2]), i32(p[3]), source, u32(p[6]), u32(p[7]));
            } else if (c.op == "copy_pixels") {
                bitmap::copy_pixels(mc, nullptr, target, source, i32(p[0]), i32(p[1]), i32(p[2]), i32(p[3]),
                                    i32(p[4]), i32(p[5]), p[6] != 0);
            } else if (c.op == "color_transform") {
                swf::ColorTransform ct;
                // Multipliers are raw 8.8 numbers, 256 standing for 1.0, while the add terms are
                // plain integers.
                ct.r_multiply = swf::Fixed8(static_cast<int16_t>(p[4]));
                ct.g_multiply = swf::Fixed8(static_cast<int16_t>(p[5]));
                ct.b_multiply = swf::Fixed8(static_cast<int16_t>(p[6]));
                ct.a_multiply = swf::Fixed8(static_cast<int16_t>(p[7]));
                ct.r_add = static_cast<int16_t>(p[8]);
                ct.g_add = static_cast<int16_t>(p[9]);
                ct.b_add = static_cast<int16_t>(p[10]);
                ct.a_add = static_cast<int16_t>(p[11]);
                bitmap::color_transform(mc, nullptr, target, u32(p[0]), u32(p[1]), u32(p[2]), u32(p[3]), ct);
            } else if (c.op == "noise") {
                bitmap::noise(mc, target, i32(p[0]), static_cast<uint8_t>(p[1]), static_cast<uint8_t>(p[2]),
                              static_cast<uint8_t>(p[3]), p[4] != 0);
            } else if (c.op == "pixel_dissolve") {
                // A non-zero param 9 dissolves the target into itself, where reads and writes meet
                // in the same pixels.
                BitmapData from = p[9] != 0 ? target : source;
                result =
                    bitmap::pixel_dissolve(mc, nullptr, target, from, i32(p[0]), i32(p[1]), i32(p[2]),
                                           i32(p[3]), i32(p[4]), i32(p[5]), i32(p[6]), i32(p[7]), u32(p[8]));
            } else if (c.op == "compare") {
                // Here the result field says whether a difference bitmap is returned, and the
                // expected pixels are that bitmap's, not the target's; hence the continue past the
                // common checks.
                auto r = bitmap::compare(mc, nullptr, source, target);
                EXPECT_EQ(r.has_value(), c.result != 0);
                if (r) {
                    EXPECT_EQ(hex(r->read()->pixels), hex(c.expected));
                }
                continue;
            } else {
                // An operation added to the fixture but not to this chain fails the test instead
                // of passing unnoticed.
                ADD_FAILURE() << "unknown case " << c.op;
                continue;
            }
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(hex(target.read()->pixels), hex(c.expected));
        }
    });
}

}  // namespace
}  // namespace vindle
