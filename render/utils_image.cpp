// Decoding of the pictures embedded in SWF bitmap tags.
//
// libjpeg and libpng report fatal errors through a callback that must not return;
// ours longjmp back to the decoding function, which turns the error into a value.
// Only plain C data lives in the frames between setjmp and longjmp.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "base/log.hpp"
#include "render/utils.hpp"

namespace vindle::render {

namespace {

constexpr const char* UTILS_IMAGE_LOG_TARGET = "vindle_render::utils";

// The 64-bit parameters keep the product of two 32-bit sides from overflowing. A 16384 × 8192
// picture has 134217728 pixels, one more than the limit, and is refused.
bool too_many_pixels(uint64_t w, uint64_t h) { return w * h > MAX_DECODED_PIXELS; }

// Premultiplies straight-alpha RGBA in place: c becomes trunc(clamp(c · (a / 255))) in
// f32, through a table of every (a, c) pair computed once with that formula.
void premultiply_rgba(std::span<uint8_t> px) {
    // Built on the first call and shared afterwards; initialisation of a static local is
    // thread-safe. The alpha selects a row of 256 results, one for each colour value.
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(256 * 256);
        for (int a = 0; a < 256; ++a) {
            const float f = static_cast<float>(a) / 255.0f;
            for (int c = 0; c < 256; ++c)
                t[static_cast<size_t>(a) * 256 + static_cast<size_t>(c)] =
                    static_cast<uint8_t>(std::clamp(static_cast<float>(c) * f, 0.0f, 255.0f));
        }
        return t;
    }();
    for (size_t i = 0; i + 4 <= px.size(); i += 4) {
        const uint8_t a = px[i + 3];
        // Row 255 maps each value to itself, so opaque pixels can be skipped.
        if (a == 255) continue;
        // At alpha 128 a colour of 200 becomes 100. Alpha 0 selects a row of zeros, so the colour
        // of a fully transparent pixel is lost.
        const uint8_t* row = table.data() + size_t{a} * 256;
        px[i] = row[px[i]];
        px[i + 1] = row[px[i + 1]];
        px[i + 2] = row[px[i + 2]];
    }
}

// ---------------------------------------------------------------------------
// zlib

std::string zlib_message(const z_stream& zs, int ret) {
    // zlib's own text is preferred when it set one; the switch covers codes that come without it.
    if (zs.msg) return zs.msg;
    switch (ret) {
        case Z_MEM_ERROR: return "out of memory";
        case Z_NEED_DICT: return "deflate stream requires a dictionary";
        default: return "corrupt deflate stream";
    }
}

// Runs inflate over `data` calling `room(written)` for output space; stops when the
// stream ends, the input runs out or `room` gives none.
template <typename Room>
std::expected<size_t, Error> run_inflate(std::span<const uint8_t> data, Room&& room) {
    // The zeroed struct matters: inflateInit reads the allocator fields, and null there selects
    // zlib's defaults.
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return std::unexpected(Error::invalid_zlib("out of memory"));
    // zlib reads the input without writing to it, hence the cast. It also advances next_in itself,
    // so the loop renews only avail_in.
    zs.next_in = const_cast<Bytef*>(data.data());
    size_t remaining_in = data.size();
    size_t written = 0;
    std::expected<size_t, Error> result = 0;
    for (;;) {
        // Asked again on each round with the running total, because `room` may grow and move its
        // buffer; a pointer kept from the last round could dangle.
        std::span<uint8_t> out = room(written);
        if (out.empty()) break;
        // zlib counts in uInt, which may be narrower than size_t. Offering at most 1 GiB at a time
        // lets larger buffers pass over several rounds without a truncated count.
        const uInt in_chunk = static_cast<uInt>(std::min<size_t>(remaining_in, 1u << 30));
        const uInt out_chunk = static_cast<uInt>(std::min<size_t>(out.size(), 1u << 30));
        zs.avail_in = in_chunk;
        zs.next_out = out.data();
        zs.avail_out = out_chunk;
        const int ret = ::inflate(&zs, Z_NO_FLUSH);
        // What was offered minus what is left is what this call consumed; the next line does the
        // same for output.
        remaining_in -= in_chunk - zs.avail_in;
        written += out_chunk - zs.avail_out;
        if (ret == Z_STREAM_END) break;
        if (ret == Z_BUF_ERROR) {
            // No progress possible: the input ended before the stream did. What was
            // decoded is kept.
            if (remaining_in == 0) break;
            continue;
        }
        // Z_NEED_DICT ends up here too, as preset dictionaries are not supported. Unlike a stream
        // that merely stops early, an error discards the count of bytes already decoded.
        if (ret != Z_OK) {
            result = std::unexpected(Error::invalid_zlib(zlib_message(zs, ret)));
            break;
        }
        // Spare output with no input left means that zlib has nothing more to give. If the output
        // is full instead, zlib may still hold decoded bytes, so the loop goes round again.
        if (remaining_in == 0 && zs.avail_out != 0) break;  // input exhausted mid-stream
    }
    // Each way out of the loop leads here, so the zlib state is released on errors as well.
    inflateEnd(&zs);
    if (!result) return result;
    return written;
}

}  // namespace

