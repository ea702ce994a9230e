#pragma once
// Video streams, exported and imported assets, frame labels and scenes, product
// info and the header of lossless bitmaps. Strings and data are views into the
// tag data.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "swf/error.hpp"
#include "swf/read.hpp"

namespace vindle::swf {

// The value is the SWF codec id; 1 has none.
enum class VideoCodec : uint8_t {
    None = 0,
    H263 = 2,
    ScreenVideo = 3,
    Vp6 = 4,
    Vp6WithAlpha = 5,
    ScreenVideoV2 = 6,
    H264 = 7,
};
std::string_view video_codec_name(VideoCodec c);

// 0 per-packet setting, 1 off, 2 to 5 levels 1 to 4.
enum class VideoDeblocking : uint8_t {
    UseVideoPacketValue = 0,
    None = 1,
    Level1 = 2,
    Level2 = 3,
    Level3 = 4,
    Level4 = 5
};

struct DefineVideoStream {
    uint16_t id = 0;
    uint16_t num_frames = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    VideoDeblocking deblocking = VideoDeblocking::UseVideoPacketValue;
    bool is_smoothed = false;
    VideoCodec codec = VideoCodec::None;
};

struct ExportedAsset {
    uint16_t id = 0;
    SwfStr name;
};

struct ImportAssets {
    SwfStr url;
    std::vector<ExportedAsset> imports;
};

struct FrameLabel {
    SwfStr label;
    bool is_anchor = false;
};

struct FrameLabelData {
    uint32_t frame_num = 0;
    SwfStr label;
};

struct DefineSceneAndFrameLabelData {
    std::vector<FrameLabelData> scenes;
    std::vector<FrameLabelData> frame_labels;
};

struct ProductInfo {
    uint32_t product_id = 0;
    uint32_t edition = 0;
    uint8_t major_version = 0;
    uint8_t minor_version = 0;
    uint64_t build_number = 0;
    uint64_t compilation_date = 0;
};

// The pixel layout of a lossless bitmap (the SWF record's, not the renderer's).
struct BitmapFormat {
    enum class Kind : uint8_t { ColorMap8, Rgb15, Rgb32 };
    Kind kind = Kind::Rgb32;
    uint8_t num_colors = 0;  // ColorMap8: the colour table size minus one, as stored
    friend bool operator==(const BitmapFormat&, const BitmapFormat&) = default;
};

struct DefineBitsLossless {
    uint8_t version = 1;
    uint16_t id = 0;
    BitmapFormat format{};
    uint16_t width = 0;
    uint16_t height = 0;
    std::span<const uint8_t> data;  // zlib-compressed colour table and pixels
};

// "ColorMap8 { num_colors: 255 }", "Rgb15", "Rgb32"
std::string debug_string(const BitmapFormat& f);

Result<DefineVideoStream> read_define_video_stream(Reader& r);
Result<std::vector<ExportedAsset>> read_export_assets(Reader& r);
Result<ImportAssets> read_import_assets(Reader& r);
Result<ImportAssets> read_import_assets_2(Reader& r);
Result<FrameLabel> read_frame_label(Reader& r);
Result<DefineSceneAndFrameLabelData> read_define_scene_and_frame_label_data(Reader& r);
Result<ProductInfo> read_product_info(Reader& r);
Result<DefineBitsLossless> read_define_bits_lossless(Reader& r, uint8_t version);

}  // namespace vindle::swf
