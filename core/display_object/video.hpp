#pragma once
// `Video`: the display object of an embedded video stream (DefineVideoStream)
// or of a script's video source. An embedded stream keeps the VideoFrame tags of
// its movie by frame number; the placed ratio says which frame is shown. The
// frame is decoded on demand when the object is drawn: from the picture decoded
// last when the wanted frame follows it, otherwise from the nearest keyframe at
// or before it (seeking).
//
// Mended input: frames numbered beyond the stream's frame count, or arriving out
// of order, are kept but never decoded past the stream; a frame that fails to
// decode keeps the last picture and is reported once per stream; a stream
// without any known keyframe is decoded from its first frame, at most once per
// seek.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/display_object/display_object.hpp"
#include "core/movie/tag_utils.hpp"
#include "render/bitmap/bitmap.hpp"
#include "swf/assets.hpp"
#include "video/video.hpp"

namespace vindle {

namespace video {
class VideoBackend;
}
class NetStreamData;

// The definition of one embedded stream, shared by its prototype and instances.
struct VideoStreamDefinition {
    uint16_t id = 0;
    uint16_t num_frames = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    swf::VideoCodec codec = swf::VideoCodec::None;
    swf::VideoDeblocking deblocking = swf::VideoDeblocking::UseVideoPacketValue;
    bool smoothing = false;
    // The encoded frames by frame number (0-based, as the tags number them).
    std::map<uint16_t, common::SwfSlice> frames;
    // The stream as registered with the video backend, once a frame was needed.
    std::optional<video::VideoStreamHandle> stream;
    bool registration_failed = false;
    // Frame numbers known to be keyframes (asked of the backend once it has the
    // stream), and the frames it was not asked about yet.
    std::set<uint16_t> keyframes;
    std::vector<uint16_t> unpreloaded;
    // The frame the stream's decoder decoded last (none: start at a keyframe).
    std::optional<uint16_t> backend_position;
    bool warned_decode = false;
};

namespace display_object {

class Video final : public TDisplayObject {
public:
    static constexpr DisplayObjectKind KIND = DisplayObjectKind::Video;

    // A video of `movie` sized 0 x 0 with no source and no script object.
    static gc::Gc<Video> create(gc::Mutation& mc, const common::SwfMovie& movie);
    // The prototype of a DefineVideoStream.
    static gc::Gc<Video> from_swf_tag(gc::Mutation& mc, const swf::DefineVideoStream& tag,
                                      const common::SwfMovie& movie);
    Video(std::shared_ptr<VideoStreamDefinition> stream, DisplayObjectBase base);

    void trace(gc::Tracer& t) const override;
    uint16_t id() const override { return stream_ ? stream_->id : 0; }
    DisplayObject instantiate(gc::Mutation& mc) const override;
    TwipsRect self_bounds(BoundsMode mode) const override;
    bool hit_test_self(TwipsPoint local, const Matrix& to_global) const override;
    void render_with_options(RenderContext& context, const RenderOptions& options) override;
    // A placement's new ratio shows another frame.
    void apply_place_object(gc::Mutation& mc, const swf::PlaceObject& place) override;

    // Stores a VideoFrame's data under its frame number; frames met after the
    // stream was registered are preloaded into it at once.
    void preload_swf_frame(uint16_t frame, common::SwfSlice data);

    // The shown frame: the ratio for an embedded stream.
    uint16_t wanted_frame() const { return base_.ratio; }
    // Decodes the wanted frame when it is not the picture held: from the held
    // picture when the wanted frame follows it, else from the nearest keyframe at
    // or before it. Returns whether a picture is held afterwards.
    bool seek(video::VideoBackend& backend, render::RenderBackend& renderer, uint16_t frame);
    // The picture held (its bitmap and pixel size), if any.
    const std::optional<render::BitmapInfo>& decoded_frame() const { return decoded_; }
    std::optional<uint16_t> decoded_frame_number() const { return decoded_number_; }
    const std::shared_ptr<VideoStreamDefinition>& stream() const { return stream_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    // The display size a script gives (flash.media.Video's constructor).
    void set_size(uint32_t width, uint32_t height) {
        width_ = width;
        height_ = height;
    }
    // The number of frames decoded since creation (each seek from a keyframe
    // counts every frame it passes).
    uint64_t frames_decoded() const { return frames_decoded_; }

    gc::Gc<gc::Object> avm1_object() const { return avm1_object_.get(); }
    void set_avm1_object(gc::Mutation& mc, gc::Gc<gc::Object> o) { avm1_object_.set(mc, o); }
    // The AS3 object of a video made by script (flash.media.Video); null otherwise.
    gc::Gc<gc::Object> avm2_object() const { return avm2_object_.get(); }
    void set_avm2_object(gc::Mutation& mc, gc::Gc<gc::Object> o) { avm2_object_.set(mc, o); }

    // A net stream as the source (null: the embedded stream, if any). While one
    // is attached the video shows the stream's last decoded frame.
    void attach_netstream(gc::Mutation& mc, gc::Gc<NetStreamData> stream);
    gc::Gc<NetStreamData> netstream() const { return netstream_.get(); }

private:
    // Registers the stream with the backend and preloads every frame held.
    bool ensure_registered(video::VideoBackend& backend);
    bool decode_one(video::VideoBackend& backend, render::RenderBackend& renderer, uint16_t number);

    std::shared_ptr<VideoStreamDefinition> stream_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::optional<render::BitmapInfo> decoded_;
    std::optional<uint16_t> decoded_number_;
    std::optional<uint16_t> failed_shown_;  // the frame whose decoding failed last
    uint64_t frames_decoded_ = 0;
    gc::Member<gc::Object> avm1_object_;
    gc::Member<gc::Object> avm2_object_;
    gc::Member<NetStreamData> netstream_;
};

}  // namespace display_object
}  // namespace vindle
