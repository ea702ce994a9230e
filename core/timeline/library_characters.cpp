// The library's bitmap characters (decoding the stored forms, the renderer's
// bitmap source) and the instantiation of characters into display objects.

#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/library.hpp"
#include "render/backend.hpp"
#include "render/bitmap/bitmap_stats.hpp"
#include "render/utils.hpp"

namespace vindle {

namespace {

constexpr std::string_view LIBRARY_CHARACTERS_LOG_TARGET = "vindle_core::library";

// One pixel from its bytes in memory order R, G, B, A.
uint32_t pack_rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Copying the bytes, rather than shifting them, gives the same memory order on little-endian
    // and big-endian machines; the integer's value differs between the two.
    const uint8_t bytes[4] = {r, g, b, a};
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

// A 5-bit channel to 8 bits, rounded: round(x * 255 / 31).
uint8_t expand5(uint32_t x) { return static_cast<uint8_t>((x * 4312815u + 253695u) >> 19); }

// Rows are padded to a multiple of 4 bytes: 5 becomes 8, and 8 stays 8.
size_t padded_row(size_t bytes) { return (bytes + 3) & ~size_t{3}; }

// Inflates the stored data and turns it into one packed word per pixel. A short count from
// inflate_into is not an error here: each format uses the bytes that were written, and pixels
// wholly past them keep the zero fill, which is transparent black.
std::expected<CompressedBitmap::Decoded, render::Error> decode_lossless(const CompressedBitmap::Lossless& l) {
    const uint64_t w = l.width, h = l.height;
    // Tested before the buffers are allocated, with the product taken in 64 bits; exactly
    // MAX_LOSSLESS_PIXELS is already refused.
    if (w * h >= MAX_LOSSLESS_PIXELS) return std::unexpected(render::Error::too_large());
    CompressedBitmap::Decoded out;
    out.width = l.width;
    out.height = l.height;
    out.transparent = true;
    if (w == 0 || h == 0) return out;
    out.pixels.assign(w * h, 0);
    switch (l.format.kind) {
        case swf::BitmapFormat::Kind::Rgb32: {
            // Inflates straight into the output's own storage, then rewrites each pixel in place.
            // The stored order is A, R, G, B; the bytes are read as arguments before the word that
            // covers them is written. Except in version 2, the first byte is ignored and alpha is
            // 255.
            std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(out.pixels.data()), out.pixels.size() * 4);
            auto written = render::inflate_into(l.data, bytes);
            if (!written) return std::unexpected(written.error());
            const size_t n = *written / 4;
            for (size_t i = 0; i < n; ++i) {
                const uint8_t* p = bytes.data() + i * 4;
                out.pixels[i] =
                    l.version == 2 ? pack_rgba(p[1], p[2], p[3], p[0]) : pack_rgba(p[1], p[2], p[3], 255);
            }
            break;
        }
        case swf::BitmapFormat::Kind::Rgb15: {
            const size_t row = padded_row(w * 2);
            std::vector<uint8_t> raw(row * h);
            auto written = render::inflate_into(l.data, raw);
            if (!written) return std::unexpected(written.error());
            for (size_t y = 0; y < h; ++y) {
                for (size_t x = 0; x < w; ++x) {
                    const size_t at = y * row + x * 2;
                    if (at + 2 > *written) break;
                    // Big-endian, with five bits each for red, green and blue from bit 14 down:
                    // bytes 7C 00 give 0x7C00, so red is 31 and the pixel becomes 255, 0, 0.
                    const uint32_t v = (uint32_t{raw[at]} << 8) | raw[at + 1];
                    out.pixels[y * w + x] = pack_rgba(expand5((v >> 10) & 0x1F), expand5((v >> 5) & 0x1F),
                                                      expand5(v & 0x1F), 255);
                }
            }
            break;
        }
        case swf::BitmapFormat::Kind::ColorMap8: {
            // The stored count is one less than the number of colours. The table comes first in
            // the inflated data, then the padded rows: with num_colors 3, version 1 and width 5,
            // the table takes 4 * 3 = 12 bytes and a row 8, so pixel x = 2, y = 1 is at 12 + 8 + 2
            // = 22.
            const size_t entries = size_t{l.format.num_colors} + 1;
            const size_t entry_size = l.version == 2 ? 4 : 3;
            const size_t row = padded_row(w);
            std::vector<uint8_t> raw(entries * entry_size + row * h);
            auto written = render::inflate_into(l.data, raw);
            if (!written) return std::unexpected(written.error());
            // Filling all 256 entries lets a pixel byte index the table without a range check;
            // indices past the stored colours get transparent black in version 2 and opaque black
            // otherwise.
            uint32_t table[256];
            const uint32_t missing = l.version == 2 ? pack_rgba(0, 0, 0, 0) : pack_rgba(0, 0, 0, 255);
            for (size_t i = 0; i < 256; ++i) {
                const size_t at = i * entry_size;
                if (i < entries && at + entry_size <= *written) {
                    const uint8_t* p = raw.data() + at;
                    table[i] = pack_rgba(p[0], p[1], p[2], entry_size == 4 ? p[3] : 255);
                } else {
                    table[i] = missing;
                }
            }
            const size_t base = entries * entry_size;
            for (size_t y = 0; y < h; ++y) {
                for (size_t x = 0; x < w; ++x) {
                    const size_t at = base + y * row + x;
                    if (at >= *written) break;
                    out.pixels[y * w + x] = table[raw[at]];
                }
            }
            break;
        }
    }
    return out;
}

}  // namespace

