// The inner glow, inner shadow and inner bevel against an own numpy model
// (inner_filters_model.py) that blurs the shape's alpha on an unbounded plane:
// what the blur spreads past the shape's bounding box, later passes and the
// offset bring back inside, so the CPU filters must blur past the box too.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "render/software/filters/steps.hpp"
#include "render/software/tests/reference.hpp"

namespace vindle::render_software::filters {
namespace {

namespace fs = std::filesystem;
using ref::Image;
using ref::Rgba;

std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

bool have_numpy() {
    static const bool have = std::system((python() + " -c 'import numpy' >/dev/null 2>&1").c_str()) == 0;
    return have;
}

// A shape well inside its bitmap: an opaque square and a half-transparent bar
// reaching out of it, so the content box is not the square's.
Image shape() {
    Image img = ref::blank(96, 80);
    ref::fill_rect(img, 30, 24, 62, 56, Rgba{200, 60, 20, 255});
    ref::fill_rect(img, 56, 36, 70, 44, Rgba{0, 64, 100, 128});
    return img;
}

// Runs the model on `src` with the arguments after IN OUT W H; its output image.
Image model(const Image& src, const std::string& kind, const std::string& args) {
    const fs::path dir = fs::temp_directory_path() / ("vindle-inner-model-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path in = dir / "in.raw", out = dir / "out.raw";
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(src.px.data()), static_cast<std::streamsize>(src.px.size()));
    }
    const std::string cmd = python() +
                            " " VINDLE_SOURCE_DIR "/render/software/tests/inner_filters_model.py " + kind +
                            " " + in.string() + " " + out.string() + " " + std::to_string(src.w) + " " +
                            std::to_string(src.h) + " " + args;
    Image result = src;
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "model failed: " << cmd;
        return result;
    }
    std::ifstream f(out, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes.size(), src.px.size());
    if (bytes.size() == src.px.size()) result.px = std::move(bytes);
    fs::remove_all(dir);
    return result;
}

int max_difference(const Image& a, const Image& b) {
    int most = 0;
    for (size_t i = 0; i < a.px.size(); ++i) most = std::max(most, std::abs(int{a.px[i]} - int{b.px[i]}));
    return most;
}

std::string num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

TEST(InnerFilters, GlowAndShadowBlurPastTheShapesBox) {
    if (!have_numpy()) GTEST_SKIP() << "python3 with numpy missing";
    struct Case {
        float blur;
        unsigned passes;
        int16_t strength;
        Rgba color;
        uint8_t flags;  // inner, knockout, composite
        int dx, dy;
    } cases[] = {
        {6.0f, 3, 512, {0, 255, 0, 255}, 0x80 | 0x20, 0, 0},    // inner glow over the object
        {5.0f, 2, 256, {255, 0, 255, 200}, 0x80 | 0x40, 0, 0},  // knocked out
        {8.0f, 1, 384, {0, 0, 0, 255}, 0x80 | 0x20, 4, 3},      // inner shadow, one pass
        {4.0f, 3, 256, {0, 0, 0, 180}, 0x80, -3, 5},            // inner shadow, the effect alone
    };
    for (const Case& c : cases) {
        ASSERT_EQ(reduction(c.blur, c.passes).factor, 1u);  // the model blurs at full resolution
        const auto g =
            ref::glow_rec(c.color, c.blur, c.blur, c.strength, static_cast<uint8_t>(c.flags | c.passes));
        const Image src = shape();
        const Image want = model(src, "glow",
                                 std::to_string(c.passes) + " " + num(c.blur) + " " + num(c.blur) + " " +
                                     num(c.strength / 256.0) + " " + std::to_string(c.color.r) + " " +
                                     std::to_string(c.color.g) + " " + std::to_string(c.color.b) + " " +
                                     std::to_string(c.color.a) + " " + std::to_string(c.flags) + " " +
                                     std::to_string(c.dx) + " " + std::to_string(c.dy));
        for (SimdLevel l : ref::levels()) {
            Image img = src;
            glow(l, img.target(), g, static_cast<float>(c.dx), static_cast<float>(c.dy));
            EXPECT_LE(max_difference(img, want), 1)
                << ref::name(l) << " flags " << int(g.flags.bits) << " shift " << c.dx << "," << c.dy;
        }
    }
}

TEST(InnerFilters, BevelBlursPastTheShapesBox) {
    if (!have_numpy()) GTEST_SKIP() << "python3 with numpy missing";
    struct Case {
        float blur;
        unsigned passes;
        double angle, distance;
        uint8_t flags;  // inner, knockout
    } cases[] = {
        {5.0f, 2, M_PI / 4, 4.0, 0x80},
        {7.0f, 3, 2.5, 3.0, 0x80 | 0x40},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(reduction(c.blur, c.passes).factor, 1u);
        const Rgba shadow{0, 0, 40, 220}, highlight{255, 250, 200, 255};
        const auto b = ref::bevel_rec(shadow, highlight, c.blur, c.blur, c.angle, c.distance, 384,
                                      static_cast<uint8_t>(c.flags | c.passes));
        const Offset o = offset_of(b.angle.get(), b.distance.get());
        const Image src = shape();
        std::string args = std::to_string(c.passes) + " " + num(c.blur) + " " + num(c.blur) + " " + num(1.5);
        for (const Rgba& col : {highlight, shadow})
            for (uint8_t v : {col.r, col.g, col.b, col.a}) args += " " + std::to_string(v);
        args += " " + std::to_string(c.flags) + " " + std::to_string(static_cast<int>(o.dx)) + " " +
                std::to_string(static_cast<int>(o.dy));
        const Image want = model(src, "bevel", args);
        for (SimdLevel l : ref::levels()) {
            Image img = src;
            bevel(l, img.target(), b);
            EXPECT_LE(max_difference(img, want), 1) << ref::name(l) << " flags " << int(b.flags.bits);
        }
    }
}

}  // namespace
}  // namespace vindle::render_software::filters
