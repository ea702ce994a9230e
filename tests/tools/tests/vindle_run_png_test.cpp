// vindle-run --png: frames played through the real player, drawn by the software
// renderer and read back from the files it wrote.

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    std::array<uint8_t, 4> at(uint32_t x, uint32_t y) const {
        const size_t i = (size_t{y} * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

std::optional<Image> read_png(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Image out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) return std::nullopt;
    return out;
}

fs::path scratch(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("vindle-run-png-" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

int run(const std::string& args) {
    const std::string command = std::string(VINDLE_RUN) + " " + args;
    return std::system(command.c_str());
}

using Rgba = std::array<uint8_t, 4>;

TEST(VindleRunPng, FramesOfAPlacedMovedAndRemovedShape) {
    // 550 x 400 movie on #336699: a 100 x 100 red square placed at (20, 20) on
    // frame 1, moved to (120, 40) on frame 2, removed on frame 3.
    const fs::path out = scratch("three-frames");
    const std::string movie = std::string(VINDLE_SOURCE_DIR) + "/core/tests/fixtures/player/three_frames.swf";
    ASSERT_EQ(run(movie + " --frames 3 --png " + (out / "f-%d.png").string()), 0);

    const Rgba background{0x33, 0x66, 0x99, 255};
    const Rgba red{255, 0, 0, 255};
    struct Probe {
        int frame;
        uint32_t x, y;
        Rgba expected;
    };
    const Probe probes[] = {
        {1, 5, 5, background},    {1, 70, 70, red},          {1, 21, 21, red},
        {1, 118, 118, red},       {1, 122, 70, background},  {1, 70, 122, background},
        {2, 70, 70, background},  {2, 170, 90, red},         {2, 121, 41, red},
        {2, 218, 138, red},       {2, 222, 90, background},  {3, 70, 70, background},
        {3, 170, 90, background}, {3, 549, 399, background},
    };
    for (int frame = 1; frame <= 3; ++frame) {
        auto image = read_png(out / ("f-" + std::to_string(frame) + ".png"));
        ASSERT_TRUE(image) << "frame " << frame;
        EXPECT_EQ(image->width, 550u);
        EXPECT_EQ(image->height, 400u);
        for (const Probe& p : probes) {
            if (p.frame != frame) continue;
            EXPECT_EQ(image->at(p.x, p.y), p.expected) << "frame " << frame << " at " << p.x << "," << p.y;
        }
    }
    fs::remove_all(out);
}

// PSNR in dB of the frames `first`..`last` that vindle-run wrote (f-N.png in
// `out`) against ffmpeg's decode of the same movie (RGBA frames of w x h),
// frame N of the run compared with ffmpeg's frame ((N - 1) % ffmpeg_frames) + 1.
std::vector<double> psnr_against_ffmpeg(const std::string& movie, const fs::path& out, int frames, uint32_t w,
                                        uint32_t h, int ffmpeg_frames) {
    std::vector<double> result;
    const fs::path raw = out / "ffmpeg.rgba";
    const std::string decode =
        "ffmpeg -v error -y -i " + movie + " -f rawvideo -pix_fmt rgba " + raw.string();
    if (std::system(decode.c_str()) != 0) {
        ADD_FAILURE() << "ffmpeg is needed for this test";
        return result;
    }
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> reference((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    const size_t frame_bytes = size_t{w} * h * 4;
    if (reference.size() != size_t(ffmpeg_frames) * frame_bytes) {
        ADD_FAILURE() << "ffmpeg decoded " << reference.size() << " bytes";
        return result;
    }
    for (int frame = 1; frame <= frames; ++frame) {
        auto image = read_png(out / ("f-" + std::to_string(frame) + ".png"));
        if (!image || image->width != w || image->height != h) {
            ADD_FAILURE() << "frame " << frame << " missing or of another size";
            result.push_back(0);
            continue;
        }
        const size_t base = size_t((frame - 1) % ffmpeg_frames) * frame_bytes;
        double squared = 0;
        size_t samples = 0;
        for (size_t i = 0; i < frame_bytes; ++i) {
            if (i % 4 == 3) continue;
            const double d = double(image->rgba[i]) - double(reference[base + i]);
            squared += d * d;
            ++samples;
        }
        const double mse = squared / double(samples);
        result.push_back(mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse));
    }
    return result;
}

// ffmpeg's own SWF movie (an MJPEG frame as a bitmap-filled shape, the bitmap
// freed and defined again under the same id every frame) against ffmpeg's decode
// of the same file: every frame shows its own picture, and the loop back to frame
// 1 shows the first again.
TEST(VindleRunPng, MjpegFixtureMatchesFfmpegsDecodeFrameByFrame) {
    const fs::path out = scratch("mjpeg");
    const std::string movie =
        std::string(VINDLE_SOURCE_DIR) + "/core/tests/fixtures/timeline/mjpeg-3-frames.swf";
    ASSERT_EQ(run(movie + " --frames 5 --png " + (out / "f-%d.png").string()), 0);
    const std::vector<double> psnr = psnr_against_ffmpeg(movie, out, 5, 32, 24, 3);
    for (size_t i = 0; i < psnr.size(); ++i) EXPECT_GE(psnr[i], 35.0) << "frame " << i + 1;
    fs::remove_all(out);
}

TEST(VindleRunPng, FfmpegMjpegMoviePlaysFrameByFrame) {
    const fs::path out = scratch("mjpeg-24");
    const fs::path movie = out / "mj.swf";
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=12 -frames:v 24 -c:v mjpeg "
        "-f swf " +
        movie.string();
    ASSERT_EQ(std::system(make.c_str()), 0) << "ffmpeg is needed for this test";
    ASSERT_EQ(run(movie.string() + " --frames 24 --png " + (out / "f-%d.png").string()), 0);
    const std::vector<double> psnr = psnr_against_ffmpeg(movie.string(), out, 24, 320, 240, 24);
    for (size_t i = 0; i < psnr.size(); ++i) EXPECT_GE(psnr[i], 35.0) << "frame " << i + 1;
    fs::remove_all(out);
}

// The same picture as Sorenson H.263 video: video in movies is not drawn yet, but
// the movie plays through without failing.
TEST(VindleRunPng, FfmpegFlv1MovieStillPlays) {
    const fs::path out = scratch("flv1-24");
    const fs::path movie = out / "flv.swf";
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=12 -frames:v 24 -c:v flv1 "
        "-f swf " +
        movie.string();
    ASSERT_EQ(std::system(make.c_str()), 0) << "ffmpeg is needed for this test";
    ASSERT_EQ(run(movie.string() + " --frames 24 --png " + (out / "f-%d.png").string()), 0);
    for (int frame : {1, 24}) EXPECT_TRUE(read_png(out / ("f-" + std::to_string(frame) + ".png"))) << frame;
    fs::remove_all(out);
}

}  // namespace

namespace {

double psnr_of(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.rgba.empty()) return 0.0;
    double sum = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i) {
        const double d = double(a.rgba[i]) - double(b.rgba[i]);
        sum += d * d;
    }
    if (sum == 0) return INFINITY;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(a.rgba.size())));
}

}  // namespace