std::expected<std::vector<uint8_t>, Error> inflate(std::span<const uint8_t> data, size_t expected_size,
                                                   size_t max_size) {
    std::vector<uint8_t> out;
    // Starts with at least 64 bytes and at most one byte over the limit. That extra byte tells a
    // stream that overruns from one that fits exactly, so `max_size` itself must be below the
    // largest size_t.
    out.resize(std::min(std::max<size_t>(expected_size, 64), max_size + 1));
    bool over = false;
    auto r = run_inflate(data, [&](size_t written) -> std::span<uint8_t> {
        if (written > max_size) {
            over = true;
            return {};
        }
        // Grows only when full, by doubling up to the cap: with expected_size 10 and max_size 100
        // the buffer goes from 64 to 101 bytes.
        if (written == out.size()) out.resize(std::min(out.size() * 2, max_size + 1));
        return std::span<uint8_t>(out).subspan(written);
    });
    if (!r) return std::unexpected(r.error());
    // The second test is needed when the stream ends exactly on the extra byte: the loop then
    // stops before the lambda runs again, and `over` is still false.
    if (over || *r > max_size)
        return std::unexpected(Error::invalid_zlib("decompressed data exceeds the size limit"));
    // Cuts off the unused tail, so the result holds decoded bytes only, fewer than expected if the
    // stream was cut short.
    out.resize(*r);
    return out;
}

std::expected<size_t, Error> inflate_into(std::span<const uint8_t> data, std::span<uint8_t> out) {
    // Returns before the data is looked at, so a corrupt stream is not reported when there is
    // nothing to fill.
    if (out.empty()) return 0;
    // Once `out` is full the subspan is empty and decoding stops, leaving the rest of the stream
    // unread. A count below out.size() means that the stream was short, which is not an error
    // here; callers must compare.
    return run_inflate(data, [&](size_t written) { return out.subspan(written); });
}

// ---------------------------------------------------------------------------
// Formats

std::string_view debug_name(JpegTagFormat f) {
    switch (f) {
        case JpegTagFormat::Jpeg: return "Jpeg";
        case JpegTagFormat::JpegXr: return "JpegXr";
        case JpegTagFormat::Png: return "Png";
        case JpegTagFormat::Gif: return "Gif";
        case JpegTagFormat::Unknown: return "Unknown";
    }
    // Reached only by a value that is none of the enumerators.
    return "Unknown";
}

