#pragma once
// What the drawing of a video needs from the display side: the smoothing rule
// and the recording of its decoded frame (the video kind calls these from its
// `render_with_options`).

#include <cstdint>
#include <optional>

#include "core/context.hpp"
#include "core/render/render_base.hpp"
#include "render/quality.hpp"

namespace vindle {

enum class VideoSourceKind : uint8_t { EmbeddedStream, NetStream };

// Whether a video frame is drawn smoothed. `stream_smoothing` and `frame_count`
// are the embedded stream's own flag and number of frames.
bool video_smoothing(VideoSourceKind source, render::StageQuality quality, uint8_t swf_version,
                     bool stream_smoothing, uint32_t frame_count);

struct VideoFrameInfo {
    render::BitmapHandle bitmap;
    uint32_t width = 0;  // pixels of the decoded frame
    uint32_t height = 0;
};

// Records a video: culled against the visible stage unless offscreen (bounds in
// stage twips, invalid: nothing), its transform pushed per `options`, the frame
// scaled from its pixel size to the video's (`video_width` x `video_height`).
// Without a frame, warns "Video has no decoded frame to render." unless
// `silent_without_frame`.
void render_video_frame(DisplayObject video, RenderContext& context, const RenderOptions& options,
                        const std::optional<VideoFrameInfo>& frame, int32_t video_width, int32_t video_height,
                        bool smoothing, bool silent_without_frame);

}  // namespace vindle