// --renderer gpu: the same frames drawn on Mesa's software Vulkan and read back,
// against the software renderer's.
TEST(VindleRunPng, GpuFramesMatchTheSoftwareRenderer) {
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    const std::string movie = std::string(VINDLE_SOURCE_DIR) + "/examples/sample.swf";
    const fs::path soft = scratch("sample-software");
    const fs::path gpu = scratch("sample-gpu");
    const int frames = 48;
    ASSERT_EQ(run(movie + " --frames " + std::to_string(frames) + " --png " + (soft / "f-%d.png").string()),
              0);
    ASSERT_EQ(run(movie + " --frames " + std::to_string(frames) + " --renderer gpu --png " +
                  (gpu / "f-%d.png").string()),
              0);
    for (int frame = 1; frame <= frames; ++frame) {
        const std::string name = "f-" + std::to_string(frame) + ".png";
        auto a = read_png(soft / name);
        auto b = read_png(gpu / name);
        ASSERT_TRUE(a && b) << "frame " << frame;
        EXPECT_GE(psnr_of(*a, *b), 35.0) << "frame " << frame;
    }
    fs::remove_all(soft);
    fs::remove_all(gpu);
}

// VINDLE_RASTER=tiny: the path layer draws the sample movie's frames, against
// the strip layer's. The two rasterisers may differ on anti-aliased edges only:
// a small mean difference, and few channels far apart, on every frame.
TEST(VindleRunPng, PathLayerFramesMatchTheStripLayer) {
    const std::string movie = std::string(VINDLE_SOURCE_DIR) + "/examples/sample.swf";
    const fs::path strips = scratch("sample-strips");
    const fs::path path = scratch("sample-path");
    const int frames = 60;
    const std::string args = movie + " --frames " + std::to_string(frames) + " --png ";
    unsetenv("VINDLE_RASTER");
    ASSERT_EQ(run(args + (strips / "f-%d.png").string()), 0);
    setenv("VINDLE_RASTER", "tiny", 1);
    const int rc = run(args + (path / "f-%d.png").string());
    unsetenv("VINDLE_RASTER");
    ASSERT_EQ(rc, 0);
    for (int frame = 1; frame <= frames; ++frame) {
        const std::string name = "f-" + std::to_string(frame) + ".png";
        auto a = read_png(strips / name);
        auto b = read_png(path / name);
        ASSERT_TRUE(a && b) << "frame " << frame;
        ASSERT_EQ(a->width, b->width);
        ASSERT_EQ(a->height, b->height);
        uint64_t sum = 0;
        size_t far = 0;
        for (size_t i = 0; i < a->rgba.size(); ++i) {
            const int d = std::abs(int(a->rgba[i]) - int(b->rgba[i]));
            sum += uint64_t(d);
            far += d > 48;
        }
        EXPECT_LE(double(sum) / double(a->rgba.size()), 1.0) << "frame " << frame;
        EXPECT_LE(far, a->rgba.size() / 500) << "frame " << frame;
    }
    fs::remove_all(strips);
    fs::remove_all(path);
}