// Answers from the stored fields without decoding, so MovieLibrarySource::bitmap_size can report a
// size without touching the pixels.
uint32_t CompressedBitmap::width() const {
    if (const auto* j = std::get_if<Jpeg>(&value)) return j->width;
    return std::get<Lossless>(value).width;
}

uint32_t CompressedBitmap::height() const {
    if (const auto* j = std::get_if<Jpeg>(&value)) return j->height;
    return std::get<Lossless>(value).height;
}

// Lossless data takes the direct path above; a JPEG goes through the renderer's decoder, and its
// bytes are packed into words here. RGB results get alpha 255 and are reported as not transparent.
std::expected<CompressedBitmap::Decoded, render::Error> CompressedBitmap::decode_pixels() const {
    if (const auto* l = std::get_if<Lossless>(&value)) return decode_lossless(*l);
    auto bitmap = decode_for_renderer();
    if (!bitmap) return std::unexpected(bitmap.error());
    Decoded out;
    out.width = bitmap->width();
    out.height = bitmap->height();
    std::span<const uint8_t> bytes = bitmap->data();
    if (bitmap->format() == render::BitmapFormat::Rgb) {
        out.transparent = false;
        out.pixels.reserve(bytes.size() / 3);
        // The bound drops an incomplete pixel at the end.
        for (size_t i = 0; i + 3 <= bytes.size(); i += 3)
            out.pixels.push_back(pack_rgba(bytes[i], bytes[i + 1], bytes[i + 2], 255));
    } else {
        out.transparent = true;
        out.pixels.reserve(bytes.size() / 4);
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
            out.pixels.push_back(pack_rgba(bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]));
    }
    return out;
}

std::expected<render::Bitmap, render::Error> CompressedBitmap::decode_for_renderer() const {
    if (const auto* j = std::get_if<Jpeg>(&value)) {
        // Stays empty when the JPEG has no alpha data, which keeps that case apart from alpha data
        // that is present but empty.
        std::optional<std::span<const uint8_t>> alpha;
        if (j->alpha) alpha = std::span<const uint8_t>(*j->alpha);
        return render::decode_define_bits_jpeg(j->data, alpha);
    }
    const auto& l = std::get<Lossless>(value);
    swf::DefineBitsLossless tag;
    tag.version = l.version;
    tag.id = l.id;
    tag.format = l.format;
    tag.width = l.width;
    tag.height = l.height;
    tag.data = l.data;
    return render::decode_define_bits_lossless(tag);
}

gc::Gc<BitmapCharacter> MovieLibrary::bitmap_character(CharacterId id) const {
    auto b = bitmap(id);
    // The cast is unchecked and relies on bitmap(id) yielding nothing but BitmapCharacter objects.
    return b ? gc::static_gc_cast<BitmapCharacter>(b) : nullptr;
}

// ---------------------------------------------------------------------------
// The renderer's bitmap source

std::optional<render::BitmapSize> MovieLibrarySource::bitmap_size(uint16_t id) const {
    auto c = library_->bitmap_character(id);
    if (!c) return std::nullopt;
    return render::BitmapSize{c->compressed.width(), c->compressed.height()};
}

