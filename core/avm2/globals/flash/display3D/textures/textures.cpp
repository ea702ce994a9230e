// The natives of flash.display3D.textures: every upload puts the pixels into
// the form of a BitmapData's store and copies them into the texture.

#include <fmt/format.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/byte_array_error.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/display3D/stage3d_natives.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/bitmap_data_object.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/stage3d_objects.hpp"
#include "core/bitmap/bitmap_data.hpp"
#include "core/context.hpp"
#include "render/backend.hpp"
#include "render/block_compression.hpp"

namespace vindle::avm2::globals::flash::display3D::textures {

using namespace stage3d_natives;

namespace {

// Uploads bitmaps, raw byte arrays and ATF files into Stage3D textures. The natives of the three
// texture classes read their arguments and pass on to shared helpers: upload_bitmap for a
// BitmapData, do_copy for raw pixels and upload_atf for compressed data. The helpers check the
// source against the texture and end in copy_pixels_to_texture, except that compressedAlpha blocks
// are sent as a command of their own. Missing data raises TypeError 2007, while unsupported cases
// are reported as stubs or log warnings and leave the texture alone.
constexpr std::string_view TEXTURE = "flash.display3D.textures.Texture";
constexpr std::string_view CUBE_TEXTURE = "flash.display3D.textures.CubeTexture";

render::RenderBackend* renderer_of(Activation& activation) {
    // Null without a context, so users of the result have to accept a null renderer.
    return activation.context != nullptr ? activation.context->renderer : nullptr;
}

// Copies a bitmap's whole pixel store into one layer of the texture. The layer is 0 except for
// cube textures, where it is the side.
Result<Value> upload_bitmap(Activation& activation, TextureObjectData& texture, const Value& source,
                            uint32_t layer) {
    auto* source_object = record_of<BitmapDataObjectData>(source);
    if (source_object == nullptr) return fail(make_error_2007(activation, "source"));
    bitmap::BitmapData data = source_object->bitmap_data();
    Context3DObjectData* context = texture.context_data();
    // A bitmap handle that tests false or a texture without a context ends the call quietly, after
    // the source's type has been checked.
    if (!data || context == nullptr) return Value::undefined();
    // This has to stay ahead of read, whose pixels are the ones uploaded.
    data.sync(renderer_of(activation));
    auto pixels = data.read();
    // The pointer leads into the store held by pixels, so that handle must outlive the copy below.
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels->pixels.data());
    const size_t size = pixels->pixels.size() * sizeof(bitmap::Color);
    // The size passed on must agree with width and height: a 16x16 bitmap is 1024 bytes. A store
    // of another size is skipped.
    if (size != pixels->area() * 4) return Value::undefined();
    copy_pixels_to_texture(*context, std::span<const uint8_t>(bytes, size), pixels->width, pixels->height,
                           texture.handle, layer);
    return Value::undefined();
}

std::string_view format_name(render::Context3DTextureFormat f) { return render::debug_name(f); }

// The byte-array upload of the three classes: the whole texture from w x h
// pixels of 4 bytes (b0 b1 b2 b3 is the pixel 0xAARRGGBB with A = b3, R = b0,
// G = b1, B = b2, taken as they are).
Result<Value> do_copy(Activation& activation, TextureObjectData& texture, const Value& data_value,
                      uint32_t offset, uint32_t layer, uint32_t miplevel) {
    auto* data = record_of<ByteArrayObjectData>(data_value);
    if (data == nullptr) return fail(make_error_2007(activation, "data"));
    // The checks run from here in a fixed order: level, format, context, then length. A call
    // refused by one of the first three therefore returns undefined even when its data is too
    // short.
    if (miplevel != 0) {
        method_stub(activation, TEXTURE, "uploadFromByteArray", "with miplevel != 0");
        return Value::undefined();
    }
    if (texture.format != render::Context3DTextureFormat::Bgra) {
        logger("vindle_core::avm2")
            ->warn("uploadFromByteArray with unsupported format: {}", format_name(texture.format));
        return Value::undefined();
    }
    Context3DObjectData* context = texture.context_data();
    if (context == nullptr || !texture.handle) return Value::undefined();
    const uint32_t w = texture.handle->width(), h = texture.handle->height();
    // The texture's size decides how much is read, in 64 bits so that large sizes cannot wrap. A
    // 16x8 texture takes 512 bytes, and with an offset of 8 the array must hold at least 520.
    const uint64_t n = uint64_t{w} * h * 4;
    std::vector<uint8_t> pixels;
    {
        auto storage = data->storage();
        const std::span<const uint8_t> bytes = storage->bytes();
        // The offset is compared first, which keeps the subtraction from wrapping. Bytes beyond
        // the needed range are ignored.
        if (offset > bytes.size() || bytes.size() - offset < n)
            return fail(to_avm(activation, common::ByteArrayError::EndOfFile));
        pixels.resize(static_cast<size_t>(n));
        // Stored as the bitmap store keeps pixels: red, green, blue, alpha in memory.
        const uint8_t* p = bytes.data() + offset;
        // The loop steps by whole pixels. It cannot run past either buffer, as the size is a
        // multiple of 4 and the source range was checked above.
        for (size_t i = 0; i < pixels.size(); i += 4) {
            const bitmap::Color c = bitmap::Color::rgba(p[i], p[i + 1], p[i + 2], p[i + 3]);
            std::memcpy(pixels.data() + i, &c.value, 4);
        }
    }
    copy_pixels_to_texture(*context, pixels, w, h, texture.handle, layer);
    return Value::undefined();
}

TextureObjectData* texture_of(const Value& receiver) { return record_of<TextureObjectData>(receiver); }

// An ATF file's first level into a compressed or compressedAlpha texture of its
// size: DXT5 blocks go to the renderer as they are (it keeps or decodes them),
// DXT1 blocks are decoded here into the texture's RGBA pixels. A file that does
// not match the texture is logged and uploads nothing.
void upload_atf(TextureObjectData& texture, ByteArrayObjectData& data, uint32_t offset) {
    Context3DObjectData* context = texture.context_data();
    if (context == nullptr || !texture.handle) return;
    // Returns nothing, so each failed check can log and leave in one statement. The script is not
    // told: the calling native returns undefined either way.
    auto warn = [](const std::string& why) {
        logger("vindle_core::avm2")
            ->warn("uploadCompressedTextureFromByteArray: {}; nothing is uploaded", why);
    };
    // Held to the end of the function, because the parser works on a view of these bytes, not on a
    // copy.
    auto storage = data.storage();
    const std::span<const uint8_t> bytes = storage->bytes();
    if (offset > bytes.size()) return warn("the offset is past the end of the data");
    std::string error;
    auto atf = render::parse_atf(bytes.subspan(offset), &error);
    if (!atf) return warn(error);
    // The texture's format, not the file's, picks the expected kind and the block format; a file
    // of the other kind is refused below.
    const bool alpha = texture.format == render::Context3DTextureFormat::CompressedAlpha;
    const auto wanted =
        alpha ? render::AtfTexture::Kind::CompressedAlpha : render::AtfTexture::Kind::Compressed;
    const uint32_t w = texture.handle->width(), h = texture.handle->height();
    // Cube files are refused too, since only a single image is uploaded here, into layer 0.
    if (atf->kind != wanted || atf->cube) return warn("the ATF file's format does not match the texture");
    if (atf->width != w || atf->height != h)
        return warn(fmt::format("the ATF file is {}x{}, the texture {}x{}", atf->width, atf->height, w, h));
    const auto format = alpha ? render::BlockFormat::Bc3 : render::BlockFormat::Bc1;
    // Both formats store 4x4 pixel blocks, 16 bytes each for BC3 and 8 for BC1. A 64x64 texture
    // has 256 blocks and so needs 4096 or 2048 bytes.
    const uint64_t n = render::block_bytes(format, w, h);
    if (atf->dxt.size() < n) return warn("the ATF file's DXT blocks are cut short");
    if (alpha) {
        render::Context3DCommand c;
        c.kind = render::Context3DCommandKind::CopyBitmapDataToTexture;
        // Cut to exactly the first level's size; the check above guarantees that many bytes, and
        // more may follow.
        c.bytes = atf->dxt.first(size_t(n));
        // Marks the bytes as compressed blocks. The same command otherwise carries RGBA pixels,
        // which is why this path cannot go through copy_pixels_to_texture.
        c.blocks = true;
        c.width = w;
        c.height = h;
        c.texture = texture.handle;
        context->with_context([&](render::Context3D& rc) { rc.process_command(c); });
        return;
    }
    auto decoded = render::decode_blocks(format, atf->dxt, w, h);
    if (!decoded) return;
    std::vector<uint8_t> pixels(decoded->size());
    // Decoded pixels are four bytes in red, green, blue, alpha order and are repacked through
    // Color, as do_copy does, so both paths hand over the same layout.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const uint8_t* p = decoded->data() + i;
        const bitmap::Color c = bitmap::Color::rgba(p[0], p[1], p[2], p[3]);
        std::memcpy(pixels.data() + i, &c.value, 4);
    }
    copy_pixels_to_texture(*context, pixels, w, h, texture.handle, 0);
}

}  // namespace