JpegTagFormat determine_jpeg_tag_format(std::span<const uint8_t> d) {
    auto starts = [&d](std::initializer_list<uint8_t> sig) {
        // The size test comes first so that std::equal does not read past the end of short input.
        return d.size() >= sig.size() && std::equal(sig.begin(), sig.end(), d.begin());
    };
    // Two bytes are enough to recognise a JPEG, so input of two or three bytes can be a Jpeg or
    // Unknown and nothing else.
    if (d.size() <= 1) return JpegTagFormat::Unknown;
    if (starts({0xFF, 0xD8})) return JpegTagFormat::Jpeg;
    if (d.size() <= 3) return JpegTagFormat::Unknown;
    if (starts({0x49, 0x49, 0xBC, 0x01})) return JpegTagFormat::JpegXr;
    // A stray end-of-image + start-of-image pair in front still counts as JPEG;
    // remove_invalid_jpeg_data drops it before decoding.
    if (starts({0xFF, 0xD9, 0xFF, 0xD8})) return JpegTagFormat::Jpeg;
    if (starts({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return JpegTagFormat::Png;
    if (starts({'G', 'I', 'F', '8', '9', 'a'}) || starts({'G', 'I', 'F', '8', '7', 'a'}))
        return JpegTagFormat::Gif;
    return JpegTagFormat::Unknown;
}

// Copies only when it must: a pair at the very start is dropped by narrowing the view, while one
// found further in, or a missing end marker, needs an owned buffer. A returned view still points
// into `data`, which the caller has to keep alive.
JpegBytes remove_invalid_jpeg_data(std::span<const uint8_t> data) {
    std::span<const uint8_t> view = data;
    std::vector<uint8_t> owned;
    bool is_owned = false;
    if (data.size() >= 4 && data[0] == 0xFF && data[1] == 0xD9 && data[2] == 0xFF && data[3] == 0xD8) {
        view = data.subspan(4);
    } else {
        size_t pos = 0;
        // Walks from marker to marker and stops at a byte that is not FF or with fewer than 4
        // bytes left. The bounds test comes first, so the subtraction cannot wrap.
        while (pos < data.size() && data.size() - pos >= 4 && data[pos] == 0xFF) {
            const uint8_t m = data[pos + 1];
            // Start-of-image and restart markers have no length field, so only the two marker
            // bytes are stepped over.
            if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) {
                pos += 2;
            } else if (m == 0xD9) {
                if (data[pos + 2] == 0xFF && data[pos + 3] == 0xD8) {
                    // Joins two streams into one: FF D8, tables, FF D9 FF D8, image becomes FF D8,
                    // tables, image. Reserving the full size leaves room for the end marker that
                    // may be appended below. The break means that only the first such pair is
                    // removed.
                    owned.reserve(data.size());
                    owned.assign(data.begin(), data.begin() + static_cast<ptrdiff_t>(pos));
                    owned.insert(owned.end(), data.begin() + static_cast<ptrdiff_t>(pos + 4), data.end());
                    is_owned = true;
                    break;
                }
                pos += 2;
            } else if (m == 0xC0) {
                // A baseline frame header ends the search, so the compressed scan data after it is
                // not walked as if it were segments.
                break;
            } else {
                // The big-endian length counts its own two bytes but not the marker: bytes 00 43
                // give 67, and pos moves by 69. A length pointing past the end simply ends the
                // loop.
                const size_t len = (size_t{data[pos + 2]} << 8) | data[pos + 3];
                pos += 2 + len;
            }
        }
    }
    std::span<const uint8_t> cur = is_owned ? std::span<const uint8_t>(owned) : view;
    // Tested on the data after the pair was removed; input shorter than two bytes counts as
    // lacking the marker.
    if (cur.size() < 2 || cur[cur.size() - 2] != 0xFF || cur[cur.size() - 1] != 0xD9) {
        vindle::logger(UTILS_IMAGE_LOG_TARGET)
            ->warn("JPEG is missing EOI marker and may not decode properly");
        // A view cannot grow, so it is copied first; a buffer already owned is extended in place.
        if (!is_owned) {
            owned.reserve(view.size() + 2);
            owned.assign(view.begin(), view.end());
            is_owned = true;
        }
        owned.push_back(0xFF);
        owned.push_back(0xD9);
    }
    if (is_owned) return JpegBytes(std::move(owned));
    return JpegBytes(view);
}

// ---------------------------------------------------------------------------
// JPEG

namespace {

// `pub` has to stay the first member: libjpeg hands back a pointer to it, which the error callback
// casts to the whole struct.
struct JpegErrorMgr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void vindle_jpeg_error_exit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorMgr*>(cinfo->err);
    // The text has to be formatted before the jump, while the failing decoder's state still
    // exists; jpeg_run destroys it after landing.
    err->pub.format_message(cinfo, err->message);
    std::longjmp(err->jump, 1);
}
// Replaces libjpeg's default of printing to stderr. Warnings about damaged data are therefore
// dropped, and they do not fail the decode.
extern "C" void vindle_jpeg_output_message(j_common_ptr) {}

// Scans the frame header for the 16-bit height and width, for pictures the decoder
// refuses by size (it caps both at 65500).
std::optional<std::pair<uint32_t, uint32_t>> scan_jpeg_size(std::span<const uint8_t> d) {
    // Starts behind the two-byte start-of-image marker, which is assumed and not checked.
    size_t pos = 2;
    while (pos + 4 <= d.size()) {
        if (d[pos] != 0xFF) return std::nullopt;
        const uint8_t m = d[pos + 1];
        // A marker may be preceded by extra FF fill bytes, so move on by one and look again.
        if (m == 0xFF) {
            ++pos;
            continue;
        }
        // These markers stand alone; reading a length after them would send the walk astray.
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            pos += 2;
            continue;
        }
        const size_t len = (size_t{d[pos + 2]} << 8) | d[pos + 3];
        // C4, C8 and CC lie in the same range but are not frame headers: Huffman tables, a
        // reserved code and arithmetic conditioning.
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        // Marker 2, length 2, precision 1, height 2 and width 2 make 9 bytes. FF C0 00 11 08 FF FF
        // 00 10 gives height 65535 and width 16, returned as (16, 65535).
        if (sof && pos + 9 <= d.size()) {
            const uint32_t h = (uint32_t{d[pos + 5]} << 8) | d[pos + 6];
            const uint32_t w = (uint32_t{d[pos + 7]} << 8) | d[pos + 8];
            return std::pair{w, h};
        }
        pos += 2 + len;
    }
    return std::nullopt;
}

enum class JpegStage { Header, Decode };

// Belongs to the caller, so what jpeg_run stores here survives the jump and the end of its frame.
// `too_big` is set only along with `failed`.
struct JpegResult {
    int failed = 0;   // 0 ok, 1 decoder error
    int too_big = 0;  // the decoder refused the dimensions
    uint32_t width = 0, height = 0;
    char message[JMSG_LENGTH_MAX] = {};
};

// Reads the headers (and, when `out` is given, decodes to RGB into it). `out` is
// sized here, before decoding, only after the pixel limit was checked by the caller's
// `accept` test. Holds only C data between setjmp and longjmp.
void jpeg_run(std::span<const uint8_t> bytes, std::vector<uint8_t>* out, std::vector<uint8_t>* row,
              bool (*accept)(uint32_t, uint32_t), JpegResult& res) {
    jpeg_decompress_struct cinfo;
    JpegErrorMgr err;
    // jpeg_std_error fills in the complete handler table, so the two overrides have to follow it.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = vindle_jpeg_error_exit;
    err.pub.output_message = vindle_jpeg_output_message;
    // Set before jpeg_create_decompress because that call can already report an error. A later
    // failure returns here with a non-zero value, the message is copied out of the local `err`,
    // and the decoder is released.
    if (setjmp(err.jump)) {
        res.failed = 1;
        res.too_big = err.pub.msg_code == JERR_IMAGE_TOO_BIG;
        std::memcpy(res.message, err.message, sizeof res.message);
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_create_decompress(&cinfo);
    // Reads straight from `bytes` without a copy, so they must stay valid until the decoder is
    // destroyed.
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    res.width = cinfo.image_width;
    res.height = cinfo.image_height;
    // A null `out` asks for the size alone. A refusal by `accept` also returns early with `failed`
    // still 0 and `out` untouched, so decode_jpeg tests the size itself beforehand.
    if (out == nullptr || !accept(res.width, res.height)) {
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    // libjpeg does not convert CMYK to RGB. It can turn YCCK into CMYK, so both are requested as
    // inks and converted below.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t w = cinfo.output_width, h = cinfo.output_height;
    out->assign(w * h * 3, 0);
    if (cmyk) row->assign(w * 4, 0);
    // Adobe's CMYK JPEGs store the inks inverted.
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        const size_t y = cinfo.output_scanline;
        // RGB lines are decoded straight into their final place; CMYK lines are 4 bytes per pixel
        // and go through `row` first.
        JSAMPROW dst = cmyk ? row->data() : out->data() + y * w * 3;
        if (jpeg_read_scanlines(&cinfo, &dst, 1) != 1) break;
        if (cmyk) {
            uint8_t* o = out->data() + y * w * 3;
            const uint8_t* s = row->data();
            for (size_t x = 0; x < w; ++x, s += 4, o += 3) {
                // Either way the value becomes the light left over, with 255 for no ink. Each
                // colour is then scaled by the black channel.
                const unsigned k = inverted ? s[3] : 255u - s[3];
                for (int c = 0; c < 3; ++c) {
                    const unsigned ink = inverted ? s[c] : 255u - s[c];
                    // Adding 127 rounds to nearest: 200 and 130 give 26127 / 255 = 102, where
                    // plain truncation would give 101.
                    o[c] = static_cast<uint8_t>((ink * k + 127) / 255);
                }
            }
        }
    }
    // Has to come before the destroy call; an error raised here still jumps back and fails the
    // picture.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

bool accept_jpeg_size(uint32_t w, uint32_t h) { return !too_many_pixels(w, h); }

std::expected<std::pair<uint32_t, uint32_t>, Error> jpeg_header_size(std::span<const uint8_t> bytes) {
    JpegResult res;
    jpeg_run(bytes, nullptr, nullptr, accept_jpeg_size, res);
    // For an oversized picture the size is still returned as a success, which lets decode_jpeg
    // choose between its two size errors.
    if (res.failed) {
        // Dimensions from 65501 to 65535 are valid but beyond the decoder's cap.
        if (res.too_big)
            if (auto s = scan_jpeg_size(bytes)) return *s;
        return std::unexpected(Error::invalid_jpeg(res.message));
    }
    return std::pair{res.width, res.height};
}

std::expected<Bitmap, Error> decode_jpeg(std::span<const uint8_t> data,
                                         std::optional<std::span<const uint8_t>> alpha) {
    // `bytes` may point into `repaired`, so this object has to live until decoding is over.
    const JpegBytes repaired = remove_invalid_jpeg_data(data);
    const std::span<const uint8_t> bytes = repaired.bytes();
    auto size = jpeg_header_size(bytes);
    if (!size) return std::unexpected(size.error());
    const auto [w, h] = *size;
    // The pixel limit is tested first: 65535 × 65535 is reported as too large, while 65535 × 16
    // passes it and gets the more specific error below.
    if (too_many_pixels(w, h)) return std::unexpected(Error::too_large());
    if (w > JPEG_MAX_DIMENSION || h > JPEG_MAX_DIMENSION)
        return std::unexpected(
            Error::invalid_jpeg("JPEG dimensions above 65500 are not supported by the decoder"));
    std::vector<uint8_t> rgb, row;
    JpegResult res;
    // A second run from the start, this time with buffers; the first one read only the headers.
    jpeg_run(bytes, &rgb, &row, accept_jpeg_size, res);
    if (res.failed) return std::unexpected(Error::invalid_jpeg(res.message));

    if (alpha) {
        const size_t n = rgb.size() / 3;
        // One byte more than needed tells a longer plane from an exact one.
        std::vector<uint8_t> a(n + 1);
        auto got = inflate_into(*alpha, a);
        if (!got) return std::unexpected(got.error());
        // For a 10 × 10 picture the buffer has 101 bytes: 100 is a match, 101 means the plane is
        // too long and less means it is short.
        if (*got == n) {
            std::vector<uint8_t> rgba(n * 4);
            for (size_t i = 0; i < n; ++i) {
                const uint8_t av = a[i];
                // Colours are capped, not scaled: 200 at alpha 128 becomes 128. This keeps each
                // channel at or below its alpha, as premultiplied pixels require.
                rgba[i * 4 + 0] = std::min(rgb[i * 3 + 0], av);
                rgba[i * 4 + 1] = std::min(rgb[i * 3 + 1], av);
                rgba[i * 4 + 2] = std::min(rgb[i * 3 + 2], av);
                rgba[i * 4 + 3] = av;
            }
            return Bitmap(w, h, BitmapFormat::Rgba, std::move(rgba));
        }
        // A plane of the wrong length is logged and ignored, and the picture comes back opaque. A
        // corrupt zlib stream, by contrast, has already failed the call above.
        vindle::logger(UTILS_IMAGE_LOG_TARGET)->error("Size mismatch in DefineBitsJPEG3 alpha data");
    }
    return Bitmap(w, h, BitmapFormat::Rgb, std::move(rgb));
}

// ---------------------------------------------------------------------------
// PNG

constexpr size_t PNG_MEMORY_LIMIT = 64u << 20;

// Serves libpng both as error pointer and as read pointer. It lives in the caller's frame, so the
// message and flags can still be read after the jump.
struct PngIo {
    std::span<const uint8_t> data;
    size_t pos = 0;
    bool eof = false;
    bool in_image = false;
    bool format_error = false;
    std::jmp_buf jump;
    char message[256] = {};
};

extern "C" void vindle_png_error(png_structp png, png_const_charp msg) {
    auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
    // A longer message is cut to 255 characters and a terminator.
    std::snprintf(io->message, sizeof io->message, "%s", msg ? msg : "libpng error");
    std::longjmp(io->jump, 1);
}
extern "C" void vindle_png_warning(png_structp, png_const_charp) {}
extern "C" void vindle_png_read(png_structp png, png_bytep out, size_t len) {
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    // `pos` never passes the end of the data, so the subtraction cannot wrap.
    if (io->data.size() - io->pos < len) {
        // Has to be set before png_error, which does not return; decode_png uses it to tell
        // cut-off input from malformed input.
        io->eof = true;
        png_error(png, "unexpected end of file");
    }
    std::memcpy(out, io->data.data() + io->pos, len);
    io->pos += len;
}

struct PngHeader {
    uint32_t width = 0, height = 0;
    int color_type = 0;  // after the transformations
    size_t rowbytes = 0;
    int passes = 1;
};

// The two errors are kept apart because decode_png rejects a bad header but may still return a
// bitmap when only the pixel data is bad.
enum class PngOutcome { Ok, HeaderError, ImageError, TooLarge };

// Reads the header (and the image into `out` when given). C data only across setjmp.
PngOutcome png_run(PngIo& io, PngHeader& hdr, std::vector<uint8_t>* out, std::vector<png_bytep>* rows) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, vindle_png_error, vindle_png_warning);
    if (!png) return PngOutcome::HeaderError;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return PngOutcome::HeaderError;
    }
    // `png` and `info` get their values before this point and change only when destroyed, so they
    // are still valid after a jump. `in_image` tells which phase failed.
    if (setjmp(io.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return io.in_image ? PngOutcome::ImageError : PngOutcome::HeaderError;
    }
    png_set_read_fn(png, &io, vindle_png_read);
    // Caps the memory for a single chunk, so a small file cannot demand a huge allocation through
    // its ancillary data.
    png_set_chunk_malloc_max(png, PNG_MEMORY_LIMIT);
    // Raises libpng's default limits on width and height to the format's maximum; the byte totals
    // are tested below instead.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(png, info);
    // Together with strip_16 this leaves one byte per channel: palettes become RGB, low-depth grey
    // becomes 8-bit, and a transparency chunk becomes an alpha channel.
    png_set_expand(png);
    png_set_strip_16(png);
    hdr.passes = png_set_interlace_handling(png);
    // Must follow the requests above and precede the queries below, which then describe the
    // transformed rows. A palette picture 10 pixels wide with transparency reports RGB_ALPHA and
    // 40 bytes per row.
    png_read_update_info(png, info);
    hdr.width = png_get_image_width(png, info);
    hdr.height = png_get_image_height(png, info);
    hdr.color_type = png_get_color_type(png, info);
    hdr.rowbytes = png_get_rowbytes(png, info);
    if (out == nullptr) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngOutcome::Ok;
    }
    // Output size checked before allocation: it must fit a bitmap.
    const uint64_t total = uint64_t{hdr.rowbytes} * hdr.height;
    // The second product assumes 4 bytes per pixel because grey with alpha takes 2 bytes here but
    // 4 in the finished bitmap.
    if (hdr.rowbytes == 0 || total > MAX_BITMAP_BYTES ||
        uint64_t{hdr.width} * hdr.height * 4 > MAX_BITMAP_BYTES) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngOutcome::TooLarge;
    }
    // From here on a failure counts as an image error, and the header fields are already filled
    // in.
    io.in_image = true;
    out->assign(total, 0);
    rows->resize(hdr.height);
    // The row pointers lead into `out`, which must not be resized before the image has been read.
    for (uint32_t y = 0; y < hdr.height; ++y) (*rows)[y] = out->data() + size_t{y} * hdr.rowbytes;
    png_read_image(png, rows->data());
    // Chunks after the pixel data are not read, so damage there goes unnoticed.
    png_destroy_read_struct(&png, &info, nullptr);
    return PngOutcome::Ok;
}

