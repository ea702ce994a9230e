// The GPU renderer drawing command lists on lavapipe, read back and compared
// with the software renderer drawing the same lists; its switches, transforms,
// mask steps, bitmap entry checks and lost-frame paths.

#include <gtest/gtest.h>

#include <sstream>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/pipelines/pipelines.hpp"
#include "render/gpu/tests/device_fixture.hpp"
#include "render/gpu/tests/log_capture.hpp"
#include "render/software/tests/backend_support.hpp"

namespace vindle::render::gpu {
namespace {

namespace st = vindle::render_software::test;
using vindle::render_software::BackendOptions;
using vindle::render_software::SoftwareRenderBackend;

// ---- switches and small rules

class GpuDeviceTestAlias : public testing::GpuDeviceTest {};

// Surrounding spaces are ignored, as " off " shows, but letter case counts: "off" gives false
// while "Off" gives nullopt. Unset, empty and unknown words all give nullopt, so a caller can tell
// "not given" from an explicit false.
TEST(GpuSwitches, FlagParsing) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<bool> want;
    };
    // The element type is spelled out because a range-for can't deduce a type from nested braces
    // alone.
    for (const Case& c : std::initializer_list<Case>{{std::nullopt, std::nullopt},
                                                     {"1", true},
                                                     {"on", true},
                                                     {"true", true},
                                                     {" off ", false},
                                                     {"0", false},
                                                     {"false", false},
                                                     {"Off", std::nullopt},
                                                     {"no", std::nullopt},
                                                     {"", std::nullopt},
                                                     {"TRUE", std::nullopt}})
        EXPECT_EQ(parse_env_flag(c.text), c.want) << (c.text ? *c.text : "unset");
}

// 8 is the answer for unset and for whatever doesn't parse. A leading plus and surrounding spaces
// are accepted, a minus or trailing letters are not. The largest 64-bit value,
// 18446744073709551615, still parses, while a longer number overflows and falls back to 8 rather
// than wrapping.
TEST(GpuSwitches, MaxRedrawRects) {
    struct Case {
        std::optional<std::string_view> text;
        uint64_t want;
    };
    for (const Case& c : std::initializer_list<Case>{{std::nullopt, 8},
                                                     {"+12", 12},
                                                     {" 3 ", 3},
                                                     {"0", 0},
                                                     {"-3", 8},
                                                     {"+", 8},
                                                     {"12px", 8},
                                                     {"", 8},
                                                     {"99999999999999999999999", 8},
                                                     {"18446744073709551615", 18446744073709551615ull}})
        EXPECT_EQ(parse_max_redraw_rects(c.text), c.want) << (c.text ? *c.text : "unset");
}

// Auto snaps when the scale is almost 1: 1.0005 and 0.9995 count as unscaled, 1.002 doesn't.
// Snapping then does two things: it sets the scale to exactly 1 and rounds the translation to
// whole pixels of 20 twips, so 215 twips (10.75 px) becomes 11 px, or 220.
TEST(GpuTransforms, AutoSnapping) {
    struct Case {
        float a;
        bool snapped;
    };
    for (const Case& c : {Case{1.0005f, true}, Case{0.9995f, true}, Case{1.002f, false}}) {
        Matrix m{c.a, 0.0f, 0.0f, 1.0f, Twips(215), Twips(-31)};
        Matrix s = snap_matrix(m, PixelSnapping::Auto);
        if (c.snapped) {
            EXPECT_EQ(s.a, 1.0f);
            EXPECT_EQ(s.tx, Twips(220));
            EXPECT_EQ(s.ty, Twips(-40));  // -1.55 px rounds away from zero to -2
        } else {
            // A scale outside the tolerance leaves the whole matrix as it came, so the translation
            // keeps its 10.75 px.
            EXPECT_EQ(s.a, c.a);
            EXPECT_EQ(s.tx, Twips(215));
        }
    }
    // The scale here is exactly 1, so the 0.1 of skew alone keeps Auto from snapping. Always
    // ignores the skew and rounds 215 to 220; Never leaves even a plain translation alone.
    Matrix rotated{1.0f, 0.1f, 0.0f, 1.0f, Twips(215), Twips(0)};
    EXPECT_EQ(snap_matrix(rotated, PixelSnapping::Auto).tx, Twips(215));
    EXPECT_EQ(snap_matrix(rotated, PixelSnapping::Always).tx, Twips(220));
    EXPECT_EQ(snap_matrix(rotated, PixelSnapping::Never).tx, Twips(215));
}

// Checks where each value lands in the arrays the shaders read: scale and skew at 0, 1, 4 and 5,
// the translation at 12 and 13, the depth at 14. Moving any of them would misplace what is drawn.
TEST(GpuTransforms, ColoursAndMatrix) {
    Matrix m{2.0f, 0.5f, -0.5f, 3.0f, Twips(200), Twips(40)};
    swf::ColorTransform ct;
    ct.r_multiply = swf::Fixed8(128);
    ct.a_add = 255;
    // The last argument is an offset in pixels that is taken off the translation: 200 twips are 10
    // px, less 4 gives 6; 40 twips are 2 px, less 1 gives 1.
    Transforms t = make_transforms(m, 1.5f, ct, {4, 1});
    EXPECT_EQ(t.world_matrix[0], 2.0f);
    EXPECT_EQ(t.world_matrix[1], 0.5f);
    EXPECT_EQ(t.world_matrix[4], -0.5f);
    EXPECT_EQ(t.world_matrix[5], 3.0f);
    EXPECT_EQ(t.world_matrix[12], 6.0f);
    EXPECT_EQ(t.world_matrix[13], 1.0f);
    EXPECT_EQ(t.world_matrix[14], 1.5f);
    // Multipliers are 8.8 fixed point, so 128 means 128/256 = 0.5. Additions are on the 0 to 255
    // scale, so 255 becomes 1.0.
    EXPECT_EQ(t.mult_color[0], 0.5f);
    EXPECT_EQ(t.add_color[3], 1.0f);
    // A plain colour is carried as multipliers with nothing added. 128 of 255 comes out as exactly
    // 0.5, not 0.50196, because it is cut to 8.8 fixed point on the way: 128 * 256 / 255 = 128.5,
    // kept as 128/256.
    Transforms c = make_transforms(m, Color{255, 128, 0, 255});
    EXPECT_EQ(c.mult_color[0], 1.0f);
    EXPECT_EQ(c.mult_color[1], 0.5f);
    EXPECT_EQ(c.mult_color[2], 0.0f);
    EXPECT_EQ(c.add_color[0], 0.0f);
}

// Rows are padded up to a multiple of 256 bytes: 100 pixels need 400 bytes and take 512, 64 pixels
// need 256 and take just that, 1 pixel needs 4 and takes 256. Buffers of up to 4 MiB are kept for
// reuse: 4096 * 1024 still is, and one more row is not.
TEST(GpuReadback, RowPitchesAndReuse) {
    struct Case {
        uint32_t w, h, pitch;
        bool kept;
    };
    for (const Case& c : {Case{100, 1, 512, true}, Case{64, 1, 256, true}, Case{1, 1, 256, true},
                          Case{1024, 1024, 4096, true}, Case{1024, 1025, 4096, false}}) {
        auto d = BufferDimensions::of(c.w, c.h);
        EXPECT_EQ(d.unpadded_bytes_per_row, uint64_t(c.w) * 4);
        EXPECT_EQ(d.padded_bytes_per_row, c.pitch) << c.w;
        EXPECT_EQ(kept_for_reuse(d), c.kept) << c.w << "x" << c.h;
    }
}

// The count handed in is the number of masks before the step. Pushing raises it but draws the mask
// against the old count, so a second mask goes from 1 to 2 with reference 1. Activating and
// deactivating keep the count and use it as the reference. Popping lowers it and goes back to the
// outer mask's content, or to no mask at 0.
TEST(GpuMasks, StencilSteps) {
    using K = DrawCommand::Kind;
    struct Case {
        K kind;
        uint32_t count;
        MaskStep want;
    };
    for (const Case& c : {Case{K::PushMask, 0, {1, MaskState::DrawMaskStencil, 0}},
                          Case{K::PushMask, 1, {2, MaskState::DrawMaskStencil, 1}},
                          Case{K::ActivateMask, 1, {1, MaskState::DrawMaskedContent, 1}},
                          Case{K::ActivateMask, 2, {2, MaskState::DrawMaskedContent, 2}},
                          Case{K::DeactivateMask, 2, {2, MaskState::ClearMaskStencil, 2}},
                          Case{K::PopMask, 1, {0, MaskState::NoMask, 0}},
                          Case{K::PopMask, 2, {1, MaskState::DrawMaskedContent, 1}}}) {
        auto s = mask_step(c.kind, c.count);
        EXPECT_EQ(s.count, c.want.count);
        EXPECT_EQ(s.state, c.want.state);
        EXPECT_EQ(s.reference, c.want.reference);
    }
}

// Peak signal-to-noise ratio of two RGBA buffers, in dB (infinity when equal).
double render_backend_psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Buffers that can't be compared score 0 dB, so a missing or wrongly sized picture fails each
    // lower bound below instead of reading past the shorter buffer.
    if (a.size() != b.size() || a.empty()) return 0.0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // The subtraction is done in double, since the difference of two bytes may be negative.
        double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    // Equal buffers have no error to divide by, and infinity passes whatever lower bound a test
    // sets.
    if (sum == 0) return INFINITY;
    double mse = sum / double(a.size());
    // Every byte off by one gives a mean squared error of 1 and 48.1 dB. The bounds used below
    // translate to a root mean square error of about 2.6 levels at 40 dB, 4.5 at 35 dB and 5.7 at
    // 33 dB.
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// ---- bitmaps larger than the device takes

TEST(GpuClamp, FittedSizes) {
    // The longer side is brought to the limit and the other follows in proportion, cut down to a
    // whole number: 100 * 16384 / 20000 = 81.92 gives 81. A size within the limit is returned as
    // it is. A very thin picture may reach zero: 1 * 100 / 1000 is 0 here, so a caller that makes
    // a texture has to expect that.
    struct Case {
        uint32_t limit, w, h, want_w, want_h;
    };
    for (const Case& c : {Case{16384, 20000, 100, 16384, 81}, Case{16384, 100, 20000, 81, 16384},
                          Case{16384, 16384, 16384, 16384, 16384}, Case{100, 300, 300, 100, 100},
                          Case{100, 150, 120, 100, 80}, Case{100, 1, 1000, 0, 100}})
        EXPECT_EQ(clamped_size(c.limit, c.w, c.h), std::pair(c.want_w, c.want_h)) << c.w << "x" << c.h;
}