namespace texture {

Result<Value> upload_from_bitmap_data(Activation& activation, Value receiver, std::span<const Value> args) {
    TextureObjectData* t = texture_of(receiver);
    if (t == nullptr) return Value::undefined();
    // Tested before the level, so a null source raises the error even with a nonzero miplevel.
    if (arg(args, 0).is_nullish()) return fail(make_error_2007(activation, "source"));
    if (u32_arg(args, 1) != 0) {
        method_stub(activation, TEXTURE, "uploadFromBitmapData", "with miplevel != 0");
        return Value::undefined();
    }
    return upload_bitmap(activation, *t, arg(args, 0), 0);
}

Result<Value> upload_from_byte_array(Activation& activation, Value receiver, std::span<const Value> args) {
    TextureObjectData* t = texture_of(receiver);
    if (t == nullptr) return Value::undefined();
    // The script passes data, offset, miplevel, but do_copy takes the layer before the level: the
    // 0 is the layer and must stay in between.
    return do_copy(activation, *t, arg(args, 0), u32_arg(args, 1), 0, u32_arg(args, 2));
}

Result<Value> upload_compressed_texture_from_byte_array_internal(Activation& activation, Value receiver,
                                                                 std::span<const Value> args) {
    TextureObjectData* t = texture_of(receiver);
    if (t == nullptr) return Value::undefined();
    auto* data = record_of<ByteArrayObjectData>(arg(args, 0));
    if (data == nullptr) return fail(make_error_2007(activation, "data"));
    // The format the texture was created with decides the outcome: bgra fails with an error, the
    // two compressed formats go to the ATF upload, and the rest are only reported as stubs.
    if (t->format == render::Context3DTextureFormat::Bgra)
        return fail(Error::host("Support for compressed textures not compiled in."));
    if (t->format == render::Context3DTextureFormat::Compressed ||
        t->format == render::Context3DTextureFormat::CompressedAlpha) {
        upload_atf(*t, *data, u32_arg(args, 1));
        return Value::undefined();
    }
    method_stub(activation, TEXTURE, "uploadCompressedTextureFromByteArray", "with unsupported format");
    return Value::undefined();
}

}  // namespace texture