std::expected<Bitmap, Error> decode_png(std::span<const uint8_t> data) {
    PngIo io;
    io.data = data;
    PngHeader hdr;
    std::vector<uint8_t> buf;
    std::vector<png_bytep> rows;
    const PngOutcome r = png_run(io, hdr, &buf, &rows);
    if (r == PngOutcome::HeaderError) return std::unexpected(Error::invalid_png(io.message));
    if (r == PngOutcome::TooLarge) return std::unexpected(Error::too_large());
    if (r == PngOutcome::ImageError) {
        const std::string msg = io.message;
        // Running out of input or of memory is not a format error.
        if (io.eof || msg.find("memory") != std::string::npos)
            return std::unexpected(Error::invalid_png(msg));
        vindle::logger(UTILS_IMAGE_LOG_TARGET)->warn("Malformed PNG: {}", msg);
        // Keeps the picture's size but passes no pixel bytes, so damaged image data does not fail
        // the whole tag.
        return Bitmap(hdr.width, hdr.height, BitmapFormat::Rgba, {});
    }
    const size_t n = size_t{hdr.width} * hdr.height;
    // Rows may carry padding only for odd layouts; pack them to exactly width pixels.
    auto packed = [&](size_t bpp) {
        const size_t row = size_t{hdr.width} * bpp;
        if (row != hdr.rowbytes) {
            // Row 0 is already in place. Going upwards moves each row down before its bytes are
            // overwritten, and memmove allows source and target to overlap.
            for (size_t y = 1; y < hdr.height; ++y)
                std::memmove(buf.data() + y * row, buf.data() + y * hdr.rowbytes, row);
            buf.resize(row * hdr.height);
        }
    };
    switch (hdr.color_type) {
        case PNG_COLOR_TYPE_GRAY: {
            packed(1);
            std::vector<uint8_t> rgb(n * 3);
            for (size_t i = 0; i < n; ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = buf[i];
            return Bitmap(hdr.width, hdr.height, BitmapFormat::Rgb, std::move(rgb));
        }
        case PNG_COLOR_TYPE_RGB:
            packed(3);
            return Bitmap(hdr.width, hdr.height, BitmapFormat::Rgb, std::move(buf));
        case PNG_COLOR_TYPE_GRAY_ALPHA: {
            packed(2);
            std::vector<uint8_t> rgba(n * 4);
            for (size_t i = 0; i < n; ++i) {
                const unsigned g = buf[i * 2], a = buf[i * 2 + 1];
                // Premultiplies in integers, rounding down: grey 200 at alpha 128 gives 25600 /
                // 255 = 100.
                const uint8_t c = static_cast<uint8_t>(g * a / 255);
                rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = c;
                rgba[i * 4 + 3] = static_cast<uint8_t>(a);
            }
            return Bitmap(hdr.width, hdr.height, BitmapFormat::Rgba, std::move(rgba));
        }
        case PNG_COLOR_TYPE_RGB_ALPHA:
            packed(4);
            // PNG stores straight alpha, so the colours are multiplied here, as the grey case does
            // in its loop.
            premultiply_rgba(buf);
            return Bitmap(hdr.width, hdr.height, BitmapFormat::Rgba, std::move(buf));
        // Palette pictures were already expanded in png_run, so they do not normally arrive here.
        default: return std::unexpected(Error::invalid_png("Unexpected PNG ColorType::Indexed"));
    }
}

std::expected<std::pair<uint32_t, uint32_t>, Error> png_dimensions(std::span<const uint8_t> data) {
    PngIo io;
    io.data = data;
    PngHeader hdr;
    // With no output buffer png_run stops after the header, so the bitmap size limits are not
    // applied to this query.
    if (png_run(io, hdr, nullptr, nullptr) != PngOutcome::Ok)
        return std::unexpected(Error::invalid_png(io.message));
    return std::pair{hdr.width, hdr.height};
}

// ---------------------------------------------------------------------------
// GIF

constexpr uint64_t GIF_MEMORY_LIMIT = 50'000'000;

struct GifIo {
    std::span<const uint8_t> data;
    size_t pos = 0;
};

extern "C" int vindle_gif_read(GifFileType* gif, GifByteType* out, int len) {
    auto* io = static_cast<GifIo*>(gif->UserData);
    // Returns fewer bytes than asked at the end of the data, which giflib takes as a failed read.
    // A negative length counts as 0.
    const size_t n = std::min<size_t>(static_cast<size_t>(std::max(len, 0)), io->data.size() - io->pos);
    std::memcpy(out, io->data.data() + io->pos, n);
    io->pos += n;
    return static_cast<int>(n);
}

std::string gif_message(int code) {
    const char* s = GifErrorString(code);
    // giflib returns null for a code it does not know, and a std::string must not be built from
    // null.
    return s ? s : "GIF decoding error";
}

// Closes the file on each return of decode_gif. The frame descriptor and colour tables belong to
// the file, so they may not be used after that.
struct GifCloser {
    GifFileType* g;
    ~GifCloser() {
        if (g) DGifCloseFile(g, nullptr);
    }
};

std::expected<Bitmap, Error> decode_gif(std::span<const uint8_t> data) {
    GifIo io{data, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&io, vindle_gif_read, &err);
    if (!gif) return std::unexpected(Error::invalid_gif(gif_message(err)));
    GifCloser closer{gif};
    // -1 matches no pixel index, so without a control block no colour is treated as transparent.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            // A stream that ends between blocks has no frame.
            if (gif->Error == D_GIF_ERR_READ_FAILED) return std::unexpected(Error::empty_gif());
            return std::unexpected(Error::invalid_gif(gif_message(gif->Error)));
        }
        // The end of the file was reached before an image; a found image returns from inside the
        // loop.
        if (type == TERMINATE_RECORD_TYPE) return std::unexpected(Error::empty_gif());
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
                return std::unexpected(Error::invalid_gif(gif_message(gif->Error)));
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                DGifExtensionToGCB(ext[0], ext + 1, &gcb);
                // giflib gives -1 when the block names no transparent colour, which resets a value
                // from an earlier block.
                transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks have to be consumed until null comes back, or the next
            // record type would be read from the middle of the extension.
            while (ext != nullptr)
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
                    return std::unexpected(Error::invalid_gif(gif_message(gif->Error)));
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return std::unexpected(Error::invalid_gif(gif_message(gif->Error)));
        // The bitmap gets the frame's own size, and its offset on the logical screen is not
        // applied. The result can therefore differ from what gif_dimensions reports.
        const GifImageDesc& d = gif->Image;
        if (d.Width < 0 || d.Height < 0) return std::unexpected(Error::invalid_gif("invalid frame size"));
        const uint32_t w = static_cast<uint32_t>(d.Width), h = static_cast<uint32_t>(d.Height);
        // Counts RGBA bytes: 4000 × 3000 needs 48000000 and passes, 4000 × 3126 needs 50016000 and
        // is refused.
        if (uint64_t{w} * h * 4 > GIF_MEMORY_LIMIT)
            return std::unexpected(Error::invalid_gif("image is too large to decode"));
        // The frame's own colour table takes precedence over the one shared by the file.
        const ColorMapObject* cmap = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!cmap) return std::unexpected(Error::invalid_gif("no color table available for current frame"));
        std::vector<uint8_t> idx(size_t{w} * h);
        // A frame without area reads no lines and ends as an empty bitmap.
        if (w > 0 && h > 0) {
            auto read_row = [&](uint32_t y) {
                return DGifGetLine(gif, idx.data() + size_t{y} * w, static_cast<int>(w)) != GIF_ERROR;
            };
            bool ok = true;
            if (d.Interlace) {
                // Lines of an interlaced frame arrive in four passes. With 10 rows the order is 0,
                // 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
                static constexpr uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4 && ok; ++pass)
                    for (uint32_t y = start[pass]; y < h && ok; y += step[pass]) ok = read_row(y);
            } else {
                for (uint32_t y = 0; y < h && ok; ++y) ok = read_row(y);
            }
            // One unreadable line fails the picture; the rows read so far are not returned.
            if (!ok) return std::unexpected(Error::invalid_gif(gif_message(gif->Error)));
        }
        // Zero-filled, so pixels skipped below stay transparent black. The others get alpha 255,
        // which makes the result valid as premultiplied data without any multiplication.
        std::vector<uint8_t> rgba(size_t{w} * h * 4, 0);
        const int ncolors = cmap->ColorCount;
        for (size_t i = 0; i < idx.size(); ++i) {
            const int k = idx[i];
            if (k >= ncolors) continue;  // beyond the table: transparent black
            const GifColorType& c = cmap->Colors[k];
            if (k == transparent) continue;
            rgba[i * 4] = c.Red;
            rgba[i * 4 + 1] = c.Green;
            rgba[i * 4 + 2] = c.Blue;
            rgba[i * 4 + 3] = 255;
        }
        // Returns on the first image, so later frames of an animation are not read.
        return Bitmap(w, h, BitmapFormat::Rgba, std::move(rgba));
    }
}