// clamp_bitmap returns whether it had to scale. At exactly the limit it returns false and must
// leave size and bytes untouched, since resampling at equal size would be wasted work on each
// registration.
TEST(GpuClamp, AtTheLimitIsLeftAlone) {
    std::vector<uint8_t> px(8 * 4 * 4, 7);
    Bitmap b(8, 4, BitmapFormat::Rgba, px);
    EXPECT_FALSE(clamp_bitmap(8, b));
    EXPECT_EQ(b.width(), 8u);
    EXPECT_TRUE(std::equal(px.begin(), px.end(), b.data().begin()));
}

// Reads a binary PPM of 8 bits a channel, three bytes a pixel. The size goes out through w and h,
// and a wrong header or a short file gives an empty vector, which the PSNR above turns into 0.
std::vector<uint8_t> read_ppm(const std::string& path, uint32_t& w, uint32_t& h) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    f >> magic >> w >> h >> maxval;
    // One whitespace byte separates the header from the pixels. Left unread, it would shift every
    // channel by one byte.
    f.get();
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    // Checked after the read, so that the stream state covers a truncated file as well as a bad
    // header.
    if (magic != "P6" || maxval != 255 || !f) return {};
    return rgb;
}

// 20000 x 100 scaled to 16384 x 81, against ImageMagick's Catmull-Rom resize.
TEST(GpuClamp, MatchesImageMagickCatrom) {
    // The shell's test tells whether the reference tool is there. Machines without it skip this
    // comparison rather than fail it.
    if (std::system("test -x /usr/bin/convert") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    const uint32_t W = 20000, H = 100;
    std::vector<uint8_t> rgba(size_t(W) * H * 4);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            uint8_t* p = &rgba[(size_t(y) * W + x) * 4];
            // Red is a slow ramp, green a fine wave and blue a board of hard edges 50 by 10
            // pixels. Together they try the filter on smooth areas as well as on steps, where
            // Catmull-Rom overshoots and has to be clamped.
            p[0] = uint8_t(x * 255 / W);
            p[1] = uint8_t(128 + 127 * std::sin(x / 37.0) * std::cos(y / 9.0));
            p[2] = ((x / 50 + y / 10) % 2) ? 200 : 20;
            p[3] = 255;
        }
    const std::string dir = ::testing::TempDir();
    // The input and output names are passed to the shell unquoted, so the temporary directory must
    // have no spaces in its path.
    const std::string in = dir + "/clamp-in.ppm", out = dir + "/clamp-out.ppm";
    {
        // The inner scope closes the stream, and so writes its buffer out, before the external
        // program opens the file.
        std::ofstream f(in, std::ios::binary);
        f << "P6\n" << W << " " << H << "\n255\n";
        // The step is four bytes and the write is three, which leaves out the alpha that a P6 file
        // has no place for.
        for (size_t i = 0; i < rgba.size(); i += 4) f.write(reinterpret_cast<const char*>(&rgba[i]), 3);
    }
    {
        // The system policy caps pictures at 16384 pixels a side; this one allows the input.
        std::ofstream policy(dir + "/policy.xml");
        // The file takes effect through MAGICK_CONFIGURE_PATH, which the command below sets to
        // this directory for that one process.
        policy << "<policymap><policy domain=\"resource\" name=\"width\" value=\"64KP\"/>"
                  "<policy domain=\"resource\" name=\"height\" value=\"64KP\"/></policymap>\n";
    }
    // The exclamation mark makes the tool ignore the aspect ratio and produce exactly 16384 x 81,
    // the size that clamp_bitmap arrives at by cutting 81.92 down. Without it the two pictures
    // could differ in size and not be comparable.
    ASSERT_EQ(std::system(("MAGICK_CONFIGURE_PATH=" + dir + " /usr/bin/convert " + in +
                           " -filter Catrom -resize 16384x81! " + out)
                              .c_str()),
              0);
    uint32_t rw = 0, rh = 0;
    auto reference = read_ppm(out, rw, rh);
    ASSERT_EQ(rw, 16384u);
    ASSERT_EQ(rh, 81u);
    // The pixels are moved, not copied: 20000 * 100 * 4 is 8 MB, and the input file has already
    // been written from them.
    Bitmap b(W, H, BitmapFormat::Rgba, std::move(rgba));
    ASSERT_TRUE(clamp_bitmap(16384, b));
    ASSERT_EQ(b.width(), 16384u);
    ASSERT_EQ(b.height(), 81u);
    std::vector<uint8_t> ours;
    // Alpha is dropped from our result too, so that both buffers have three bytes a pixel. With
    // different lengths the PSNR would be 0 whatever the pixels are.
    for (size_t i = 0; i < b.data().size(); i += 4)
        ours.insert(ours.end(), b.data().begin() + i, b.data().begin() + i + 3);
    const double p = render_backend_psnr(ours, reference);
    EXPECT_GE(p, 40.0);
    std::remove(in.c_str());
    std::remove(out.c_str());
}

// A bitmap past the device's limit is stored scaled down, yet its handle reports the size it was
// given. Drawing code works in the reported size, so a handle that told the texture's size would
// make the picture shrink on the stage.
TEST_F(GpuDeviceTestAlias, OversizedBitmapKeepsItsSizeOnTheHandle) {
    auto gpu = std::make_unique<GpuRenderBackend<PictureTarget>>(d, PictureTarget(d->device, 8, 8),
                                                                 ViewportDimensions{8, 8, 1.0});
    // The limit is asked of the device, so the test holds on adapters with different limits. Ten
    // texels more are enough to force scaling, and two rows keep the bitmap small: (limit + 10) *
    // 2 * 4 bytes.
    const uint32_t limit = d->limits.max_texture_dimension_2d;
    auto h = gpu->register_bitmap(
        Bitmap(limit + 10, 2, BitmapFormat::Rgba, std::vector<uint8_t>(size_t(limit + 10) * 8, 255)));
    ASSERT_TRUE(h.has_value());
    auto& t = static_cast<Texture&>(h->impl());
    EXPECT_EQ(t.width, limit + 10);
    EXPECT_EQ(t.texture.size().width, limit);
    // Two rows scaled by limit / (limit + 10) are a little under 2 and are cut down to 1.
    EXPECT_EQ(t.texture.size().height, 1u);
    EXPECT_FALSE(t.has_own_size());
}

// Blank textures are refused past the device's limit rather than scaled down;
// registered bitmaps are scaled. A device of 256 texels a side keeps this small.
TEST_F(GpuDeviceTestAlias, BlankTexturesPastTheLimitAreRefused) {
    // A second device is opened because the limit is fixed when a device is requested; the
    // fixture's own device keeps its larger one.
    auto adapter = instance.request_adapter(vgpu::PowerPreference::None);
    ASSERT_TRUE(adapter);
    vgpu::DeviceDescriptor desc;
    desc.required_limits.max_texture_dimension_2d = 256;
    auto opened = adapter->request_device(desc);
    ASSERT_TRUE(opened);
    auto small = Descriptors::create(instance, *adapter, opened->first, opened->second);
    {
        // This scope ends the backend and the texture handles made from it before the last
        // submission below, while the descriptors still hold the device.
        GpuRenderBackend<PictureTarget> gpu(small, PictureTarget(small->device, 8, 8),
                                            ViewportDimensions{8, 8, 1.0});
        // One texel too many on either side alone is enough for a refusal, and the kind is
        // TooLarge, not OutOfMemory, so a caller can tell that trying again won't help.
        for (auto [w, h] : {std::pair<uint32_t, uint32_t>{257, 1}, {1, 257}, {300, 300}}) {
            auto refused = gpu.create_empty_texture(w, h);
            ASSERT_FALSE(refused) << w << "x" << h;
            EXPECT_EQ(refused.error().kind, ErrorKind::TooLarge);
            EXPECT_EQ(to_string(refused.error()),
                      "Bitmap texture is larger than the rendering device supports");
        }
        // Exactly the limit is still allowed, which guards against an off-by-one in the check.
        auto at_limit = gpu.create_empty_texture(256, 256);
        ASSERT_TRUE(at_limit);
        EXPECT_EQ(static_cast<Texture&>(at_limit->impl()).texture.size(), (vgpu::Extent3d{256, 256, 1}));
        auto scaled =
            gpu.register_bitmap(Bitmap(300, 100, BitmapFormat::Rgba, std::vector<uint8_t>(300 * 100 * 4, 9)));
        ASSERT_TRUE(scaled);
        const auto& t = static_cast<Texture&>(scaled->impl());
        // 100 * 256 / 300 = 85.33, cut to 85. The handle goes on reporting 300 x 100, as the next
        // check shows.
        EXPECT_EQ(t.texture.size(), (vgpu::Extent3d{256, 85, 1}));
        EXPECT_EQ(std::pair(t.width, t.height), (std::pair<uint32_t, uint32_t>{300, 100}));
    }
    small->queue.submit(small->device.create_command_encoder().finish());
    small->device.poll(true);
}