// Decodes and registers the bitmap on first use and remembers it through a weak handle, so the
// character does not keep the renderer's bitmap alive: the caller must hold the returned handle. A
// dropped or lost bitmap is decoded again from the compressed form.
std::optional<render::BitmapHandle> MovieLibrarySource::bitmap_handle(uint16_t id,
                                                                      render::RenderBackend& renderer) {
    auto c = library_->bitmap_character(id);
    if (!c) return std::nullopt;
    if (c->handle) {
        if (auto live = c->handle->upgrade(); live && !live->impl().is_lost()) return live;
    }
    const bool stats = render::bitmap_stats::on();
    const auto started = std::chrono::steady_clock::now();
    auto decoded = c->compressed.decode_for_renderer();
    std::expected<render::BitmapHandle, render::Error> registered =
        decoded ? [&]() -> std::expected<render::BitmapHandle, render::Error> {
        if (stats) {
            const auto group = std::holds_alternative<CompressedBitmap::Jpeg>(c->compressed.value)
                                   ? render::bitmap_stats::DecodeGroup::Jpeg
                                   : render::bitmap_stats::DecodeGroup::Lossless;
            // Recorded before registration: the time then covers decoding alone, and the size must
            // be read before `decoded` is moved into the renderer.
            render::bitmap_stats::record_decode(group, decoded->width(), decoded->height(),
                                                std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                    std::chrono::steady_clock::now() - started));
        }
        return renderer.register_bitmap_drawn_only(std::move(*decoded));
    }()
        : std::unexpected(decoded.error());
    if (!registered) {
        // Running out of memory is logged at debug level, other failures as errors. In both cases
        // no new handle is stored, so the next call tries again.
        if (registered.error().kind == render::ErrorKind::OutOfMemory) {
            logger(LIBRARY_CHARACTERS_LOG_TARGET)
                ->debug("Couldn't make bitmap character {}: {}", id, render::to_string(registered.error()));
        } else {
            logger(LIBRARY_CHARACTERS_LOG_TARGET)
                ->error("Failed to register bitmap character {}: {}", id,
                        render::to_string(registered.error()));
        }
        return std::nullopt;
    }
    c->handle = render::WeakBitmapHandle(*registered);
    return *registered;
}

// ---------------------------------------------------------------------------
// Instantiation

DisplayObject MovieLibrary::instantiate_by_id(CharacterId id, gc::Mutation& mc) const {
    // An unknown id gives a null object after logging. Null also comes back without a message for
    // a font, sound or binary data, so callers must test the result.
    auto c = character_by_id(id);
    if (!c) {
        logger(LIBRARY_CHARACTERS_LOG_TARGET)
            ->error("Tried to instantiate a non-registered character ID {}", id);
        return DisplayObject();
    }
    return instantiate_display_object(movie(), id, *c, mc);
}

DisplayObject MovieLibrary::instantiate_by_export_name(wstr::WStr name, gc::Mutation& mc) const {
    auto found = character_by_export_name(name);
    if (!found) {
        logger(LIBRARY_CHARACTERS_LOG_TARGET)
            ->error("Tried to instantiate a non-registered character {}",
                    std::string(name.to_utf8_lossy().view()));
        return DisplayObject();
    }
    return instantiate_display_object(movie(), found->first, found->second, mc);
}

DisplayObject MovieLibrary::instantiate_display_object(const common::SwfMovie& movie, CharacterId id,
                                                       const Character& character, gc::Mutation& mc) {
    switch (character.kind()) {
        case Character::Kind::Font:
        case Character::Kind::Sound:
        case Character::Kind::BinaryData: return DisplayObject();
        case Character::Kind::Bitmap: {
            auto bc = gc::static_gc_cast<BitmapCharacter>(character.object());
            // Decoded afresh from the compressed data on every call; the handle cached by
            // bitmap_handle plays no part here.
            auto decoded = bc->compressed.decode_pixels();
            if (!decoded) {
                logger(LIBRARY_CHARACTERS_LOG_TARGET)
                    ->warn("Couldn't decode bitmap character {}: {}", id, render::to_string(decoded.error()));
                return DisplayObject();
            }
            // Every instance gets its own pixels.
            std::vector<bitmap::Color> pixels = bitmap::colors_from_words(decoded->pixels);
            auto data = bitmap::BitmapData::new_with_pixels(mc, decoded->width, decoded->height,
                                                            decoded->transparent, std::move(pixels));
            auto b = display_object::Bitmap::create_with_data(mc, id, data, true);
            b->base().set_movie(mc, movie);
            if (gc::Gc<gc::Object> linked = bc->avm2_class.get()) b->set_avm2_class(mc, linked);
            return b;
        }
        default: {
            DisplayObject proto = character.display_object();
            if (!proto) return DisplayObject();
            // The registered object serves as the prototype from which the new one is made. A
            // movie the new object already carries is kept and `movie` only fills a gap, unlike
            // the bitmap case, which sets it unconditionally.
            DisplayObject obj = proto->instantiate(mc);
            if (obj && !obj->movie()) obj->base().set_movie(mc, movie);
            return obj;
        }
    }
}

}  // namespace vindle