namespace cube_texture {

Result<Value> upload_from_bitmap_data(Activation& activation, Value receiver, std::span<const Value> args) {
    TextureObjectData* t = texture_of(receiver);
    if (t == nullptr) return Value::undefined();
    if (arg(args, 0).is_nullish()) return fail(make_error_2007(activation, "source"));
    // The side doubles as the texture layer: side 3 is written to layer 3.
    const uint32_t side = u32_arg(args, 1);
    if (u32_arg(args, 2) != 0) {
        method_stub(activation, CUBE_TEXTURE, "uploadFromBitmapData", "with miplevel != 0");
        return Value::undefined();
    }
    return upload_bitmap(activation, *t, arg(args, 0), side);
}

Result<Value> upload_from_byte_array(Activation& activation, Value receiver, std::span<const Value> args) {
    TextureObjectData* t = texture_of(receiver);
    if (t == nullptr) return Value::undefined();
    // Reported as a stub, yet the copy still goes ahead with the side as its layer.
    method_stub(activation, CUBE_TEXTURE, "uploadFromByteArray");
    return do_copy(activation, *t, arg(args, 0), u32_arg(args, 1), u32_arg(args, 2), u32_arg(args, 3));
}

// Uploads nothing on any path: once the receiver and data are accepted, a bgra texture gives an
// error and other formats a stub report.
Result<Value> upload_compressed_texture_from_byte_array(Activation& activation, Value receiver,
                                                        std::span<const Value> args) {
    TextureObjectData* t = texture_of(receiver);
    if (t == nullptr) return Value::undefined();
    method_stub(activation, CUBE_TEXTURE, "uploadCompressedTextureFromByteArray");
    if (record_of<ByteArrayObjectData>(arg(args, 0)) == nullptr)
        return fail(make_error_2007(activation, "data"));
    // An async request adds a report of its own and does not end the call.
    if (bool_arg(args, 2))
        method_stub(activation, CUBE_TEXTURE, "uploadCompressedTextureFromByteArray", "with async");
    if (t->format == render::Context3DTextureFormat::Bgra)
        return fail(Error::host("Support for compressed textures not compiled in."));
    method_stub(activation, CUBE_TEXTURE, "uploadCompressedTextureFromByteArray", "with unsupported format");
    return Value::undefined();
}

}  // namespace cube_texture

namespace rectangle_texture {

Result<Value> upload_from_bitmap_data(Activation& activation, Value receiver, std::span<const Value> args) {
    TextureObjectData* t = texture_of(receiver);
    if (t == nullptr) return Value::undefined();
    // There is no level argument to check, and upload_bitmap itself raises error 2007 for a source
    // that is not a bitmap, so no test is needed before it.
    return upload_bitmap(activation, *t, arg(args, 0), 0);
}

Result<Value> upload_from_byte_array(Activation& activation, Value receiver, std::span<const Value> args) {
    TextureObjectData* t = texture_of(receiver);
    if (t == nullptr) return Value::undefined();
    // Rectangle textures take only data and offset; layer and level are fixed at 0, so the level
    // check in do_copy cannot stop the call.
    return do_copy(activation, *t, arg(args, 0), u32_arg(args, 1), 0, 0);
}

}  // namespace rectangle_texture

}  // namespace vindle::avm2::globals::flash::display3D::textures