// Texture making, the first write and updates run out of memory: the kept
// memory is released and the call made once more; twice gives OutOfMemory.
TEST_F(GpuDeviceTestAlias, BitmapCallsRetryOnceAfterRunningOutOfMemory) {
    auto gpu = std::make_unique<GpuRenderBackend<PictureTarget>>(d, PictureTarget(d->device, 8, 8),
                                                                 ViewportDimensions{8, 8, 1.0});
    auto& core = gpu->core();
    // Test pixels that differ from place to place. i * 13 repeats every 256 bytes, and i / 4099
    // shifts that pattern slowly, so rows copied to the wrong place don't happen to match.
    auto picture = [](uint32_t w, uint32_t h) {
        std::vector<uint8_t> px(size_t(w) * h * 4);
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 13 + i / 4099);
        return px;
    };
    // Makes a blank texture and drops it at once, which puts it among the spares. It serves as a
    // marker: if the count of 4 x 4 spares is 0 afterwards, the kept memory was released.
    auto keep_a_spare = [&] {
        (void)*gpu->create_empty_texture(4, 4);
        ASSERT_EQ(core.spare_textures.count(4, 4), 1u);
    };
    // Bitmaps above the staging chunks made so far, so that each write needs memory
    // of its own: memory request 1 is the texture, 2 the write's staging.
    const struct {
        // The request numbered at is the first to fail, and count is how many fail in a row from
        // there. One failure is made good by the second attempt, two use up both attempts. The
        // sides differ so that no case can lean on memory made for an earlier one.
        const char* what;
        uint64_t at, count;
        uint32_t side;
        bool made;
    } registrations[] = {
        {"texture twice", 1, 2, 800, false},
        {"write twice", 2, 2, 820, false},
        {"texture once", 1, 1, 840, true},
        {"write once", 2, 1, 860, true},
    };
    for (const auto& c : registrations) {
        keep_a_spare();
        // Cleared for each round, so the check below proves that this round ran out and not the
        // one before.
        d->shared->oom_since_frame.store(false);
        const auto px = picture(c.side, 600);
        // Injection is set just before the call, after the spare and the pixels are made, so that
        // request 1 is the call's own first one. Setting it back to 0 right after keeps the
        // read-back further down from failing.
        d->device.inject_out_of_memory_at(c.at, c.count);
        auto made = gpu->register_bitmap(Bitmap(c.side, 600, BitmapFormat::Rgba, px));
        d->device.inject_out_of_memory_at(0);
        EXPECT_TRUE(d->shared->oom_since_frame.load()) << c.what;
        EXPECT_EQ(core.spare_textures.count(4, 4), 0u) << c.what;  // released before the second attempt
        ASSERT_EQ(made.has_value(), c.made) << c.what;
        if (!made) {
            EXPECT_EQ(made.error().kind, ErrorKind::OutOfMemory) << c.what;
            EXPECT_EQ(to_string(made.error()), "Out of GPU memory for the bitmap") << c.what;
            // With no handle there is nothing to read back. The messages are compared in full
            // because they are what the caller gets to see.
            continue;
        }
        // Success alone isn't enough: the second attempt has to have written the whole picture, so
        // every byte is read from the texture.
        const auto& t = static_cast<Texture&>(made->impl());
        EXPECT_TRUE(vgpu::testing::read_texture(d->device, d->queue, t.texture, c.side, 600) == px) << c.what;
    }
    // Updates: the write alone is guarded, with the hook before each attempt.
    auto blank = *gpu->create_empty_texture(900, 600);
    uint32_t writes = 0;
    // The hook runs before each write, which makes it a counter of attempts. It holds a reference
    // to writes, which is set to 0 again for each round.
    core.texture_hook = [&] { writes++; };
    const auto px = picture(900, 600);
    // With 2 both attempts fail and the update reports an error; with 1 the second attempt goes
    // through. The texture exists already, so request 1 is the write itself here. The successful
    // round comes last, and its picture is what the read at the end finds.
    for (uint64_t count : {2, 1}) {
        keep_a_spare();
        writes = 0;
        // Both counts are noted before the update. They must rise by one for the call as a whole,
        // not once per attempt, although the write is tried twice.
        const uint64_t version = static_cast<Texture&>(blank.impl()).version.load();
        const uint64_t changes = core.texture_changes;
        d->device.inject_out_of_memory_at(1, count);
        auto updated =
            gpu->update_texture(blank, Bitmap(900, 600, BitmapFormat::Rgba, px), PixelRegion{0, 0, 900, 600});
        d->device.inject_out_of_memory_at(0);
        EXPECT_EQ(writes, 2u) << count;
        EXPECT_EQ(core.spare_textures.count(4, 4), 0u) << count;
        // The counts are raised even when the write fails.
        EXPECT_EQ(static_cast<Texture&>(blank.impl()).version.load(), version + 1) << count;
        EXPECT_EQ(core.texture_changes, changes + 1) << count;
        EXPECT_EQ(updated.has_value(), count == 1) << count;
    }
    EXPECT_TRUE(vgpu::testing::read_texture(d->device, d->queue, static_cast<Texture&>(blank.impl()).texture,
                                            900, 600) == px);
}

// A target made anew at each size, as the window's movie texture is.
class RemadeTarget {
public:
    // The texture is made in resize, so the constructor goes through it and a new target is ready
    // to be drawn to.
    RemadeTarget(vgpu::Device device, uint32_t w, uint32_t h) : device_(std::move(device)) { resize(w, h); }
    vgpu::TextureFormat format() const { return vgpu::TextureFormat::Rgba8Unorm; }
    std::pair<uint32_t, uint32_t> size() const { return {width_, height_}; }
    // The same texture is handed out for every frame until the next resize; there is no queue of
    // images to wait for, and so this gives a frame each time.
    std::optional<TargetFrame> get_next_texture() {
        return TargetFrame{texture_, texture_.create_view(), width_, height_, format()};
    }
    vgpu::SubmissionIndex submit(vgpu::Device&, vgpu::Queue& queue,
                                 std::span<const vgpu::CommandBuffer> buffers, TargetFrame) {
        return queue.submit(buffers);
    }
    // The old texture is replaced rather than reused, so each change of size asks the device for
    // memory. The size is stored first, which means size() tells the wanted size even when making
    // the texture runs out.
    void resize(uint32_t w, uint32_t h) {
        width_ = w;
        height_ = h;
        texture_ = device_.create_texture({.size = {w, h, 1},
                                           .format = format(),
                                           .usage = vgpu::TEXTURE_COPY_SRC | vgpu::TEXTURE_COPY_DST |
                                                    vgpu::TEXTURE_BINDING | vgpu::TEXTURE_RENDER_ATTACHMENT});
    }

private:
    vgpu::Device device_;
    vgpu::Texture texture_;
    uint32_t width_ = 0, height_ = 0;
};

// Running out of memory while the target is resized is caught: the target is
// left unfitted and the next frame fits it again.
TEST_F(GpuDeviceTestAlias, TargetFittingThatRunsOutOfMemoryIsTriedAgain) {
    GpuRenderBackend<RemadeTarget> gpu(d, RemadeTarget(d->device, 64, 48), ViewportDimensions{64, 48, 1.0});
    EXPECT_TRUE(gpu.core().target_fitted);
    // The flag is cleared before the failure is injected, so that finding it set afterwards points
    // to the resize.
    d->shared->oom_since_check.store(false);
    // The first memory request from here on fails, and that falls into the fitting done by the
    // call on the next line.
    d->device.inject_out_of_memory_at(1);
    gpu.set_viewport_dimensions({80, 60, 1.0});
    EXPECT_FALSE(gpu.core().target_fitted);
    EXPECT_TRUE(d->shared->oom_since_check.load());
    EXPECT_TRUE(d->shared->ran_out_at.get().has_value());
    // No new size is given here: the frame itself notices that the target isn't fitted, fits it,
    // and then draws.
    gpu.submit_frame(Color{0, 128, 255, 255}, CommandList{}, {});
    EXPECT_TRUE(gpu.core().target_fitted);
    EXPECT_EQ(gpu.target().size(), (std::pair<uint32_t, uint32_t>{80, 60}));
    ASSERT_TRUE(gpu.last_frame());
    // The bottom right pixel of 80 x 60 has the clear colour, so the frame really was drawn at the
    // new size and not at 64 x 48.
    EXPECT_EQ(st::pixel(gpu.last_frame()->rgba, 80, 79, 59), (std::array<uint8_t, 4>{0, 128, 255, 255}));
    // Fitting without running out leaves it fitted.
    gpu.set_viewport_dimensions({70, 50, 1.0});
    EXPECT_TRUE(gpu.core().target_fitted);
    EXPECT_EQ(gpu.target().size(), (std::pair<uint32_t, uint32_t>{70, 50}));
}

// ---- drawing on lavapipe

class GpuRendererTest : public testing::GpuDeviceTest {
protected:
    // 160 pixels take 640 bytes, which is not a multiple of 256. A read-back that mixed up padded
    // and plain rows would therefore show up as a slanted picture in the tests below.
    static constexpr uint32_t W = 160, H = 120;
    // Each call gives a backend of its own on the fixture's device, so spares, redraw state and
    // pending shapes don't carry over from one scene to the next.
    std::unique_ptr<GpuRenderBackend<PictureTarget>> make_gpu() {
        return std::make_unique<GpuRenderBackend<PictureTarget>>(d, PictureTarget(d->device, W, H),
                                                                 ViewportDimensions{W, H, 1.0});
    }
    std::unique_ptr<SoftwareRenderBackend> make_soft() {
        return std::make_unique<SoftwareRenderBackend>(ViewportDimensions{W, H, 1.0},
                                                       BackendOptions{.worker = false});
    }
};

// One scene built for a given renderer: the same list for every renderer.
struct Scene {
    // Shape and bitmap handles belong to the renderer that registered them, and the list refers to
    // those. A scene is therefore built once for each renderer, and a list from one must not be
    // given to the other. Keeping the handles here also lets tests use them after building.
    st::Styles styles;
    std::vector<ShapeHandle> shapes;
    std::vector<BitmapHandle> bitmaps;
    CommandList list;
};

void add_bitmap(CommandList& list, const BitmapHandle& b, uint32_t w, uint32_t h, Transform t,
                bool smoothing) {
    // Snapping is off and the region is the whole bitmap, so the bitmap lands exactly where the
    // transform puts it in both renderers.
    list.render_bitmap(b, t, smoothing, PixelSnapping::Never, PixelRegion{0, 0, w, h});
}