std::expected<std::pair<uint32_t, uint32_t>, Error> gif_dimensions(std::span<const uint8_t> data) {
    GifIo io{data, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&io, vindle_gif_read, &err);
    if (!gif) return std::unexpected(Error::invalid_gif(gif_message(err)));
    // Opening the file has already read the screen descriptor, so no records need to be walked.
    const std::pair<uint32_t, uint32_t> r{static_cast<uint32_t>(std::max(gif->SWidth, 0)),
                                          static_cast<uint32_t>(std::max(gif->SHeight, 0))};
    DGifCloseFile(gif, nullptr);
    return r;
}

const char* const JPEG_XR = "JPEG-XR decoding not compiled";

}  // namespace

std::expected<Bitmap, Error> decode_define_bits_jpeg(std::span<const uint8_t> data,
                                                     std::optional<std::span<const uint8_t>> alpha) {
    const JpegTagFormat f = determine_jpeg_tag_format(data);
    // Only the JPEG path takes the alpha plane; for other formats it is dropped after this
    // warning, and decoding goes on.
    if (f != JpegTagFormat::Jpeg && alpha)
        vindle::logger(UTILS_IMAGE_LOG_TARGET)
            ->warn("DefineBitsJPEG contains non-JPEG data with alpha; probably incorrect");
    switch (f) {
        case JpegTagFormat::Jpeg: return decode_jpeg(data, alpha);
        case JpegTagFormat::Png: return decode_png(data);
        case JpegTagFormat::Gif: return decode_gif(data);
        case JpegTagFormat::JpegXr: return std::unexpected(Error::unimplemented(JPEG_XR));
        case JpegTagFormat::Unknown: break;
    }
    return std::unexpected(Error::unknown_type());
}

