// Embedded video: the stream definition with its frames and keyframes, decoding
// the shown frame on demand, bounds and drawing.

#include "core/display_object/video.hpp"

#include <algorithm>
#include <utility>

#include "base/log.hpp"
#include "core/context.hpp"
#include "core/display_object/stage.hpp"
#include "core/render/render_base.hpp"
#include "core/render/video.hpp"
#include "core/streams/net_stream.hpp"
#include "video/software/backend.hpp"

namespace vindle::display_object {

namespace {
constexpr std::string_view VIDEO_LOG_TARGET = "vindle_core::display_object::video";

// The cast carries the number over unchanged, so both enums have to number their codecs alike.
video::VideoCodec backend_codec(swf::VideoCodec c) {
    return static_cast<video::VideoCodec>(static_cast<uint8_t>(c));
}

video::VideoDeblocking backend_deblocking(swf::VideoDeblocking d) {
    // The decoders know "per packet" (0), "off" (1) and "always" (2); every level
    // filters each picture.
    switch (d) {
        case swf::VideoDeblocking::UseVideoPacketValue: return video::VideoDeblocking::UseVideoPacketValue;
        case swf::VideoDeblocking::None: return video::VideoDeblocking::Disabled;
        default: return video::VideoDeblocking::Level1;
    }
}
}  // namespace

// Makes a video without a stream definition: seeking is skipped when it draws, and pictures come
// from a net stream attached later.
gc::Gc<Video> Video::create(gc::Mutation& mc, const common::SwfMovie& movie) {
    auto v = mc.alloc<Video>(nullptr, DisplayObjectBase());
    if (movie) v->base().set_movie(mc, movie);
    return v;
}

gc::Gc<Video> Video::from_swf_tag(gc::Mutation& mc, const swf::DefineVideoStream& tag,
                                  const common::SwfMovie& movie) {
    auto def = std::make_shared<VideoStreamDefinition>();
    def->id = tag.id;
    def->num_frames = tag.num_frames;
    def->width = tag.width;
    def->height = tag.height;
    def->codec = tag.codec;
    def->deblocking = tag.deblocking;
    def->smoothing = tag.is_smoothed;
    auto v = mc.alloc<Video>(std::move(def), DisplayObjectBase());
    if (movie) v->base().set_movie(mc, movie);
    return v;
}

Video::Video(std::shared_ptr<VideoStreamDefinition> stream, DisplayObjectBase base)
    : TDisplayObject(KIND, std::move(base)), stream_(std::move(stream)) {
    if (stream_) {
        width_ = stream_->width;
        height_ = stream_->height;
    }
}

void Video::trace(gc::Tracer& t) const {
    TDisplayObject::trace(t);
    t.visit(avm1_object_);
    t.visit(avm2_object_);
    t.visit(netstream_);
}

// The old stream is compared before it is overwritten, so attaching the same one again keeps the
// cached bitmap.
void Video::attach_netstream(gc::Mutation& mc, gc::Gc<NetStreamData> stream) {
    if (netstream_.get() != stream) invalidate_cached_bitmap();
    netstream_.set(mc, stream);
}

void Video::apply_place_object(gc::Mutation& mc, const swf::PlaceObject& place) {
    // Read before the base call, which may change the ratio; only a real change drops the cached
    // bitmap.
    const uint16_t before = base_.ratio;
    TDisplayObject::apply_place_object(mc, place);
    if (base_.ratio != before) invalidate_cached_bitmap();
}

// The instance shares the stream definition, and with it the frames, keyframes, registration and
// decoder position. The decoded picture is not handed over, so each instance decodes its own.
DisplayObject Video::instantiate(gc::Mutation& mc) const {
    auto v = mc.alloc<Video>(stream_, base_.copy_for_instance());
    v->base().copy_movie_from(mc, base_);
    v->set_name(mc, name());
    return DisplayObject(v);
}

// Twenty twips make a pixel: 320 by 240 gives 6400 by 4800. The size is the video's own, whatever
// size the decoded picture has.
TwipsRect Video::self_bounds(BoundsMode) const {
    return TwipsRect{Twips(0), Twips(static_cast<int32_t>(width_) * 20), Twips(0),
                     Twips(static_cast<int32_t>(height_) * 20)};
}

bool Video::hit_test_self(TwipsPoint local, const Matrix&) const {
    return rect_contains(self_bounds(BoundsMode::Engine), local);
}

void Video::preload_swf_frame(uint16_t frame, common::SwfSlice data) {
    if (!stream_) return;
    // A frame number given twice keeps the later data and is queued again, so its keyframe status
    // is asked anew.
    stream_->frames.insert_or_assign(frame, std::move(data));
    // The backend is asked whether it is a keyframe once it has the stream.
    stream_->unpreloaded.push_back(frame);
}

// Needs a stream definition. Registers it with the backend once, then sorts the queued frames into
// keyframes and others. A failed registration is remembered in the shared definition, so no
// instance tries or warns again.
bool Video::ensure_registered(video::VideoBackend& backend) {
    VideoStreamDefinition& s = *stream_;
    if (s.registration_failed) return false;
    if (!s.stream) {
        auto h = backend.register_video_stream(s.num_frames, {s.width, s.height}, backend_codec(s.codec),
                                               backend_deblocking(s.deblocking));
        if (!h) {
            s.registration_failed = true;
            logger(VIDEO_LOG_TARGET)
                ->warn("Video stream {} cannot be played: {}", s.id, video::to_string(h.error()));
            return false;
        }
        s.stream = *h;
    }
    // The exchange empties the queue before the loop, so a later call asks only about frames added
    // since.
    for (uint16_t number : std::exchange(s.unpreloaded, {})) {
        auto it = s.frames.find(number);
        if (it == s.frames.end()) continue;
        auto dep = backend.preload_video_stream_frame(
            *s.stream, video::EncodedFrame{it->second.data(), number, backend_codec(s.codec)});
        // A frame that depends on nothing can start a decode. Any other answer, an error included,
        // removes the number, which matters when new data replaced a former keyframe.
        if (dep && *dep == video::FrameDependency::None)
            s.keyframes.insert(number);
        else
            s.keyframes.erase(number);
    }
    return true;
}

// Decodes one held frame and keeps its picture. False means the decoder refused it; a number that
// is not held counts as success and changes nothing.
bool Video::decode_one(video::VideoBackend& backend, render::RenderBackend& renderer, uint16_t number) {
    VideoStreamDefinition& s = *stream_;
    auto it = s.frames.find(number);
    if (it == s.frames.end()) return true;
    auto info = backend.decode_video_stream_frame(
        *s.stream, video::EncodedFrame{it->second.data(), number, backend_codec(s.codec)}, renderer);
    ++frames_decoded_;
    s.backend_position = number;
    if (!info) {
        if (!s.warned_decode) {
            s.warned_decode = true;
            logger(VIDEO_LOG_TARGET)
                ->warn("Video stream {}: frame {} does not decode: {}", s.id, number,
                       video::to_string(info.error()));
        }
        // The decoder's state is unknown now: the next frame starts from a keyframe.
        s.backend_position.reset();
        return false;
    }
    // Reached only on success, so after a failure the previous picture stays and can still be
    // drawn.
    decoded_ = *info;
    decoded_number_ = number;
    return true;
}

// Brings the picture to the wanted frame, decoding as few frames as the keyframes allow. The
// result tells whether there is a picture to draw, which may be an older one, not whether the
// wanted frame was reached.
bool Video::seek(video::VideoBackend& backend, render::RenderBackend& renderer, uint16_t frame) {
    if (!stream_ || stream_->frames.empty()) return decoded_.has_value();
    VideoStreamDefinition& s = *stream_;
    // Never past the stream: frames numbered beyond it are kept but not shown.
    uint16_t target = frame;
    // With 30 frames, a request for 40 becomes 29. A count of 0 sets no limit.
    if (s.num_frames > 0) target = std::min<uint16_t>(target, static_cast<uint16_t>(s.num_frames - 1));
    // The frame shown is the last one held at or before the target.
    auto at = s.frames.upper_bound(target);
    if (at == s.frames.begin()) return decoded_.has_value();
    --at;
    const uint16_t shown = at->first;
    // Both checks are needed: the decoded number belongs to this instance, the decoder position to
    // all that share the stream. If another instance has moved the decoder on, this one decodes
    // again.
    if (decoded_number_ == shown && s.backend_position == shown) return true;
    // A frame that failed is tried again only once another frame was wanted.
    if (failed_shown_ == shown) return decoded_.has_value();
    failed_shown_.reset();
    if (!ensure_registered(backend)) return decoded_.has_value();

    // Where decoding starts: the nearest keyframe at or before the frame, or the
    // frame after the decoder's last one when that is nearer and ours.
    std::optional<uint16_t> start;
    auto key = s.keyframes.upper_bound(shown);
    if (key != s.keyframes.begin()) start = *std::prev(key);
    // Going on from the last frame works only while the decoder still stands where this instance
    // left it. With keyframes 0 and 10 and frame 7 decoded, frame 9 starts at 8, frame 12 at
    // keyframe 10, and frame 5 goes back to 0. The last number is below the shown one, so adding 1
    // cannot overflow.
    if (decoded_number_ && s.backend_position == decoded_number_ && *decoded_number_ < shown &&
        (!start || *start <= *decoded_number_))
        start = static_cast<uint16_t>(*decoded_number_ + 1);
    // No keyframe known: from the first frame, once for this seek.
    if (!start) start = s.frames.begin()->first;

    // Runs through every held frame up to the shown one, since a dependent frame builds on those
    // before it; numbers missing from the map are passed over.
    for (auto it = s.frames.lower_bound(*start); it != s.frames.end() && it->first <= shown; ++it) {
        if (!decode_one(backend, renderer, it->first)) {
            // Records the frame that was wanted, not the one that broke, because the check above
            // compares against the wanted one.
            failed_shown_ = shown;
            break;
        }
    }
    return decoded_.has_value();
}

void Video::render_with_options(RenderContext& context, const RenderOptions& options) {
    if (!visible()) return;
    // An attached net stream takes precedence: the embedded stream is neither decoded nor drawn.
    // Until the net stream has a decoded frame, the draw call gets an empty one.
    if (gc::Gc<NetStreamData> ns = netstream_.get()) {
        std::optional<VideoFrameInfo> frame;
        if (ns->decoded_frame)
            frame = VideoFrameInfo{ns->decoded_frame->handle, ns->decoded_frame->width,
                                   ns->decoded_frame->height};
        render::StageQuality quality = context.stage ? context.stage->quality() : render::StageQuality::High;
        const bool smoothing =
            video_smoothing(VideoSourceKind::NetStream, quality, base_.swf_version(), false, 0);
        render_video_frame(handle(), context, options, frame, static_cast<int32_t>(width_),
                           static_cast<int32_t>(height_), smoothing, true);
        return;
    }
    // Decoding happens here, on demand. Without a video backend or renderer the last decoded
    // picture, if there is one, is passed on.
    if (context.video != nullptr && context.renderer != nullptr && stream_)
        seek(*context.video, *context.renderer, wanted_frame());
    std::optional<VideoFrameInfo> frame;
    if (decoded_) frame = VideoFrameInfo{decoded_->handle, decoded_->width, decoded_->height};
    render::StageQuality quality = context.stage ? context.stage->quality() : render::StageQuality::High;
    const bool smoothing = video_smoothing(VideoSourceKind::EmbeddedStream, quality, base_.swf_version(),
                                           stream_ && stream_->smoothing, stream_ ? stream_->num_frames : 0);
    render_video_frame(handle(), context, options, frame, static_cast<int32_t>(width_),
                       static_cast<int32_t>(height_), smoothing, true);
}

}  // namespace vindle::display_object