// Registers the same five resources whatever the scene, then fills the list for the one chosen by
// which. A number outside 0 to 3 gives an empty list.
std::unique_ptr<Scene> build_scene(RenderBackend& r, int which) {
    auto s = std::make_unique<Scene>();
    auto& l = s->list;
    auto rect =
        st::fill_shape(r, s->styles, swf::FillStyle(Color{40, 160, 60, 255}), st::rect_path(0, 0, 50, 30));
    auto disc = st::fill_shape(r, s->styles, swf::FillStyle(Color{220, 120, 20, 200}), st::circle(0, 0, 25));
    auto grad = st::fill_shape(r, s->styles, st::linear_gradient({255, 0, 0, 255}, {0, 0, 255, 255}, 0, 80),
                               st::rect_path(0, 0, 80, 20));
    auto line =
        st::stroke_shape(r, s->styles, Color{0, 0, 0, 255}, 3, st::polygon({{0, 0}, {60, 10}, {30, 40}}));
    auto checker = st::checker(r, 16, 16);
    s->shapes = {rect, disc, grad, line};
    s->bitmaps = {checker};
    switch (which) {
        case 0:  // shapes, colour transforms, a plain rectangle
            // draw_rect draws a unit square through the matrix, so the scale is the size in
            // pixels: 60 x 40 with its corner at (90, 70).
            l.draw_rect(Color{200, 200, 240, 255}, Matrix{60.0f, 0.0f, 0.0f, 40.0f, st::px(90), st::px(70)});
            st::add_shape(l, rect, st::at(10, 10));
            {
                Transform t = st::at(80, 40);
                // Green is taken times 64/256, from 120 to 30. Red gets 100 added to 220, which
                // passes 255, so both renderers have to clamp it the same way.
                t.color_transform.g_multiply = swf::Fixed8(64);
                t.color_transform.r_add = 100;
                st::add_shape(l, disc, t);
            }
            st::add_shape(l, grad, st::at(20, 80));
            st::add_shape(l, line, st::at(100, 5));
            break;
        case 1:  // bitmaps: scaled, with a colour transform, covering the target
            // 16 * 10 = 160 and 16 * 7.5 = 120, so this bitmap covers the target exactly. That is
            // the case the GPU renderer draws with a single triangle; the two bitmaps after it
            // take the usual four corners.
            add_bitmap(l, checker, 16, 16, st::at(0, 0, float(160.0 / 16), float(120.0 / 16)), false);
            add_bitmap(l, checker, 16, 16, st::at(20, 20, 4, 4), false);
            {
                Transform t = st::at(100, 30, 2, 2);
                // Half alpha together with a negative addition: blue must stop at 0 rather than
                // wrap, and the alpha must be applied to the colour after the transform.
                t.color_transform.a_multiply = swf::Fixed8(128);
                t.color_transform.b_add = -50;
                add_bitmap(l, checker, 16, 16, t, false);
            }
            break;
        case 2:  // masks nested three deep
            l.draw_rect(Color{250, 250, 250, 255}, Matrix{160.0f, 0.0f, 0.0f, 120.0f, {}, {}});
            // The order for a mask is push, draw its shape, activate, draw the content,
            // deactivate, draw the same shape again, pop. The second drawing takes the shape out
            // of the stencil, so it must match the first exactly, or parts of the mask would stay
            // behind for later drawings.
            l.push_mask();
            // 50 x 30 scaled by 2.8 and 3.2 covers x from 10 to 150 and y from 10 to 106.
            st::add_shape(l, rect, st::at(10, 10, 2.8f, 3.2f));
            l.activate_mask();
            l.push_mask();
            // The radius of 25 doubled gives a disc of 50 pixels around (70, 55), cut at the left
            // and right by nothing but its own edge, since it runs from x 20 to 120.
            st::add_shape(l, disc, st::at(70, 55, 2, 2));
            l.activate_mask();
            l.push_mask();
            // The innermost mask is a strip from x 60 to 110, taller than the target. Its black
            // never shows, as a mask's shape goes to the stencil.
            l.draw_rect(Color{0, 0, 0, 255}, Matrix{50.0f, 0.0f, 0.0f, 200.0f, st::px(60), {}});
            l.activate_mask();
            l.draw_rect(Color{200, 30, 30, 255}, Matrix{160.0f, 0.0f, 0.0f, 120.0f, {}, {}});
            l.deactivate_mask();
            // The same strip with the same matrix, to take the third mask out again.
            l.draw_rect(Color{0, 0, 0, 255}, Matrix{50.0f, 0.0f, 0.0f, 200.0f, st::px(60), {}});
            l.pop_mask();
            // Drawn with two masks left, which checks that popping returns to the outer mask's
            // content instead of ending masking altogether.
            st::add_shape(l, grad, st::at(0, 90, 2, 1));
            l.deactivate_mask();
            st::add_shape(l, disc, st::at(70, 55, 2, 2));
            l.pop_mask();
            add_bitmap(l, checker, 16, 16, st::at(20, 20, 2, 2), false);
            l.deactivate_mask();
            st::add_shape(l, rect, st::at(10, 10, 2.8f, 3.2f));
            l.pop_mask();
            // Drawn after every mask is popped: unmasked.
            l.draw_rect(Color{0, 0, 200, 255}, Matrix{10.0f, 0.0f, 0.0f, 10.0f, st::px(145), st::px(105)});
            break;
        case 3: {  // masks by alpha: a translucent disc over shapes and a bitmap, one nested in a stencil
                   // mask
            l.draw_rect(Color{240, 240, 200, 255}, Matrix{160.0f, 0.0f, 0.0f, 120.0f, {}, {}});
            // A mask by alpha takes two lists of its own: what is shown, and the shapes whose
            // alpha decides how much of it shows.
            CommandList maskee;
            st::add_shape(maskee, grad, st::at(0, 10, 2, 2));
            add_bitmap(maskee, checker, 16, 16, st::at(40, 40, 3, 3), false);
            CommandList mask;
            // The disc has alpha 200 and a radius of 25 * 1.6 = 40, so the content under it shows
            // at about 78 percent. The rectangle after it is opaque and shows its part in full.
            st::add_shape(mask, disc, st::at(60, 60, 1.6f, 1.6f));
            st::add_shape(mask, rect, st::at(100, 80));
            // Both lists are moved into the command, so they must be complete by now and are not
            // used again.
            l.render_alpha_mask(std::move(maskee), std::move(mask));
            l.push_mask();
            // The stencil mask covers x from 110 to 160 and y from 0 to 60. The nested mask by
            // alpha has to respect it even though its lists are separate from the outer one.
            st::add_shape(l, rect, st::at(110, 0, 1, 2));
            l.activate_mask();
            CommandList inner_maskee, inner_mask;
            inner_maskee.draw_rect(Color{30, 30, 200, 255}, Matrix{160.0f, 0.0f, 0.0f, 120.0f, {}, {}});
            st::add_shape(inner_mask, disc, st::at(130, 30));
            l.render_alpha_mask(std::move(inner_maskee), std::move(inner_mask));
            l.deactivate_mask();
            // The same rectangle again, after deactivating, clears the stencil before the pop.
            st::add_shape(l, rect, st::at(110, 0, 1, 2));
            l.pop_mask();
            break;
        }
        default: break;
    }
    return s;
}

void write_ppm(const std::string& path, uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << w << " " << h << "\n255\n";
    // Alpha is left out. The bound i + 3 < size keeps a trailing part of a pixel from being read
    // past the end.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) f.write(reinterpret_cast<const char*>(&rgba[i]), 3);
}

TEST_F(GpuRendererTest, ScenesMatchTheSoftwareRenderer) {
    for (int which : {0, 1, 2, 3}) {
        auto gpu = make_gpu();
        auto soft = make_soft();
        // The list is built twice by the same code, so any difference between the frames comes
        // from the renderers and not from the scene.
        auto gs = build_scene(*gpu, which);
        auto ss = build_scene(*soft, which);
        gpu->submit_frame(Color{255, 255, 255, 255}, gs->list, {});
        soft->submit_frame(Color{255, 255, 255, 255}, ss->list, {});
        ASSERT_TRUE(gpu->last_frame().has_value()) << which;
        auto soft_px = st::frame_pixels(*soft);
        const auto& gpu_px = gpu->last_frame()->rgba;
        double p = render_backend_psnr(gpu_px, soft_px);
        // When the variable names a directory, both pictures are written there for looking at by
        // eye. This is done before the bound is checked, and does not affect the result.
        if (const char* dir = std::getenv("VINDLE_GPU_TEST_OUT")) {
            write_ppm(fmt::format("{}/scene{}-gpu.ppm", dir, which), W, H, gpu_px);
            write_ppm(fmt::format("{}/scene{}-soft.ppm", dir, which), W, H, soft_px);
        }
        // Equality isn't asked for, because edges may be smoothed differently by the two
        // renderers. 35 dB allows an error of about 4.5 levels on average, while a missing shape
        // or wrong colour over a large area drops below it.
        EXPECT_GE(p, 35.0) << "scene " << which;
    }
}

// Bitmap fills: repeating or clamped, smoothed or not, each through its own
// sampler slot of the texture, against the software renderer.
std::vector<uint8_t> draw_bitmap_fill(RenderBackend& r, bool repeating, bool smoothed) {
    // Six by five pixels, with red rising along x and green along y: unequal sides and directions
    // make swapped axes or a wrong wrap visible. Blue alternates between neighbours, which is
    // where smoothing shows most.
    auto bitmap = st::make_bitmap(r, 6, 5, [](uint32_t x, uint32_t y) {
        return Color{uint8_t(40 * x), uint8_t(50 * y), uint8_t((x + y) % 2 ? 220 : 30), 255};
    });
    // The player's library knows its bitmaps' sizes; tessellation needs them.
    struct Sized final : BitmapSource {
        explicit Sized(BitmapHandle h) : handle(std::move(h)) {}
        BitmapHandle handle;
        // Size and handle are given for id 7, the one the fill below uses; any other id is unknown
        // to this source.
        std::optional<BitmapSize> bitmap_size(uint16_t id) const override {
            return id == 7 ? std::optional(BitmapSize{6, 5}) : std::nullopt;
        }
        std::optional<BitmapHandle> bitmap_handle(uint16_t id, RenderBackend&) override {
            return id == 7 ? std::optional(handle) : std::nullopt;
        }
    } source(bitmap);
    st::Styles styles;
    swf::FillStyle::Bitmap fill;
    fill.id = 7;
    // 3.25 target pixels per bitmap pixel, from (12, 9).
    fill.matrix = swf::Matrix{swf::Fixed16(int32_t(65.0 * 65536)), {},         {},
                              swf::Fixed16(int32_t(65.0 * 65536)), st::px(12), st::px(9)};
    // The bitmap covers 6 * 3.25 = 19.5 by 5 * 3.25 = 16.25 pixels, from (12, 9). The filled
    // rectangle starts before that at (4, 4) and runs far past it, so what lies outside the bitmap
    // is visible on all sides and repeating looks different from clamping.
    fill.is_repeating = repeating;
    fill.is_smoothed = smoothed;
    DistilledShape shape;
    shape.paths.emplace_back(
        FillPath{styles.fill(swf::FillStyle(fill)), st::rect_path(4, 4, 150, 110), FillRule::NonZero});
    auto handle = r.register_shape(std::move(shape), source);
    CommandList l;
    st::add_shape(l, handle, st::at(0, 0));
    r.submit_frame(Color{255, 255, 255, 255}, l, {});
    // The two renderers give their frame in different ways. Whatever isn't the GPU renderer is
    // taken to be the software one, so a third kind of renderer needs its own branch here.
    if (auto* gpu = dynamic_cast<GpuRenderBackend<PictureTarget>*>(&r)) return gpu->last_frame()->rgba;
    return st::frame_pixels(static_cast<SoftwareRenderBackend&>(r));
}

