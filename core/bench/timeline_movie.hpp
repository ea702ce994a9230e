#pragma once
// The timeline-heavy movie the core's benchmarks play: 10 frames of 10,000
// placements each (the first places 10,000 shapes, each later frame moves all of
// them), and its timeline work alone in a bare arena: preloading the root clip
// without a budget and advancing it frame by frame, no renderer.

#include <cstdint>

#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/library.hpp"
#include "core/movie/tag_utils.hpp"
#include "core/strings/avm_string/interner.hpp"
#include "core/timeline/tag_utils.hpp"
#include "gc/gc.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::bench {

inline constexpr uint16_t PLACEMENTS = 10000;
inline constexpr uint16_t FRAMES = 10;

inline const tests::Bytes& timeline_movie_bytes() {
    using namespace tests;
    static const Bytes file = [] {
        Bytes tags = define_shape(1, 200, 200);
        for (uint16_t f = 0; f < FRAMES; ++f) {
            for (uint16_t d = 1; d <= PLACEMENTS; ++d) {
                Place2 p(d);
                p.translate(d * 3 + f * 20, f * 40);
                if (f == 0) {
                    p.id(1);
                } else {
                    p.move();
                }
                Bytes t = p.bytes();
                tags.insert(tags.end(), t.begin(), t.end());
            }
            Bytes s = show_frame();
            tags.insert(tags.end(), s.begin(), s.end());
        }
        Bytes e = end_tag();
        tags.insert(tags.end(), e.begin(), e.end());
        return swf_file_frames(8, FRAMES, tags);
    }();
    return file;
}

struct TimelineRoot final : gc::Object {
    explicit TimelineRoot(gc::Mutation& mc) : interner(mc), library(mc) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        library.trace(t);
        t.visit(stage);
    }
    common::AvmStringInterner interner;
    Library library;
    gc::Member<display_object::Stage> stage;
};

// Points `context` at the root's library and a new stage of `width` x `height`
// pixels, counting instances in `counter`.
inline void set_up_context(gc::Mutation& mc, TimelineRoot& root, UpdateContext& context, int32_t& counter,
                           uint32_t width = 550, uint32_t height = 400) {
    context.library = &root.library;
    context.instance_counter = &counter;
    root.stage.set(mc, display_object::Stage::create(mc, width, height, false, false));
    context.stage = root.stage.get();
}

// Preloads `file` as the root clip of a fresh arena and advances it FRAMES
// frames; returns the root clip's number of children at the end.
inline size_t play_timeline_alone(const tests::Bytes& file) {
    using display_object::MovieClip;
    size_t children = 0;
    gc::Arena<TimelineRoot> arena([](gc::Mutation& mc) { return mc.alloc<TimelineRoot>(mc); });
    arena.mutate([&](gc::Mutation& mc, TimelineRoot& root) {
        UpdateContext context(mc, root.interner);
        int32_t counter = 1;
        set_up_context(mc, root, context, counter);
        auto data = common::SwfMovieData::from_data(file, "file:///bench.swf", std::nullopt, std::nullopt);
        auto movie = common::SwfMovie::make(mc, std::move(*data));
        auto shared = mc.alloc<MovieClipShared>(mc, movie, common::SwfSlice::from_movie(*movie), 0, FRAMES);
        auto clip = MovieClip::new_with_data(mc, shared);
        clip->set_flag(MovieClipFlags::PLAYING, true);
        replace_at_depth(mc, root.stage.get(), clip, 0);
        auto budget = tag_utils::PreloadBudget::unlimited();
        clip->preload(context, budget);
        for (uint16_t f = 0; f < FRAMES; ++f) clip->run_avm1_frame_step(context);
        children = clip->raw_container()->num_children();
    });
    return children;
}

}  // namespace vindle::bench
