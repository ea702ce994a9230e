/*
 * Checks when shader arguments are equal and what copying them shares. Values compare by index,
 * type and content, bitmaps and textures by which object they refer to, and float images never
 * compare equal. Two helpers build the arguments so that a pair of cases differs in just one
 * respect, and two stub classes supply distinct objects for the identity checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/pixel_bender.hpp"

namespace vindle::render {
namespace {

// Has no state, so two instances can be told apart by identity alone.
class ArgsTestBitmap final : public BitmapHandleImpl {
public:
    std::string debug_text() const override { return "ArgsTestBitmap"; }
    bool is_lost() const override { return false; }
    bool needs_remaking() const override { return false; }
};

class ArgsTestTexture final : public RawTexture {
public:
    std::string debug_text() const override { return "ArgsTestTexture"; }
};

// Leaves the string member empty; string arguments are spelled out where they are needed.
PixelBenderShaderArgument value(uint8_t index, PixelBenderTypeOpcode t, std::vector<float> f,
                                std::vector<int16_t> i = {}) {
    return PixelBenderValueInput{index, PixelBenderType{t, std::move(f), std::move(i), {}}};
}

// The two leading numbers are fixed, so images made here can differ only in name and texture.
PixelBenderShaderArgument image(std::optional<ImageInputTexture> texture, std::string name = "src") {
    return PixelBenderImageInput{0, 4, std::move(name), std::move(texture)};
}

TEST(PixelBenderArgs, ValueEquality) {
    using T = PixelBenderTypeOpcode;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        PixelBenderShaderArgument a, b;
        bool equal;
    };
    // Content follows float rules: NaN differs from itself and -0.0 equals 0.0. The index counts,
    // and so does the type: an int and a bool both holding 1 are different. A value never equals
    // an image, even at the same index.
    const Case cases[] = {
        {value(0, T::TFloat, {nan}), value(0, T::TFloat, {nan}), false},
        {value(0, T::TFloat, {0.0f}), value(0, T::TFloat, {-0.0f}), true},
        {value(0, T::TFloat2, {1, 2}), value(0, T::TFloat2, {1, 2}), true},
        {value(0, T::TFloat2, {1, 2}), value(1, T::TFloat2, {1, 2}), false},
        {value(0, T::TInt, {}, {1}), value(0, T::TBool, {}, {1}), false},
        {value(0, T::TInt2, {}, {5, -3}), value(0, T::TInt2, {}, {5, -3}), true},
        {value(0, T::TInt2, {}, {5, -3}), value(0, T::TInt2, {}, {5, 3}), false},
        {value(0, T::TFloat, {0}), image(std::nullopt), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal);
    PixelBenderShaderArgument s1 = PixelBenderValueInput{2, {T::TString, {}, {}, "abc"}};
    PixelBenderShaderArgument s2 = PixelBenderValueInput{2, {T::TString, {}, {}, "abc"}};
    PixelBenderShaderArgument s3 = PixelBenderValueInput{2, {T::TString, {}, {}, "abd"}};
    EXPECT_EQ(s1, s2);
    EXPECT_NE(s1, s3);
}

TEST(PixelBenderArgs, ImageEquality) {
    const auto bitmap = BitmapHandle::make<ArgsTestBitmap>();
    const auto other_bitmap = BitmapHandle::make<ArgsTestBitmap>();
    // The cases keep references to these two, so they have to outlive the table.
    ArgsTestTexture tex, other_tex;
    const ImageInputFloats floats{1, 1, {FloatPixelKind::Rgba, {0.25f, 0.5f, 0.75f, 1.0f}}};
    struct Case {
        PixelBenderShaderArgument a, b;
        bool equal;
    };
    // Two images without a texture are equal, but one without never equals one with. The name
    // counts even when the bitmap is the same, and a bitmap never equals a texture.
    const Case cases[] = {
        {image(std::nullopt), image(std::nullopt), true},
        {image(std::nullopt), image(bitmap), false},
        {image(bitmap), image(bitmap), true},
        {image(bitmap), image(other_bitmap), false},
        {image(bitmap), image(bitmap, "src2"), false},
        {image(TextureRef{&tex}), image(TextureRef{&tex}), true},
        {image(TextureRef{&tex}), image(TextureRef{&other_tex}), false},
        {image(floats), image(floats), false},
        {image(bitmap), image(TextureRef{&tex}), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << i;
    // A float input never equals itself, so a list holding one never does either.
    const std::vector<PixelBenderShaderArgument> list = {value(0, PixelBenderTypeOpcode::TFloat, {1}),
                                                         image(floats)};
    EXPECT_NE(list, list);
    const std::vector<PixelBenderShaderArgument> plain = {value(0, PixelBenderTypeOpcode::TFloat, {1}),
                                                          image(bitmap)};
    EXPECT_EQ(plain, plain);
    // A list that is only a prefix of the other differs by its length.
    EXPECT_NE(plain, std::vector<PixelBenderShaderArgument>(plain.begin(), plain.begin() + 1));
}

TEST(PixelBenderArgs, CopiesShareBitmapsAndDuplicateSamples) {
    auto bitmap = BitmapHandle::make<ArgsTestBitmap>();
    const void* identity = bitmap.identity();
    std::optional<PixelBenderShaderArgument> a = image(bitmap);
    PixelBenderShaderArgument copy = *a;
    // The three owners are the local handle, the one in a and the one in copy; the bitmap itself
    // is not duplicated. Resetting a leaves two.
    EXPECT_EQ(bitmap.use_count(), 3);
    a.reset();
    EXPECT_EQ(bitmap.use_count(), 2);
    const auto& kept = std::get<BitmapHandle>(*std::get<PixelBenderImageInput>(copy).texture);
    EXPECT_EQ(kept.identity(), identity);

    PixelBenderShaderArgument f = image(ImageInputFloats{2, 1, {FloatPixelKind::Rg, {1, 2, 3, 4}}});
    // Float samples are held by value, so writing 9 through g has to leave the 1 in f alone.
    PixelBenderShaderArgument g = f;
    auto& gf = std::get<ImageInputFloats>(*std::get<PixelBenderImageInput>(g).texture);
    gf.data.values[0] = 9;
    EXPECT_EQ(std::get<ImageInputFloats>(*std::get<PixelBenderImageInput>(f).texture).data.values[0], 1);
    // Rg stores two floats per pixel, so four values are two pixels, matching the 2 by 1 size.
    EXPECT_EQ(gf.data.pixel_count(), 2u);
}

}  // namespace
}  // namespace vindle::render