std::expected<std::pair<uint32_t, uint32_t>, Error> decode_define_bits_jpeg_dimensions(
    std::span<const uint8_t> data) {
    switch (determine_jpeg_tag_format(data)) {
        case JpegTagFormat::Jpeg: {
            const JpegBytes repaired = remove_invalid_jpeg_data(data);
            auto s = jpeg_header_size(repaired.bytes());
            // Applies the same pixel limit as decoding but not the limit per side: a 65535 × 16
            // picture yields its size here although decode_jpeg refuses it.
            if (s && too_many_pixels(s->first, s->second)) return std::unexpected(Error::too_large());
            return s;
        }
        case JpegTagFormat::Png: return png_dimensions(data);
        case JpegTagFormat::Gif: return gif_dimensions(data);
        case JpegTagFormat::JpegXr: return std::unexpected(Error::unimplemented(JPEG_XR));
        case JpegTagFormat::Unknown: break;
    }
    return std::unexpected(Error::unknown_type());
}

// ---------------------------------------------------------------------------
// Lossless

std::expected<Bitmap, Error> decode_define_bits_lossless(const swf::DefineBitsLossless& b) {
    const uint32_t w = b.width, h = b.height;
    if (too_many_pixels(w, h)) return std::unexpected(Error::too_large());
    // Returns before the data is inflated, so a corrupt stream is not reported for an empty
    // picture.
    if (w == 0 || h == 0) return Bitmap(w, h, BitmapFormat::Rgba, {});
    std::vector<uint8_t> out(size_t{w} * h * 4, 0);
    const bool v2 = b.version == 2;
    switch (b.format.kind) {
        case swf::BitmapFormat::Kind::Rgb32: {
            // Source and result both take 4 bytes per pixel, so the stream is inflated into the
            // output and rearranged in place.
            auto got = inflate_into(b.data, out);
            if (!got) return std::unexpected(got.error());
            // Only complete pixels are converted: 10 bytes give 2. Pixels that the stream never
            // reached stay all zero, and thus transparent even in version 1.
            const size_t whole = *got / 4;
            for (size_t i = 0; i < whole; ++i) {
                uint8_t* p = out.data() + i * 4;
                // Alpha comes first in the stream and has to be saved before the shift overwrites
                // it: 80 10 20 30 becomes 10 20 30 80.
                const uint8_t a = p[0];
                p[0] = p[1];
                p[1] = p[2];
                p[2] = p[3];
                p[3] = v2 ? a : 255;
            }
            break;
        }
        case swf::BitmapFormat::Kind::Rgb15: {
            // Rows are padded to 4 bytes, which is an even number of 2-byte pixels: a width of 5
            // is stored as 6 pixels, or 12 bytes.
            const size_t p = (size_t{w} + 1) & ~size_t{1};
            std::vector<uint8_t> src(size_t{h} * p * 2, 0);
            auto got = inflate_into(b.data, src);
            if (!got) return std::unexpected(got.error());
            // Scales 0..31 to 0..255 with rounding: 16 gives 4095 / 31 = 132, and 31 gives 255.
            auto widen = [](unsigned v) { return static_cast<uint8_t>((v * 255 + 15) / 31); };
            for (size_t y = 0; y < h; ++y) {
                const uint8_t* row = src.data() + y * p * 2;
                uint8_t* o = out.data() + y * w * 4;
                for (size_t x = 0; x < w; ++x) {
                    // The high byte comes first, with an unused top bit and then 5 bits each of
                    // red, green and blue. Bytes 7C 1F give 31, 0, 31, which is magenta. Pixels
                    // missing from a short stream become opaque black.
                    const unsigned b0 = row[x * 2], b1 = row[x * 2 + 1];
                    o[x * 4] = widen((b0 / 4) % 32);
                    o[x * 4 + 1] = widen((b0 % 4) * 8 + b1 / 32);
                    o[x * 4 + 2] = widen(b1 % 32);
                    o[x * 4 + 3] = 255;
                }
            }
            break;
        }
        case swf::BitmapFormat::Kind::ColorMap8: {
            // The field holds the number of colours minus one, so 255 means 256 entries. It must
            // not exceed 255, since `table` has room for 256.
            const size_t entries = size_t{b.format.num_colors} + 1;
            const size_t entry_size = v2 ? 4 : 3;
            const size_t palette_bytes = entries * entry_size;
            // Rows of one-byte indices are padded to a multiple of 4: a width of 5 takes 8 bytes.
            const size_t q = (size_t{w} + 3) & ~size_t{3};
            // The palette and the rows share one stream, with the palette first. The buffer starts
            // as zeros, so pixels missing from a short stream use index 0.
            std::vector<uint8_t> src(palette_bytes + size_t{h} * q, 0);
            auto got = inflate_into(b.data, src);
            if (!got) return std::unexpected(got.error());
            uint8_t table[256][4];
            for (auto& e : table) {
                e[0] = e[1] = e[2] = 0;
                // An index beyond the palette stays within the 256 rows and gives transparent
                // black in version 2, opaque black in version 1.
                e[3] = v2 ? 0 : 255;
            }
            for (size_t i = 0; i < entries; ++i) {
                const uint8_t* e = src.data() + i * entry_size;
                table[i][0] = e[0];
                table[i][1] = e[1];
                table[i][2] = e[2];
                // Version 1 entries have only 3 bytes, so e[3] would already belong to the next
                // entry.
                table[i][3] = v2 ? e[3] : 255;
            }
            for (size_t y = 0; y < h; ++y) {
                const uint8_t* row = src.data() + palette_bytes + y * q;
                uint8_t* o = out.data() + y * w * 4;
                // Only w indices are used from each row of q bytes; the padding is skipped.
                for (size_t x = 0; x < w; ++x) std::memcpy(o + x * 4, table[row[x]], 4);
            }
            break;
        }
    }
    return Bitmap(w, h, BitmapFormat::Rgba, std::move(out));
}

}  // namespace vindle::render
