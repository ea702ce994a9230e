// The display tree's own answers to the frame loop, used where no engine fills a slot.
#include "core/script/frame_hooks.hpp"

#include <vector>

#include "core/display_object/movie_clip.hpp"

namespace vindle {

namespace {

void collect_clips(DisplayObject o, std::vector<gc::Gc<display_object::MovieClip>>& out) {
    if (auto c = o.as<display_object::MovieClip>()) out.push_back(c);
    if (const ChildContainer* children = o->raw_container())
        for (const DisplayObject& child : children->children()) collect_clips(child, out);
}

}  // namespace

FrameHooks FrameHooks::timeline_defaults() {
    FrameHooks h;
    h.preload_root = [](UpdateContext& context, DisplayObject root, tag_utils::PreloadBudget& budget) {
        auto clip = root.as<display_object::MovieClip>();
        if (!clip) return true;
        return clip->preload(context, budget);
    };
    h.run_frame_avm1 = [](UpdateContext& context, display_object::MovieClip& clip) {
        clip.run_avm1_frame_step(context);
    };
    h.run_avm2_phase = [](UpdateContext& context, FramePhase phase) {
        if (!context.stage) return;
        DisplayObject stage(context.stage);
        switch (phase) {
            case FramePhase::Enter: stage->enter_frame(context); break;
            case FramePhase::Construct: stage->construct_frame(context); break;
            case FramePhase::FrameScripts: {
                std::vector<gc::Gc<display_object::MovieClip>> clips;
                collect_clips(stage, clips);
                for (auto& clip : clips) clip->run_local_frame_scripts(context);
                break;
            }
            case FramePhase::Exit:
            case FramePhase::Idle: break;
        }
    };
    return h;
}

}  // namespace vindle
