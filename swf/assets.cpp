/*
 * Decodes the bodies of SWF tags that define, export or import assets, label frames or describe
 * the producing tool. The readers take a Reader placed at the start of the tag body and consume
 * fields strictly in file order, so reordering the reads would change their meaning. VINDLE_TRY
 * hands a failed read straight back to the caller, leaving the reader partway through the tag.
 * Export and both import tags share one list reader.
 */
#include "swf/assets.hpp"

#include <algorithm>

namespace vindle::swf {

std::string_view video_codec_name(VideoCodec c) {
    switch (c) {
        case VideoCodec::None: return "None";
        case VideoCodec::H263: return "H263";
        case VideoCodec::ScreenVideo: return "ScreenVideo";
        case VideoCodec::Vp6: return "Vp6";
        case VideoCodec::Vp6WithAlpha: return "Vp6WithAlpha";
        case VideoCodec::ScreenVideoV2: return "ScreenVideoV2";
        case VideoCodec::H264: return "H264";
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new codec is left out.
    return "";
}

std::string debug_string(const BitmapFormat& f) {
    switch (f.kind) {
        case BitmapFormat::Kind::ColorMap8:
            return "ColorMap8 { num_colors: " + std::to_string(f.num_colors) + " }";
        case BitmapFormat::Kind::Rgb15: return "Rgb15";
        case BitmapFormat::Kind::Rgb32: return "Rgb32";
    }
    return "";
}

Result<DefineVideoStream> read_define_video_stream(Reader& r) {
    DefineVideoStream v;
    v.id = VINDLE_TRY(r.read_u16());
    v.num_frames = VINDLE_TRY(r.read_u16());
    v.width = VINDLE_TRY(r.read_u16());
    v.height = VINDLE_TRY(r.read_u16());
    uint8_t flags = VINDLE_TRY(r.read_u8());
    uint8_t codec = VINDLE_TRY(r.read_u8());
    // Accepts 0 and 2 to 7. This has to come before the cast below, which relies on the enum using
    // the same numbers as the file.
    if (codec == 1 || codec > 7) return std::unexpected(Error::invalid_data("Invalid video codec."));
    // Bit 0 is smoothing and bits 1 to 3 are deblocking: flags 0x05 mean smoothed with deblocking
    // 2. The upper four bits are ignored.
    uint8_t deblocking = (flags >> 1) & 7;
    if (deblocking >= 6) return std::unexpected(Error::invalid_data("Invalid video deblocking value."));
    v.codec = static_cast<VideoCodec>(codec);
    v.deblocking = static_cast<VideoDeblocking>(deblocking);
    v.is_smoothed = (flags & 1) != 0;
    return v;
}

namespace {

Result<std::vector<ExportedAsset>> read_asset_list(Reader& r) {
    uint16_t count = VINDLE_TRY(r.read_u16());
    std::vector<ExportedAsset> out;
    // The count comes from the file, so it does not decide the allocation alone. An entry takes at
    // least two bytes, so the bytes left are a sufficient upper bound: a count of 65535 with 10
    // bytes left reserves 10, and the loop then fails on a read.
    out.reserve(std::min<size_t>(count, r.remaining()));
    for (uint16_t i = 0; i < count; ++i) {
        ExportedAsset a;
        a.id = VINDLE_TRY(r.read_u16());
        a.name = VINDLE_TRY(r.read_str());
        out.push_back(a);
    }
    return out;
}

}  // namespace

Result<std::vector<ExportedAsset>> read_export_assets(Reader& r) { return read_asset_list(r); }

Result<ImportAssets> read_import_assets(Reader& r) {
    ImportAssets i;
    i.url = VINDLE_TRY(r.read_str());
    i.imports = VINDLE_TRY(read_asset_list(r));
    return i;
}

// Differs from read_import_assets only in two bytes between the URL and the list. They must be
// consumed, or they would be taken for the list's count.
Result<ImportAssets> read_import_assets_2(Reader& r) {
    ImportAssets i;
    i.url = VINDLE_TRY(r.read_str());
    (void)VINDLE_TRY(r.read_u8());  // reserved
    (void)VINDLE_TRY(r.read_u8());  // reserved
    i.imports = VINDLE_TRY(read_asset_list(r));
    return i;
}

Result<FrameLabel> read_frame_label(Reader& r) {
    FrameLabel f;
    f.label = VINDLE_TRY(r.read_str());
    // The anchor byte is optional even from version 6 on, so a label that ends the tag is valid
    // and is_anchor keeps its default.
    if (r.version() >= 6 && !r.empty()) f.is_anchor = VINDLE_TRY(r.read_u8()) != 0;
    return f;
}

Result<DefineSceneAndFrameLabelData> read_define_scene_and_frame_label_data(Reader& r) {
    DefineSceneAndFrameLabelData d;
    uint32_t scenes = VINDLE_TRY(r.read_encoded_u32());
    // The count can be any 32-bit value, so at most 256 entries are reserved up front. A list of
    // 1000 still loads, with the vector growing as entries are actually read.
    d.scenes.reserve(std::min<uint32_t>(scenes, 256));
    for (uint32_t i = 0; i < scenes; ++i) {
        FrameLabelData s;
        s.frame_num = VINDLE_TRY(r.read_encoded_u32());
        s.label = VINDLE_TRY(r.read_str());
        d.scenes.push_back(s);
    }
    uint32_t labels = VINDLE_TRY(r.read_encoded_u32());
    d.frame_labels.reserve(std::min<uint32_t>(labels, 256));
    for (uint32_t i = 0; i < labels; ++i) {
        FrameLabelData l;
        l.frame_num = VINDLE_TRY(r.read_encoded_u32());
        l.label = VINDLE_TRY(r.read_str());
        d.frame_labels.push_back(l);
    }
    return d;
}

// A fixed layout of 26 bytes: 4 + 4 + 1 + 1 + 8 + 8.
Result<ProductInfo> read_product_info(Reader& r) {
    ProductInfo p;
    p.product_id = VINDLE_TRY(r.read_u32());
    p.edition = VINDLE_TRY(r.read_u32());
    p.major_version = VINDLE_TRY(r.read_u8());
    p.minor_version = VINDLE_TRY(r.read_u8());
    p.build_number = VINDLE_TRY(r.read_u64());
    p.compilation_date = VINDLE_TRY(r.read_u64());
    return p;
}

// The version is not in the tag body; the caller supplies it and it is stored without affecting
// the parse.
Result<DefineBitsLossless> read_define_bits_lossless(Reader& r, uint8_t version) {
    DefineBitsLossless b;
    b.version = version;
    b.id = VINDLE_TRY(r.read_u16());
    uint8_t format = VINDLE_TRY(r.read_u8());
    b.width = VINDLE_TRY(r.read_u16());
    b.height = VINDLE_TRY(r.read_u16());
    // Waits until the size has been read, because the extra byte of format 3 follows the height in
    // the file. That byte is kept as read.
    switch (format) {
        case 3: b.format = BitmapFormat{BitmapFormat::Kind::ColorMap8, VINDLE_TRY(r.read_u8())}; break;
        case 4: b.format = BitmapFormat{BitmapFormat::Kind::Rgb15, 0}; break;
        case 5: b.format = BitmapFormat{BitmapFormat::Kind::Rgb32, 0}; break;
        default: return std::unexpected(Error::invalid_data("Invalid bitmap format."));
    }
    // Takes whatever is left of the tag, still undecoded, so it must be the last read.
    b.data = r.read_to_end();
    return b;
}

}  // namespace vindle::swf