TEST_F(GpuRendererTest, BitmapFillsMatchTheSoftwareRenderer) {
    // The reference frames are kept for the comparison at the end. Any two of them score below 33
    // dB against each other, while a match needs 35, so a GPU frame drawn in one of the other ways
    // could not pass.
    std::vector<std::vector<uint8_t>> soft_frames;
    for (int v = 0; v < 4; ++v) {
        // Bit 0 of v selects repeating and bit 1 smoothing, so 0 to 3 go through all four
        // combinations.
        const bool repeating = v & 1, smoothed = v & 2;
        auto gpu = make_gpu();
        auto soft = make_soft();
        auto ours = draw_bitmap_fill(*gpu, repeating, smoothed);
        auto reference = draw_bitmap_fill(*soft, repeating, smoothed);
        EXPECT_GE(render_backend_psnr(ours, reference), 35.0)
            << "repeating " << repeating << ", smoothed " << smoothed;
        // Moved only after the comparison has used it; the picture written below is taken from the
        // back of the vector for that reason.
        soft_frames.push_back(std::move(reference));
        if (const char* dir = std::getenv("VINDLE_GPU_TEST_OUT")) {
            write_ppm(fmt::format("{}/fill{}-gpu.ppm", dir, v), W, H, ours);
            write_ppm(fmt::format("{}/fill{}-soft.ppm", dir, v), W, H, soft_frames.back());
        }
    }
    // The four ways differ from each other, so the comparisons above tell them apart.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_LT(render_backend_psnr(soft_frames[a], soft_frames[b]), 33.0) << a << " vs " << b;
}

TEST_F(GpuRendererTest, MaskedContentStaysInsideTheMask) {
    auto gpu = make_gpu();
    auto s = build_scene(*gpu, 2);
    gpu->submit_frame(Color{255, 255, 255, 255}, s->list, {});
    ASSERT_TRUE(gpu->last_frame());
    // Colours of rectangles go through 8.8 multipliers: 200 may come out as 199.
    auto near = [&](uint32_t x, uint32_t y, std::array<int, 4> want) {
        // One level of difference per channel is allowed. 200 becomes 200 * 256 / 255 = 200.8, cut
        // to 200, and 200 / 256 * 255 is 199.2 when drawn.
        auto p = st::pixel(gpu->last_frame()->rgba, W, x, y);
        for (int c = 0; c < 4; ++c)
            if (std::abs(int(p[c]) - want[c]) > 1) return false;
        return true;
    };
    // Inside all three masks: the red rectangle.
    EXPECT_TRUE(near(75, 55, {200, 30, 30, 255}));
    // Inside the outer two but outside the strip: not red.
    EXPECT_FALSE(near(45, 55, {200, 30, 30, 255}));
    // Outside every mask: the background rectangle, and the unmasked square after the pops.
    EXPECT_TRUE(near(150, 5, {250, 250, 250, 255}));
    EXPECT_TRUE(near(150, 110, {0, 0, 200, 255}));
}

TEST_F(GpuRendererTest, AlphaMasksShowTheMaskeeWhereTheMaskIs) {
    auto gpu = make_gpu();
    auto s = build_scene(*gpu, 3);
    gpu->submit_frame(Color{255, 255, 255, 255}, s->list, {});
    ASSERT_TRUE(gpu->last_frame());
    // The gradient of the first masked list fills y from 10 to 50 across the whole width. The disc
    // has a radius of 40 around (60, 60), so (60, 35) is inside it at 25 pixels from the centre,
    // and (5, 15) is well outside.
    const auto& px = gpu->last_frame()->rgba;
    // Colours of rectangles go through 8.8 multipliers: 240 may come out as 239.
    auto background = [&](uint32_t x, uint32_t y) {
        auto p = st::pixel(px, W, x, y);
        const std::array<int, 4> want{240, 240, 200, 255};
        for (int c = 0; c < 4; ++c)
            if (std::abs(int(p[c]) - want[c]) > 1) return false;
        return true;
    };
    // Under the maskee's gradient but outside both mask shapes: the background.
    EXPECT_TRUE(background(5, 15));
    // Inside the masking disc on the gradient: not the background.
    EXPECT_FALSE(background(60, 35));
    // The nested mask: blue inside its disc and the stencil strip, background outside the strip.
    const auto inner = st::pixel(px, W, 130, 30);
    // The mask's alpha of 200 lets the background through: red is about 30 * 0.78 + 240 * 0.22 =
    // 75 and blue stays near 200. Blue exceeding red by 60 tells this from the background, where
    // red is the larger, without fixing the blend to a level.
    EXPECT_GT(int(inner[2]), int(inner[0]) + 60);
    EXPECT_TRUE(background(100, 30));
}

// Both lists of a mask by alpha outside every redraw rectangle are not drawn at all.
TEST_F(GpuRendererTest, AlphaMaskOutsideTheRedrawIsNotDrawn) {
    auto gpu = make_gpu();
    auto s = build_scene(*gpu, 3);
    const std::vector<uint8_t> parts{255, 0, 255, 255};
    auto lists = gpu->core().record(s->list, {W, H}, &parts);
    // The commands are counted in the recorded lists, because a mask that was drawn needlessly
    // outside the redraw area would not be visible in the picture.
    uint32_t masks = 0;
    for (const auto& list : lists)
        for (const auto& c : list.commands) masks += c.kind == DrawCommand::Kind::RenderAlphaMask;
    EXPECT_EQ(masks, 1u);  // only the nested one
}

// Stage3D output is drawn opaque: its colour replaces the target's, whose alpha stays.
TEST_F(GpuRendererTest, Stage3DOutputIsDrawnOpaque) {
    auto gpu = make_gpu();
    gpu->set_quality(StageQuality::Low);
    // Premultiplied half-transparent green, 2 x 2.
    std::vector<uint8_t> px;
    // Alpha 128 is there to tell the ways of drawing apart. Blended as usual, the red background
    // would come through at about half, giving red near 100 in the result.
    for (int i = 0; i < 4; ++i) px.insert(px.end(), {0, 128, 0, 128});
    auto output = *gpu->register_bitmap(Bitmap(2, 2, BitmapFormat::Rgba, px));
    CommandList l;
    // Two pixels scaled by 5 cover 10 to 20 on both axes, so 12 and 19 are inside and 21 is just
    // outside.
    l.render_stage3d(output, st::at(10, 10, 5, 5));
    gpu->submit_frame(Color{200, 0, 0, 255}, l, {});
    ASSERT_TRUE(gpu->last_frame());
    const auto& f = gpu->last_frame()->rgba;
    // Red is gone entirely and the alpha is the target's 255, not the 128 of the output.
    EXPECT_EQ(st::pixel(f, W, 12, 12), (std::array<uint8_t, 4>{0, 128, 0, 255}));
    EXPECT_EQ(st::pixel(f, W, 19, 19), (std::array<uint8_t, 4>{0, 128, 0, 255}));
    EXPECT_EQ(st::pixel(f, W, 21, 12), (std::array<uint8_t, 4>{200, 0, 0, 255}));
}

TEST_F(GpuRendererTest, EmptyListIsTheClearColour) {
    auto gpu = make_gpu();
    gpu->submit_frame(Color{10, 20, 30, 255}, CommandList{}, {});
    ASSERT_TRUE(gpu->last_frame());
    // The four corners are looked at, which finds a clear that misses the last row or column.
    for (uint32_t y : {0u, H - 1})
        for (uint32_t x : {0u, W - 1})
            EXPECT_EQ(st::pixel(gpu->last_frame()->rgba, W, x, y), (std::array<uint8_t, 4>{10, 20, 30, 255}));
}

// A bitmap that covers the whole target may be drawn as one triangle larger than the target, which
// avoids the diagonal seam of two. It must not be done when any edge shows, as the triangle would
// paint beyond the bitmap.
TEST_F(GpuRendererTest, SingleTriangleOnlyWhenTheTargetIsCovered) {
    auto gpu = make_gpu();
    auto bm = st::checker(*gpu, 16, 16);
    struct Case {
        Transform t;
        bool single;
    };
    for (const Case& c : {Case{st::at(0, 0, 10, 7.5f), true}, Case{st::at(-5, -5, 11, 8), true},
                          Case{st::at(1, 0, 10, 7.5f), false}, Case{st::at(0, 0, 10, 7.4375f), false}}) {
        // 16 * 10 by 16 * 7.5 is exactly 160 x 120, and the second case runs over on all sides.
        // Moving by one pixel leaves column 0 open, and 16 * 7.4375 = 119 leaves the last row
        // open, so these two need the real outline.
        CommandList l;
        add_bitmap(l, bm, 16, 16, c.t, false);
        auto lists = gpu->core().record(l, {W, H});
        ASSERT_EQ(lists.size(), 1u);
        ASSERT_EQ(lists[0].commands.size(), 1u);
        EXPECT_EQ(lists[0].commands[0].single_triangle, c.single);
        // Three corners for the single triangle, four for the ordinary rectangle. A wrong count
        // would make the draw read vertices of another command.
        EXPECT_EQ(lists[0].vertices.size(), (c.single ? 3u : 4u) * sizeof(PosUvVertex));
    }
}

TEST_F(GpuRendererTest, DrawListsHoldAtMostTheTransformChunk) {
    auto gpu = make_gpu();
    // The transforms of one list have to fit the chunk that the shaders can address, so the
    // recorder starts a new list when it is full.
    const uint32_t max = d->shaders().max_transforms;
    CommandList l;
    l.push_mask();  // no transforms: never cuts a list
    for (uint32_t i = 0; i < max + 1; ++i) l.draw_rect(Color{1, 2, 3, 255}, Matrix{});
    auto lists = gpu->core().record(l, {W, H});
    ASSERT_EQ(lists.size(), 2u);
    // The push takes no transform, so the first list holds it and max rectangles, max + 1 commands
    // in all, and the last rectangle goes to the second list.
    EXPECT_EQ(lists[0].commands.size(), max + 1);
    // One entry is 96 bytes: a matrix of 16 floats and two colours of 4 floats, 24 * 4.
    EXPECT_EQ(lists[0].transforms.size(), size_t(max) * 96);
    EXPECT_EQ(lists[1].commands.size(), 1u);
    // Instances count from 0 in each list, because each has its own transforms. Carrying the
    // number on would index past the end of the second one.
    EXPECT_EQ(lists[1].commands[0].instance, 0u);
    // And a frame of them draws.
    gpu->submit_frame(Color{255, 255, 255, 255}, l, {});
    EXPECT_TRUE(gpu->last_frame());
}

