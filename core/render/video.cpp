/*
 * Chooses whether a video is smoothed and, separately, records its decoded frame as a bitmap
 * command, with the smoothing choice passed in by the caller.
 */
#include "core/render/video.hpp"

#include "base/log.hpp"
#include "core/display_object/stage.hpp"

namespace vindle {

bool video_smoothing(VideoSourceKind source, render::StageQuality quality, uint8_t swf_version,
                     bool stream_smoothing, uint32_t frame_count) {
    using Q = render::StageQuality;
    if (quality == Q::Low) return false;
    if (source == VideoSourceKind::NetStream) {
        // From version 8 a net stream is never smoothed, and `stream_smoothing` is not consulted;
        // below 8 it needs a quality above High.
        if (swf_version >= 8) return false;
        return quality != Q::Medium && quality != Q::High;
    }
    if (swf_version >= 8) return stream_smoothing;
    if (quality == Q::Medium) return false;
    // At High, only a single-frame stream is smoothed; qualities above High fall through to true.
    if (quality == Q::High) return frame_count == 1;
    return true;
}

void render_video_frame(DisplayObject video, RenderContext& context, const RenderOptions& options,
                        const std::optional<VideoFrameInfo>& frame, int32_t video_width, int32_t video_height,
                        bool smoothing, bool silent_without_frame) {
    // Both culling returns come before the push, so the transform stack stays balanced. Bounds
    // that merely touch the visible edge are still drawn.
    if (!context.is_offscreen) {
        const TwipsRect b =
            video->bounds_with_transform(video->local_to_global_matrix_without_own_scroll_rect());
        if (render::is_invalid(b)) return;
        if (context.stage) {
            const TwipsRect& v = context.stage->visible_area();
            if (b.x_max < v.x_min || b.y_max < v.y_min || b.x_min > v.x_max || b.y_min > v.y_max) return;
        }
    }
    if (options.push_transform) {
        render::Transform t = video->base().transform;
        if (!options.use_own_matrix) t.matrix = Matrix::identity();
        context.transform_stack->push(t);
    }
    // The size test prevents a division by zero; an empty frame draws nothing and gives no
    // warning.
    if (frame && frame->width > 0 && frame->height > 0) {
        render::Transform t = context.transform();
        const float sx = static_cast<float>(video_width) / static_cast<float>(frame->width);
        const float sy = static_cast<float>(video_height) / static_cast<float>(frame->height);
        // Scaling a, b by sx and c, d by sy applies the scale before the matrix, leaving the
        // translation alone: a 320-pixel-wide frame in a 640-wide video gets sx = 2.
        t.matrix.a *= sx;
        t.matrix.b *= sx;
        t.matrix.c *= sy;
        t.matrix.d *= sy;
        context.commands.render_bitmap(frame->bitmap, t, smoothing, render::PixelSnapping::Never,
                                       render::PixelRegion::for_whole_size(frame->width, frame->height));
    } else if (!frame && !silent_without_frame) {
        logger("vindle_core::display_object")->warn("Video has no decoded frame to render.");
    }
    if (options.push_transform) context.transform_stack->pop();
}

}  // namespace vindle
