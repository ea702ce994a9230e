// DefineBits decoding of JPEG and PNG tags against libjpeg-turbo (as djpeg uses it)
// and libpng called directly on the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "render/utils.hpp"

using namespace vindle::render;

namespace {

// Without padding, one decoded picture takes 1024 * 768 * 3 = 2359296 bytes as RGB and 3145728 as
// RGBA.
constexpr int W = 1024, H = 768;

// Builds a slanted gradient with a little noise, so that the encoders get neither flat colour nor
// pure noise. The seed is fixed, which makes the input the same in every run.
std::vector<uint8_t> test_pixels(int channels) {
    std::vector<uint8_t> px(size_t{W} * H * static_cast<size_t>(channels));
    uint32_t seed = 12345;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < channels; ++c) {
                seed = seed * 1103515245u + 12345u;
                // For example x = 100, y = 200, c = 0 gives (100 + 600) / 4 = 175 plus noise of 0
                // to 15. Larger sums wrap modulo 256 in the cast below.
                const int v = (x * (c + 1) + y * (3 - c)) / 4 + static_cast<int>((seed >> 16) & 15);
                // Channel 3 is alpha: it ignores v and runs from 128 to 255 with x, so no pixel is
                // fully transparent.
                px[(static_cast<size_t>(y) * W + x) * static_cast<size_t>(channels) +
                   static_cast<size_t>(c)] = static_cast<uint8_t>(c == 3 ? 128 + (x & 127) : v);
            }
    return px;
}

const std::vector<uint8_t>& jpeg_bytes() {
    // Encoded once, on the first call. The benchmarks call this before their timing loop, so the
    // encoding is not measured.
    static const std::vector<uint8_t> bytes = [] {
        const auto px = test_pixels(3);
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char* buf = nullptr;
        unsigned long len = 0;
        // With a null buffer the library allocates one itself and sets buf and len; it has to be
        // freed here, after the copy.
        jpeg_mem_dest(&c, &buf, &len);
        c.image_width = W;
        c.image_height = H;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        // Needs in_color_space to be set already, and would overwrite a quality set before it.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 85, TRUE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = const_cast<uint8_t*>(px.data()) + size_t{c.next_scanline} * W * 3;
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::vector<uint8_t> out(buf, buf + len);
        free(buf);
        return out;
    }();
    return bytes;
}

const std::vector<uint8_t>& png_bytes() {
    static const std::vector<uint8_t> bytes = [] {
        const auto px = test_pixels(4);
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        img.width = W;
        img.height = H;
        img.format = PNG_FORMAT_RGBA;
        png_alloc_size_t len = 0;
        // A null buffer makes this call only compute the size; the next one writes the data. The
        // row stride of 0 means tightly packed rows.
        png_image_write_to_memory(&img, nullptr, &len, 0, px.data(), 0, nullptr);
        std::vector<uint8_t> out(len);
        png_image_write_to_memory(&img, out.data(), &len, 0, px.data(), 0, nullptr);
        out.resize(len);
        return out;
    }();
    return bytes;
}

void BM_decode_jpeg_ours(benchmark::State& state) {
    const auto& j = jpeg_bytes();
    for (auto _ : state) benchmark::DoNotOptimize(decode_define_bits_jpeg(j, std::nullopt));
}

void BM_decode_jpeg_anchor(benchmark::State& state) {
    const auto& j = jpeg_bytes();
    for (auto _ : state) {
        jpeg_decompress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_decompress(&c);
        jpeg_mem_src(&c, j.data(), j.size());
        jpeg_read_header(&c, TRUE);
        // Set after jpeg_read_header, which fills in its own default, and before
        // jpeg_start_decompress, which fixes the output size used below.
        c.out_color_space = JCS_RGB;
        jpeg_start_decompress(&c);
        // Allocated inside the loop, so the cost of a fresh output buffer is part of the measured
        // time.
        std::vector<uint8_t> out(size_t{c.output_width} * c.output_height * 3);
        while (c.output_scanline < c.output_height) {
            JSAMPROW row = out.data() + size_t{c.output_scanline} * c.output_width * 3;
            jpeg_read_scanlines(&c, &row, 1);
        }
        jpeg_finish_decompress(&c);
        jpeg_destroy_decompress(&c);
        benchmark::DoNotOptimize(out);
    }
}

void BM_decode_png_ours(benchmark::State& state) {
    const auto& p = png_bytes();
    // The PNG bytes go through the same function as the JPEG ones.
    for (auto _ : state) benchmark::DoNotOptimize(decode_define_bits_jpeg(p, std::nullopt));
}

void BM_decode_png_anchor(benchmark::State& state) {
    const auto& p = png_bytes();
    for (auto _ : state) {
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&img, p.data(), p.size());
        // Replaces the format that the begin call read from the header. PNG_IMAGE_SIZE depends on
        // it, so it has to come first.
        img.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> out(PNG_IMAGE_SIZE(img));
        png_image_finish_read(&img, nullptr, out.data(), 0, nullptr);
        benchmark::DoNotOptimize(out);
    }
}

}  // namespace

// Each "ours" and "anchor" pair decodes the same bytes, so their times can be compared directly.
BENCHMARK(BM_decode_jpeg_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_jpeg_anchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_png_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_png_anchor)->Unit(benchmark::kMillisecond);