TEST_F(GpuRendererTest, ShortPixelDataIsRefused) {
    auto gpu = make_gpu();
    // A bitmap view that claims more pixels than it holds is padded by the
    // render model; an update naming rows past the given pixels is refused.
    auto bm = st::checker(*gpu, 16, 16);
    std::vector<uint8_t> small(8 * 8 * 4, 255);
    // The region asks for 16 x 16 pixels, 1024 bytes, and the bitmap holds 256. The update must
    // return an error before any of it is copied.
    auto r = gpu->update_texture(bm, Bitmap(8, 8, BitmapFormat::Rgba, small), PixelRegion{0, 0, 16, 16});
    ASSERT_FALSE(r.has_value());
    auto ok = gpu->update_texture(bm, Bitmap(8, 8, BitmapFormat::Rgba, small), PixelRegion{0, 0, 8, 8});
    EXPECT_TRUE(ok.has_value());
    // A region is given by its corners, x and y of the start and then of the end. Here x runs from
    // 4 to 2, and a width computed from that without a check would wrap to a huge unsigned number.
    auto inverted = gpu->update_texture(bm, Bitmap(8, 8, BitmapFormat::Rgba, small), PixelRegion{4, 0, 2, 8});
    EXPECT_FALSE(inverted.has_value());
}

