// The script-facing gotos: play state, queued gotos during AS3 frame scripts,
// next and previous frame. The jump itself is `MovieClip::run_goto`.

#include <algorithm>

#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/timeline/goto.hpp"

namespace vindle::display_object {

void goto_frame(MovieClip& clip, UpdateContext& context, uint16_t frame, bool play) {
    if (clip.base().has(DisplayObjectFlags::REMOVED_BY_TIMELINE)) return;
    mark_construct_pending_up(clip.handle());
    if (frame == 0) frame = 1;

    if (clip.has_flag(MovieClipFlags::RUNNING_FRAME_SCRIPT)) {
        if (clip.shared()->swf_version() >= 10 || frame != clip.current_frame()) {
            // Carried out once the running frame script returns.
            clip.queued_goto_frame = frame;
            clip.queued_goto_play = play;
            // The target's script runs in this frame-script phase, after the goto.
            if (clip.frame_script(frame) && context.frame_script_queue != nullptr)
                context.frame_script_queue->push(context.gc(), clip.handle().as<MovieClip>());
            return;
        }
        if (play) {
            clip.set_flag(MovieClipFlags::PLAYING, true);
        } else {
            clip.stop(context);
        }
        // The inner goto phases of an AS3 clip belong to the player's frame loop.
        if (clip.is_avm2()) clip.queued_goto_play.reset();
        return;
    }

    if (play) {
        clip.set_flag(MovieClipFlags::PLAYING, true);
    } else {
        clip.stop(context);
    }
    if (frame == clip.current_frame()) {
        if (clip.is_avm2()) clip.queued_goto_play.reset();
        return;
    }
    clip.run_goto(context, frame, false);
}

void next_frame(MovieClip& clip, UpdateContext& context) {
    if (clip.current_frame() >= clip.total_frames() && !clip.is_avm2()) {
        clip.stop(context);
        return;
    }
    const uint32_t next = uint32_t{clip.current_frame()} + 1;
    const uint32_t last = std::max<uint32_t>(clip.total_frames(), 1);
    goto_frame(clip, context, static_cast<uint16_t>(std::min(next, last)), false);
}

void prev_frame(MovieClip& clip, UpdateContext& context) {
    if (clip.current_frame() >= 2) {
        goto_frame(clip, context, static_cast<uint16_t>(clip.current_frame() - 1), false);
        return;
    }
    if (!clip.is_avm2()) {
        clip.stop(context);
        return;
    }
    if (clip.has_flag(MovieClipFlags::RUNNING_FRAME_SCRIPT)) return;
    goto_frame(clip, context, 1, false);
}

}  // namespace vindle::display_object