TEST_F(GpuRendererTest, UpdatedPixelsAreDrawn) {
    auto gpu = make_gpu();
    auto bm = st::make_bitmap(*gpu, 4, 4, [](uint32_t, uint32_t) { return Color{0, 0, 0, 255}; });
    std::vector<uint8_t> white(4 * 4 * 4, 255);
    // The region covers columns 2 and 3, the right half. The bitmap handed in has the full 4 x 4
    // pixels, and the region says which part of it goes into the texture.
    ASSERT_TRUE(gpu->update_texture(bm, Bitmap(4, 4, BitmapFormat::Rgba, white), PixelRegion{2, 0, 4, 4}));
    CommandList l;
    // Scaled by 40 and 30 the four pixels fill the target. Pixel 10 then falls in column 0, still
    // black, and pixel 150 in column 3, now white. The red clear colour would show if the bitmap
    // were not drawn.
    add_bitmap(l, bm, 4, 4, st::at(0, 0, 40, 30), false);
    gpu->submit_frame(Color{255, 0, 0, 255}, l, {});
    ASSERT_TRUE(gpu->last_frame());
    EXPECT_EQ(st::pixel(gpu->last_frame()->rgba, W, 10, 10), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(st::pixel(gpu->last_frame()->rgba, W, 150, 10), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

TEST_F(GpuRendererTest, LostDeviceDropsTheFrame) {
    auto gpu = make_gpu();
    // The flag is set by hand to stand for a device loss, without which none of the paths below
    // would run.
    d->shared->lost.set();
    gpu->submit_frame(Color{255, 255, 255, 255}, CommandList{}, {});
    EXPECT_FALSE(gpu->last_frame());
    EXPECT_TRUE(gpu->take_dropped_frame());
    // Taking the mark also clears it, so one dropped frame is reported once.
    EXPECT_FALSE(gpu->take_dropped_frame());
    // With the device lost, making things fails with an error value too, so callers need to handle
    // it there and not just at the frame.
    EXPECT_FALSE(gpu->register_bitmap(Bitmap(1, 1, BitmapFormat::Rgba, {1, 1, 1, 1})).has_value());
    EXPECT_FALSE(gpu->create_context3d(Context3DProfile::Baseline).has_value());
}

TEST_F(GpuRendererTest, ShapesAreTessellatedAndUploadedAtTheNextPass) {
    auto gpu = make_gpu();
    st::Styles styles;
    auto s = st::fill_shape(*gpu, styles, swf::FillStyle(Color{1, 2, 3, 255}), st::rect_path(0, 0, 5, 5));
    // The handle hides the renderer's own type; the cast is valid because this backend made the
    // shape.
    auto& mesh = static_cast<Mesh&>(s.impl());
    // Registration does no GPU work.
    EXPECT_FALSE(mesh.buffers.has_value());
    EXPECT_FALSE(mesh.vertex_bounds.has_value());
    EXPECT_TRUE(mesh.single_fill);
    EXPECT_EQ(gpu->core().pending_shapes.size(), 1u);
    gpu->tessellate_pending_shapes();
    EXPECT_TRUE(mesh.buffers.has_value());
    ASSERT_TRUE(mesh.vertex_bounds.has_value());
    EXPECT_EQ(mesh.vertex_bounds->x_min.get(), 0);
    // Five pixels are 100 twips.
    EXPECT_EQ(mesh.vertex_bounds->x_max.get(), 100);
    EXPECT_TRUE(gpu->core().pending_shapes.empty());
    // Scale 1 through either registration gives the same bounds.
    auto t = st::fill_shape(*gpu, styles, swf::FillStyle(Color{1, 2, 3, 255}), st::rect_path(0, 0, 5, 5));
    EXPECT_EQ(static_cast<Mesh&>(t.impl()).bounds, mesh.bounds);
    // A shape dropped before the pass is tessellated but never uploaded.
    {
        auto dropped =
            st::fill_shape(*gpu, styles, swf::FillStyle(Color{1, 2, 3, 255}), st::rect_path(0, 0, 5, 5));
    }
    // The hook is asked before every upload and returning false lets it go ahead, so here it just
    // counts. Both t and the dropped shape were waiting, and a count of 1 shows that the second
    // was skipped.
    uint32_t attempts = 0;
    gpu->core().fail_upload = [&](const Mesh&) {
        attempts++;
        return false;
    };
    gpu->tessellate_pending_shapes();
    EXPECT_EQ(attempts, 1u);  // only t
    EXPECT_TRUE(gpu->core().tessellated_shapes.empty());
    // A shape without draws uploads with none and invalid vertex bounds.
    render::DistilledShape empty;
    st::Bitmaps none;
    auto e = gpu->register_shape(std::move(empty), none);
    gpu->tessellate_pending_shapes();
    auto& em = static_cast<Mesh&>(e.impl());
    // Buffers are present though they hold no draws. That marks the shape as done, so it isn't
    // taken for one still waiting to be uploaded.
    ASSERT_TRUE(em.buffers.has_value());
    EXPECT_TRUE(em.buffers->draws.empty());
    EXPECT_FALSE(em.buffers->geometry);
    ASSERT_TRUE(em.vertex_bounds.has_value());
    EXPECT_EQ(em.vertex_bounds->x_min.get(), INVALID_RECT_COORD);
    EXPECT_EQ(em.vertex_bounds->y_max.get(), INVALID_RECT_COORD);
}

TEST_F(GpuRendererTest, ShapesWithoutRoomWaitForTheNextPass) {
    testing::LogCapture log("vindle_render_gpu::shapes");
    auto gpu = make_gpu();
    st::Styles styles;
    std::vector<ShapeHandle> shapes;
    for (int i = 0; i < 5; ++i)
        shapes.push_back(
            st::fill_shape(*gpu, styles, swf::FillStyle(Color{1, 2, 3, 255}), st::rect_path(0, 0, 5, 5)));
    // Meshes are told apart by address. The mesh stays where it is when the vector of handles
    // grows, so the numbers hold for shapes added later too.
    auto index_of = [&](const Mesh& m) {
        for (size_t i = 0; i < shapes.size(); ++i)
            if (&shapes[i].impl() == &m) return int(i);
        return -1;
    };
    // A failed first try is retried once after a release, and then succeeds.
    std::vector<int> tried;
    // full stays set once shape 2 has failed, so every upload after it fails as well, until the
    // test clears it. first_pass keeps shape 2 from setting it again in the second round.
    bool full = false, first_pass = true;
    gpu->core().fail_upload = [&](const Mesh& m) {
        const int i = index_of(m);
        tried.push_back(i);
        // The attempt has already been noted, so a count of 1 means this is the first try: shape 0
        // fails once and then succeeds.
        if (i == 0) return std::count(tried.begin(), tried.end(), 0) == 1;
        if (i == 2 && first_pass) full = true;
        return full;
    };
    gpu->tessellate_pending_shapes();
    // Shape 0 twice (then uploaded), 1 once, 2 twice (memory runs out), 3 and 4 once each.
    EXPECT_EQ(tried, (std::vector<int>{0, 0, 1, 2, 2, 3, 4}));
    EXPECT_TRUE(gpu->is_short_of_memory());
    // Shapes 2, 3 and 4 are waiting. After the second try for shape 2 has failed, the other two
    // get one try each, as another release would free nothing more.
    EXPECT_EQ(gpu->core().tessellated_shapes.size(), 3u);
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{
                  "warning Out of GPU memory for 3 shapes, which are left out until there's room"}));
    // A waiting shape draws nothing; the frame is whole.
    CommandList l;
    st::add_shape(l, shapes[2], st::at(0, 0));
    // There is room again from here on, and the list of tries starts anew.
    full = false;
    first_pass = false;
    tried.clear();
    shapes.push_back(
        st::fill_shape(*gpu, styles, swf::FillStyle(Color{1, 2, 3, 255}), st::rect_path(0, 0, 5, 5)));
    // The next frame's pass tries the waiting shapes first, then the new one; all find room.
    gpu->submit_frame(Color{9, 9, 9, 255}, l, {});
    EXPECT_EQ(tried, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_FALSE(gpu->is_short_of_memory());
    EXPECT_EQ(log.take(), (std::vector<std::string>{"info There's room for every shape again"}));
    ASSERT_TRUE(gpu->last_frame());
    // The frame's own pass uploaded shape 2 before drawing, so it already shows in this very
    // frame.
    EXPECT_EQ(st::pixel(gpu->last_frame()->rgba, W, 2, 2), (std::array<uint8_t, 4>{1, 2, 3, 255}));
    // Waiting shapes dropped by the player are discarded, and the room message still comes once.
    full = true;
    shapes.push_back(
        st::fill_shape(*gpu, styles, swf::FillStyle(Color{1, 2, 3, 255}), st::rect_path(0, 0, 5, 5)));
    gpu->tessellate_pending_shapes();
    EXPECT_TRUE(gpu->is_short_of_memory());
    // Discards the new warning, so that the next check sees the message about room by itself.
    log.take();
    // Drops the one handle to the waiting shape. The pass then has nothing left without room and
    // ends the shortage, although no upload took place.
    shapes.pop_back();
    gpu->tessellate_pending_shapes();
    EXPECT_FALSE(gpu->is_short_of_memory());
    EXPECT_EQ(log.take(), (std::vector<std::string>{"info There's room for every shape again"}));
    // The message belongs to the change of state; a pass with nothing waiting before or after it
    // stays silent.
    gpu->tessellate_pending_shapes();
    EXPECT_TRUE(log.take().empty());
}

// Two fills of one bitmap look it up once; a bitmap the movie knows without a
// texture marks the shape as missing bitmaps, one it does not know does not.
TEST_F(GpuRendererTest, BitmapFillsAreLookedUpOncePerBitmap) {
    auto gpu = make_gpu();
    struct Source final : BitmapSource {
        // Three kinds of source come from these fields: a handle set means the bitmap can be
        // drawn, known alone means its size is known but there is no texture, and neither means
        // the movie has no such bitmap.
        std::optional<BitmapHandle> handle;
        bool known = false;
        uint32_t lookups = 0;
        std::optional<BitmapSize> bitmap_size(uint16_t) const override {
            if (handle || known) return BitmapSize{4, 4};
            return std::nullopt;
        }
        std::optional<BitmapHandle> bitmap_handle(uint16_t, RenderBackend&) override {
            // The counter tells whether the backend remembers the answer between the two fills.
            lookups++;
            return handle;
        }
    };
    auto make = [&](Source& source) {
        st::Styles styles;
        render::DistilledShape shape;
        for (int i = 0; i < 2; ++i) {
            // Both paths use bitmap 7, as two separate fill styles, so they can share a lookup
            // only by the id.
            swf::FillStyle fill(swf::FillStyle::Bitmap{7, swf::Matrix{}, false, false});
            shape.paths.emplace_back(render::FillPath{
                styles.fill(std::move(fill)), st::rect_path(i * 5, 0, 5, 5), render::FillRule::NonZero});
        }
        return gpu->register_shape(std::move(shape), source);
    };
    Source found;
    found.handle = *gpu->register_bitmap(Bitmap(4, 4, BitmapFormat::Rgba, std::vector<uint8_t>(64, 255)));
    auto a = make(found);
    EXPECT_EQ(found.lookups, 1u);
    EXPECT_FALSE(a.impl().is_missing_bitmaps());
    // Both draws refer to the one entry, so the bitmap is held once.
    EXPECT_EQ(static_cast<Mesh&>(a.impl()).bitmaps.size(), 1u);
    Source known;
    known.known = true;
    auto b = make(known);
    // A lookup that found nothing isn't remembered, unlike one that gave a handle.
    EXPECT_EQ(known.lookups, 2u);  // asked again for the second fill
    EXPECT_TRUE(b.impl().is_missing_bitmaps());
    Source unknown;
    auto c = make(unknown);
    EXPECT_FALSE(c.impl().is_missing_bitmaps());
}

TEST_F(GpuRendererTest, UploadsPast64MiBAreSubmittedAndWaitedFor) {
    auto gpu = make_gpu();
    // 1024 * 1024 * 4 bytes. Sixteen of them make 64 MiB exactly.
    const uint32_t side = 1024;  // 4 MiB a bitmap
    std::vector<BitmapHandle> kept;
    for (int i = 0; i < 16; ++i)
        kept.push_back(*gpu->register_bitmap(
            Bitmap(side, side, BitmapFormat::Rgba, std::vector<uint8_t>(size_t(side) * side * 4, 1))));
    EXPECT_EQ(gpu->core().uploaded_bytes, 64ull << 20);  // not above the threshold yet
    kept.push_back(*gpu->register_bitmap(
        Bitmap(side, side, BitmapFormat::Rgba, std::vector<uint8_t>(size_t(side) * side * 4, 1))));
    // The seventeenth takes the sum to 68 MiB, over the threshold. The uploads are submitted and
    // the count starts again from 0, which bounds the staging memory held while many bitmaps are
    // registered without a frame between them.
    EXPECT_EQ(gpu->core().uploaded_bytes, 0u);
    kept.push_back(*gpu->register_bitmap(Bitmap(2, 2, BitmapFormat::Rgba, std::vector<uint8_t>(16, 1))));
    EXPECT_EQ(gpu->core().uploaded_bytes, 16u);
    gpu->submit_frame(Color{0, 0, 0, 255}, CommandList{}, {});
    // A frame submits what was uploaded before it, so it resets the count as well, here from 16
    // bytes.
    EXPECT_EQ(gpu->core().uploaded_bytes, 0u);
}

TEST_F(GpuRendererTest, BitmapContentTellsWhatCachesMayShare) {
    auto gpu = make_gpu();
    auto pixels = [] { return Bitmap(4, 4, BitmapFormat::Rgba, std::vector<uint8_t>(64, 200)); };
    auto registered = *gpu->register_bitmap(pixels());
    auto text = *gpu->register_text_bitmap(pixels());
    auto drawn_only = *gpu->register_bitmap_drawn_only(pixels());
    auto blank = *gpu->create_empty_texture(4, 4);
    // Content that may be changed by updates is unknown to caches. A drawn-only bitmap is fixed,
    // and a blank texture is identified by a version that starts at 0.
    EXPECT_EQ(registered->content(), BitmapContent::unknown());
    EXPECT_EQ(text->content(), BitmapContent::unknown());
    EXPECT_EQ(drawn_only->content(), BitmapContent::fixed());
    EXPECT_EQ(blank->content(), BitmapContent::id(0));
    // A drawn-only bitmap that is updated after all is no longer fixed.
    ASSERT_TRUE(gpu->update_texture(drawn_only, pixels(), PixelRegion{0, 0, 4, 4}));
    EXPECT_EQ(drawn_only->content(), BitmapContent::unknown());
    // A blank texture's version follows its cache drawings and updates.
    std::vector<BitmapCacheEntry> entries;
    // The entry has no commands, only a clear colour. That still counts as drawing into the
    // texture, so the version must rise or a cache would keep showing the old content.
    entries.push_back(BitmapCacheEntry{.commands = {}, .handle = blank, .clear = Color{0, 0, 255, 255}});
    gpu->submit_frame(Color{255, 255, 255, 255}, CommandList{}, std::move(entries));
    EXPECT_EQ(blank->content(), BitmapContent::id(1));
    ASSERT_TRUE(gpu->update_texture(blank, pixels(), PixelRegion{0, 0, 2, 2}));
    EXPECT_EQ(blank->content(), BitmapContent::id(2));
    // An empty region changes nothing.
    const uint64_t changes = gpu->core().texture_changes;
    // The region runs from x 1 to x 1, so it is empty. The call succeeds, and since no pixel
    // changed the version stays, and cached results remain valid.
    ASSERT_TRUE(gpu->update_texture(blank, pixels(), PixelRegion{1, 1, 1, 3}));
    EXPECT_EQ(blank->content(), BitmapContent::id(2));
    EXPECT_EQ(gpu->core().texture_changes, changes);
}

TEST_F(GpuRendererTest, BlankTexturesReuseSparesAndBitmapsAreCounted) {
    auto gpu = make_gpu();
    auto& memory = d->memory;
    // The counters belong to the device and may not be at 0 here, so everything below is compared
    // with these starting values.
    const uint64_t bitmaps = memory.bytes(MemoryKind::Bitmaps), pooled = memory.bytes(MemoryKind::Pooled);
    const void* first = nullptr;
    {
        auto blank = *gpu->create_empty_texture(32, 16);
        // The address of the texture object identifies it later. It stays valid for comparison
        // because the texture goes on living, first among the spares and then in the new handle.
        first = static_cast<Texture&>(blank.impl()).texture.impl.get();
        auto bitmap = *gpu->register_bitmap(Bitmap(10, 10, BitmapFormat::Rgba, std::vector<uint8_t>(400, 1)));
        // 32 * 16 * 4 = 2048 bytes for the blank texture and 10 * 10 * 4 = 400 for the bitmap.
        EXPECT_EQ(memory.bytes(MemoryKind::Bitmaps), bitmaps + 32 * 16 * 4 + 400);
    }
    // Only the blank one is kept as a spare, counted as pooled.
    EXPECT_EQ(memory.bytes(MemoryKind::Bitmaps), bitmaps);
    EXPECT_EQ(memory.bytes(MemoryKind::Pooled), pooled + 32 * 16 * 4);
    EXPECT_EQ(gpu->core().spare_textures.count(32, 16), 1u);
    EXPECT_EQ(gpu->core().spare_textures.sizes(), 1u);
    // The next blank texture of that size takes it; another size makes its own.
    auto again = *gpu->create_empty_texture(32, 16);
    EXPECT_EQ(static_cast<Texture&>(again.impl()).texture.impl.get(), first);
    EXPECT_EQ(gpu->core().spare_textures.count(32, 16), 0u);
    // Taking a spare moves its bytes from pooled back to bitmaps, so the total doesn't change.
    EXPECT_EQ(memory.bytes(MemoryKind::Pooled), pooled);
    EXPECT_EQ(memory.bytes(MemoryKind::Bitmaps), bitmaps + 32 * 16 * 4);
    // 16 x 32 has as many bytes as 32 x 16, but spares are matched by width and height, not by
    // size in memory.
    auto other = *gpu->create_empty_texture(16, 32);
    EXPECT_NE(static_cast<Texture&>(other.impl()).texture.impl.get(), first);
    // Blank textures dropped after the device was lost are not kept.
    d->shared->lost.set();
    EXPECT_TRUE(again->is_lost());
    EXPECT_TRUE(again->needs_remaking());
    { auto gone = std::move(again); }
    EXPECT_EQ(gpu->core().spare_textures.count(32, 16), 0u);
    // The texture of again is no longer counted anywhere; the one still held by other is what
    // remains.
    EXPECT_EQ(memory.bytes(MemoryKind::Bitmaps), bitmaps + 16 * 32 * 4);
    // A lost texture refuses updates as out of memory.
    auto update = gpu->update_texture(
        other, Bitmap(16, 32, BitmapFormat::Rgba, std::vector<uint8_t>(2048, 1)), PixelRegion{0, 0, 16, 32});
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error().kind, ErrorKind::OutOfMemory);
}

// Moving to a new device drops the shapes waiting for tessellation or upload
// (they were prepared for the old device), forgets a stall, and keeps going
// without pass timing when the profiler cannot be made again.
TEST_F(GpuRendererTest, ReplacedDeviceDropsWaitingShapesAndWarnsOfTheProfiler) {
    testing::LogCapture log("vindle_render_gpu::backend");
    auto gpu = make_gpu();
    auto& core = gpu->core();
    st::Styles styles;
    auto waiting =
        st::fill_shape(*gpu, styles, swf::FillStyle(Color{1, 2, 3, 255}), st::rect_path(0, 0, 5, 5));
    // Every upload fails, so the pass leaves the first shape tessellated but waiting. The hook is
    // removed again below, so what happens later is not its doing.
    core.fail_upload = [](const Mesh&) { return true; };
    gpu->tessellate_pending_shapes();
    ASSERT_EQ(core.tessellated_shapes.size(), 1u);
    core.fail_upload = nullptr;
    // The second shape is registered after the pass and not tessellated, so both kinds of waiting
    // shape are there when the device is replaced.
    auto pending =
        st::fill_shape(*gpu, styles, swf::FillStyle(Color{4, 5, 6, 255}), st::rect_path(0, 0, 5, 5));
    ASSERT_EQ(core.pending_shapes.size(), 1u);
    core.stalled = true;
    // Pass timing asks the new device for a query set and a buffer, which run out of memory.
    core.gpu_passes.emplace();
    auto o = vgpu::testing::open_device(instance);
    ASSERT_TRUE(o);
    if (!(o->device.features() & vgpu::FEATURE_TIMESTAMP_QUERY) ||
        !(o->device.features() & vgpu::FEATURE_TIMESTAMP_QUERY_INSIDE_ENCODERS))
        GTEST_SKIP() << "no timestamp queries inside encoders here";
    // The descriptors for the new device are made before the failure is injected, so that it
    // strikes during the replacement and not here.
    auto fresh = Descriptors::create(instance, o->adapter, o->device, o->queue);
    // Empties the log, so the warning looked for below must come from the replacement.
    log.take();
    // As many as 64 requests in a row fail, so a second attempt after a release doesn't succeed
    // either. The replacement still has to go through, with the profiler turned off.
    fresh->device.inject_out_of_memory_at(1, 64);
    gpu->replace_device(fresh, PictureTarget(fresh->device, W, H));
    fresh->device.inject_out_of_memory_at(0);
    EXPECT_TRUE(core.pending_shapes.empty());
    EXPECT_TRUE(core.tessellated_shapes.empty());
    EXPECT_FALSE(core.stalled);
    // The new device has none of the old picture, so the next frame can't be limited to the parts
    // that changed.
    EXPECT_TRUE(core.full_redraw_pending);
    bool warned = false;
    // Finding the text at position 0 means the line starts with it; what follows is the reason,
    // which may vary.
    for (const auto& line : log.take())
        warned |= line.rfind("warning Couldn't make the GPU profiler again: ", 0) == 0;
    EXPECT_TRUE(warned);
    EXPECT_FALSE(core.profiler->enabled());
    // Without the injected failure the profiler is made for the new device.
    auto o2 = vgpu::testing::open_device(instance);
    ASSERT_TRUE(o2);
    auto third = Descriptors::create(instance, o2->adapter, o2->device, o2->queue);
    // A second replacement starts from a disabled profiler, which shows that one failure doesn't
    // turn pass timing off for good.
    gpu->replace_device(third, PictureTarget(third->device, W, H));
    EXPECT_TRUE(core.profiler->enabled());
    for (const auto& line : log.take()) EXPECT_EQ(line.find("profiler"), std::string::npos) << line;
    core.gpu_passes.reset();
    for (auto* dd : {fresh.get(), third.get()}) {
        dd->queue.submit(dd->device.create_command_encoder().finish());
        dd->device.poll(true);
    }
}

// The quality given again still makes a new surface: the next frame is drawn whole.
TEST_F(GpuRendererTest, TheSameQualityAgainRedrawsWhole) {
    auto gpu = make_gpu();
    // The first frame settles the redraw that a new backend owes, so the mark seen later comes
    // from the quality call.
    gpu->submit_frame(Color{255, 255, 255, 255}, CommandList{}, {});
    ASSERT_FALSE(gpu->core().full_redraw_pending);
    const uint64_t changes = gpu->texture_changes();
    // No shortcut is taken for an equal value: the surface is made again, the change count rises
    // so that caches notice, and what was on the old surface can't be built upon.
    gpu->set_quality(gpu->core().quality);
    EXPECT_EQ(gpu->texture_changes(), changes + 1);
    EXPECT_TRUE(gpu->core().full_redraw_pending);
}

TEST_F(GpuRendererTest, FramesAfterADroppedOneAreWhole) {
    auto gpu = make_gpu();
    auto s = build_scene(*gpu, 0);
    gpu->submit_frame(Color{255, 255, 255, 255}, s->list, {});
    ASSERT_TRUE(gpu->last_frame());
    // A copy, because the next frames replace or clear the one held by the backend.
    const auto first = gpu->last_frame()->rgba;
    // A read-back through a sync handle leaves its buffer in the pool.
    ASSERT_TRUE(gpu->resolve_sync_handle(
        gpu->render_offscreen(s->bitmaps[0], {}, StageQuality::Low, PixelRegion{0, 0, 4, 4}),
        [](std::span<const uint8_t>, uint32_t) {}));
    // One idle buffer is the starting point for the check below that a failed frame lets go of it.
    EXPECT_EQ(gpu->core().readback_buffers->idle_count(), 1u);
    // Running out of memory during a frame drops it and lets go of the kept buffers.
    gpu->core().last_pixels.reset();
    CommandList changed = s->list;
    // The extra black square makes this frame differ from the first one, so it has something to
    // draw before it is dropped.
    changed.draw_rect(Color{0, 0, 0, 255}, Matrix{10.0f, 0.0f, 0.0f, 10.0f, {}, {}});
    // The flag is read after the frame's submission: set it from the queue's completion.
    d->queue.on_submitted_work_done([&] { d->shared->oom_since_frame.store(true); });
    gpu->submit_frame(Color{255, 255, 255, 255}, changed, {});
    EXPECT_TRUE(gpu->take_dropped_frame());
    EXPECT_FALSE(gpu->last_frame());
    // Layers, pooled read-back buffers and the frame's own read-back buffer are all let go, which
    // gives the next frame the best chance of finding memory.
    EXPECT_EQ(gpu->core().layer_pool.bytes(), 0u);
    EXPECT_EQ(gpu->core().readback_buffers->idle_count(), 0u);
    EXPECT_FALSE(gpu->core().readback.has_value());
    gpu->submit_frame(Color{255, 255, 255, 255}, s->list, {});
    ASSERT_TRUE(gpu->last_frame());
    EXPECT_FALSE(gpu->take_dropped_frame());
    // The first list again has to give the first picture to the byte. If the dropped frame had
    // been remembered as drawn, its square or gaps from it would be left in the picture.
    EXPECT_EQ(gpu->last_frame()->rgba, first);
}

// An empty viewport is drawn one pixel wide.
TEST_F(GpuRendererTest, AnEmptyViewportIsOnePixelWide) {
    auto gpu = make_gpu();
    gpu->set_viewport_dimensions({0, 40, 1.0});
    // A width of 0 is raised to 1, since a texture can't have an empty side. The height of 40 is
    // kept.
    EXPECT_EQ(gpu->viewport_dimensions().width, 1u);
    CommandList l;
    l.draw_rect(Color{1, 2, 3, 255}, Matrix{});
    gpu->submit_frame(Color{255, 255, 255, 255}, l, {});
    ASSERT_TRUE(gpu->last_frame());
    // One pixel a row and 40 rows of 4 bytes, with no row padding left in the result.
    EXPECT_EQ(gpu->last_frame()->rgba.size(), size_t(40) * 4);
    // Going back to a normal size shows that the narrow one left nothing behind that sticks.
    gpu->set_viewport_dimensions({W, H, 1.0});
    gpu->submit_frame(Color{255, 255, 255, 255}, l, {});
    ASSERT_TRUE(gpu->last_frame());
    EXPECT_EQ(gpu->last_frame()->rgba.size(), size_t(W) * H * 4);
}

TEST_F(GpuRendererTest, PictureTargetResizes) {
    PictureTarget target(d->device, 8, 8);
    auto a = target.get_next_texture();
    ASSERT_TRUE(a);
    EXPECT_EQ(target.owned_bytes(), 8u * 8 * 4);
    // Resizing lets go of the old texture and makes none yet, so the target owns 0 bytes until the
    // next one is asked for.
    target.resize(16, 4);
    EXPECT_EQ(target.owned_bytes(), 0u);
    auto b = target.get_next_texture();
    EXPECT_EQ(b->texture.size(), (vgpu::Extent3d{16, 4, 1}));
    // The frame taken before the resize still holds its 8 x 8 texture. Given back through
    // draw_into, it is what the target hands out next, in place of the 16 x 4 one.
    target.draw_into(*a);
    EXPECT_EQ(target.get_next_texture()->texture.size(), (vgpu::Extent3d{8, 8, 1}));
}

TEST_F(GpuRendererTest, SmallOperations) {
    auto gpu = make_gpu();
    // Filters are told apart by their place in the variant, so reordering its alternatives changes
    // what these two lines test.
    EXPECT_FALSE(gpu->is_filter_supported(Filter{Filter::Value(std::in_place_index<8>)}));
    EXPECT_TRUE(gpu->is_filter_supported(Filter{Filter::Value(std::in_place_index<1>)}));
    EXPECT_TRUE(gpu->debug_info().starts_with("Renderer: vulk\n"));
    {
        // Twelve lines in their order, joined without a newline at the end.
        std::vector<std::string> lines;
        std::istringstream in(gpu->debug_info());
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        const char* prefixes[] = {"Renderer: vulk",
                                  "Adapter Backend: Vulkan",
                                  "Adapter Name: \"",
                                  "Adapter Device Type: Cpu",
                                  "Adapter Driver Name: \"",
                                  "Adapter Driver Info: \"",
                                  "Enabled features: Features(",
                                  "Available features: Features(",
                                  "Current limits: Limits { max_texture_dimension_1d: ",
                                  "Surface quality: ",
                                  "Surface samples: ",
                                  "Surface size: Extent3d { width: "};
        // Stops here on a different number of lines, as the loop below indexes all twelve.
        ASSERT_EQ(lines.size(), 12u) << gpu->debug_info();
        for (size_t i = 0; i < 12; ++i) EXPECT_TRUE(lines[i].starts_with(prefixes[i])) << lines[i];
        // Needs a check of its own, because reading line by line gives the same twelve lines with
        // or without a final newline.
        EXPECT_FALSE(gpu->debug_info().ends_with("\n"));
    }
    uint64_t changes = gpu->texture_changes();
    // Turning partial redraw off, even twice, and noting a skipped frame must leave the change
    // count alone: no texture content has changed, and a higher count would make caches redraw for
    // nothing.
    gpu->set_partial_redraw(false);
    gpu->set_partial_redraw(false);
    gpu->note_skipped_frame();
    EXPECT_EQ(gpu->take_redraw_stats().skipped, 1u);
    EXPECT_EQ(gpu->texture_changes(), changes);
}

}  // namespace
}  // namespace vindle::render::gpu
