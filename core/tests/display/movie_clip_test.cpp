// MovieClip: the empty clip, instances of a definition, and post-instantiation
// for both script engines.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/tests/display/test_util.hpp"

namespace vindle {
namespace {

using display_object::MovieClip;

// A movie whose FileAttributes carry the ActionScript 3 bit: FWS version 10, an
// empty stage, 24 fps, one frame; FileAttributes(0x08); End.
common::SwfMovie avm2_movie(gc::Mutation& mc) {
    static const uint8_t bytes[] = {'F', 'W', 'S',  10,   21,   0, 0, 0, 0x00, 0x00, 24,
                                    1,   0,   0x44, 0x11, 0x08, 0, 0, 0, 0,    0};
    // The result is tested before it is dereferenced, and a fixture that does not open is recorded
    // as a test failure with its own message.
    auto data = common::SwfMovieData::from_data(bytes, "file:///as3.swf", std::nullopt, std::nullopt);
    if (!data) ADD_FAILURE() << "the AS3 fixture does not open";
    return common::SwfMovie::make(mc, std::move(*data));
}

// Builds a movie without tag data, enough for clips that need only a version and a script engine.
// The 8 passed here is what swf_version() and movie()->version() read back in the tests below, and
// is_avm2() is false for its clips.
common::SwfMovie avm1_movie(gc::Mutation& mc) {
    return common::SwfMovie::make(mc, common::SwfMovieData::fake_with_compressed_len(8, std::nullopt, 0));
}

// Stands in for the AVM1 set-up: it notes each request in call order and runs no script. The clip
// is held as a plain pointer, so the tests compare it while still inside the arena callback that
// created the clip.
struct MovieClipRecordingHooks : DisplayObjectHooks {
    struct Call {
        MovieClip* clip;
        gc::Gc<gc::Object> init;
        Instantiator by;
        bool run_frame;
    };
    std::vector<Call> calls;
    void avm1_post_instantiation(UpdateContext&, MovieClip& clip, gc::Gc<gc::Object> init, Instantiator by,
                                 bool run_frame) override {
        calls.push_back({&clip, init, by, run_frame});
    }
};

// Runs f(UpdateContext&, gc::Mutation&) with a context whose instance counter starts at 1.
template <class F>
void with_context(F&& f) {
    // The interner, the context and the counter are locals of one arena callback, so f must not
    // keep references to them after it returns.
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        common::AvmStringInterner interner(mc);
        UpdateContext context(mc, interner);
        int32_t counter = 1;
        // The context stores a pointer to the counter, so a test can read back the next free
        // instance number after naming clips.
        context.instance_counter = &counter;
        f(context, mc);
    });
}

// No frame has run on the new clip, hence current frame 0 although one frame counts as present and
// loaded. The same create() call takes its script engine from the movie it is given, and the
// container's flag has to agree with it.
TEST(MovieClipData, AnEmptyClipHasOneLoadedFrameAndIsStopped) {
    with_context([](UpdateContext&, gc::Mutation& mc) {
        auto clip = MovieClip::create(mc, avm1_movie(mc));
        EXPECT_EQ(clip->total_frames(), 1);
        EXPECT_EQ(clip->frames_loaded(), 1);
        EXPECT_EQ(clip->current_frame(), 0);
        EXPECT_FALSE(clip->playing());
        EXPECT_EQ(clip->flags(), 0);
        EXPECT_EQ(clip->id(), 0);
        EXPECT_TRUE(clip->shared()->swf().is_empty());
        EXPECT_EQ(clip->shared()->swf_version(), 8);
        EXPECT_FALSE(clip->is_avm2());
        EXPECT_FALSE(clip->raw_container()->is_action_script_3());
        EXPECT_TRUE(clip->enabled);
        EXPECT_TRUE(clip->use_hand_cursor);
        EXPECT_FALSE(clip->button_mode);
        EXPECT_FALSE(clip->queued_goto_play);

        auto as3 = MovieClip::create(mc, avm2_movie(mc));
        EXPECT_TRUE(as3->is_avm2());
        EXPECT_TRUE(as3->raw_container()->is_action_script_3());
        // A movie an AVM1 script loaded runs under AVM1 whatever its flags.
        common::SwfMovie loaded = avm2_movie(mc);
        loaded.set_avm1_loaded(true);
        EXPECT_FALSE(is_avm2_movie(loaded));
    });
}

// A new clip is stopped and sits at the origin, so PLAYING and the 40 twip offset are set on the
// prototype first: finding them on the instance shows they were copied. The shared definition must
// be the same object, while the child list starts empty.
TEST(MovieClipData, InstancesShareTheDefinitionAndCopyTheFlags) {
    with_context([](UpdateContext&, gc::Mutation& mc) {
        auto proto = MovieClip::create(mc, avm1_movie(mc));
        proto->set_flag(MovieClipFlags::PLAYING, true);
        proto->base().transform.matrix = Matrix::translate(Twips(40), Twips(0));
        DisplayObject obj = proto->instantiate(mc);
        auto clip = obj.as<MovieClip>();
        ASSERT_TRUE(clip);
        EXPECT_NE(clip, proto);
        EXPECT_EQ(clip->shared(), proto->shared());
        EXPECT_TRUE(clip->playing());
        EXPECT_EQ(clip->x(), Twips(40));
        EXPECT_EQ(clip->raw_container()->num_children(), 0u);
    });
}

// The counter starts at 1. The first clip takes instance1 and leaves 2, the clip already called
// "hero" keeps its name and uses no number, and the next takes instance2 and leaves 3.
TEST(MovieClipPostInstantiation, DefaultNamesCountUpAndRunOnce) {
    with_context([](UpdateContext& context, gc::Mutation& mc) {
        MovieClipRecordingHooks hooks;
        auto first = MovieClip::create(mc, avm1_movie(mc));
        auto named = MovieClip::create(mc, avm1_movie(mc));
        auto second = MovieClip::create(mc, avm1_movie(mc));
        named->set_name(mc, common::AvmString::new_utf8(mc, "hero"));

        first->post_instantiation(context, nullptr, Instantiator::Movie, false, hooks);
        named->post_instantiation(context, nullptr, Instantiator::Movie, false, hooks);
        second->post_instantiation(context, nullptr, Instantiator::Avm1, true, hooks);
        EXPECT_EQ(first->name()->to_utf8(), "instance1");
        EXPECT_EQ(named->name()->to_utf8(), "hero");
        EXPECT_EQ(second->name()->to_utf8(), "instance2");
        EXPECT_EQ(*context.instance_counter, 3);

        // A second call does nothing.
        first->post_instantiation(context, nullptr, Instantiator::Movie, false, hooks);
        EXPECT_EQ(*context.instance_counter, 3);
        // Three clips give three records, so the repeated call on the first clip did not reach the
        // hook either. This has to be an ASSERT, as the lines below index up to calls[2].
        ASSERT_EQ(hooks.calls.size(), 3u);
        EXPECT_TRUE(first->has_flag(MovieClipFlags::POST_INSTANTIATED));
        // The AVM1 engine gets the creator and the run-frame switch.
        EXPECT_EQ(hooks.calls[2].clip, second.get());
        EXPECT_EQ(hooks.calls[2].by, Instantiator::Avm1);
        EXPECT_TRUE(hooks.calls[2].run_frame);
        EXPECT_FALSE(hooks.calls[0].run_frame);
    });
}

// Naming is common to both engines, but the AVM1 hook must not run for an AS3 clip, which
// therefore has no AVM1 object and no place in the linked chain of AVM1 clips.
TEST(MovieClipPostInstantiation, Avm2ClipsAreNamedButGetNoAvm1SetUp) {
    with_context([](UpdateContext& context, gc::Mutation& mc) {
        MovieClipRecordingHooks hooks;
        auto clip = MovieClip::create(mc, avm2_movie(mc));
        clip->post_instantiation(context, nullptr, Instantiator::Avm2, false, hooks);
        EXPECT_EQ(clip->name()->to_utf8(), "instance1");
        EXPECT_TRUE(hooks.calls.empty());
        EXPECT_FALSE(clip->avm1_object());
        EXPECT_FALSE(clip->next_avm1_clip());

        auto root = MovieClip::create(mc, avm2_movie(mc));
        // The root name is set without a context, so it cannot draw on the instance counter: the
        // result is root1 although instance1 was already given out.
        root->set_default_root_name(mc);
        EXPECT_EQ(root->name()->to_utf8(), "root1");
    });
}

// Only the parent clip is kept by the arena root. The child, both definitions and both movies must
// be found by tracing from it during the collection.
TEST(MovieClipData, ClipsKeepTheirDefinitionAndMovieAlive) {
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot& root) {
        auto clip = MovieClip::create(mc, avm1_movie(mc));
        auto child = MovieClip::create(mc, avm1_movie(mc));
        replace_at_depth(mc, clip, child, 1);
        clip->set_next_avm1_clip(mc, child);
        root.keep(mc, clip);
    });
    // Collection runs between two callbacks, when no local handles from the first remain. The
    // second callback therefore fetches the clip again from the root.
    arena.collect_all();
    arena.mutate([&](gc::Mutation&, test::TestRoot& root) {
        auto clip = root.kept[0].as<MovieClip>();
        EXPECT_EQ(clip->movie()->version(), 8);
        auto next = clip->next_avm1_clip();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->movie()->version(), 8);
        // The AVM1 link and the depth list must still lead to the same child object after the
        // collection.
        EXPECT_EQ(DisplayObject(next), clip->raw_container()->child_by_depth(1));
    });
}

}  // namespace
}  // namespace vindle

namespace vindle {
namespace {

// The tree is stage, level0, mid, leaf. From the leaf the walk climbs while there is a parent clip
// to go to, so it ends at level0 and does not return the stage.
TEST(MovieClipTree, Avm1RootStopsAtLockRootAndAtTheStage) {
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto stage = display_object::Stage::create(mc, 100, 100, false, false);
        auto level0 = MovieClip::create(mc, avm1_movie(mc));
        auto mid = MovieClip::create(mc, avm1_movie(mc));
        auto leaf = MovieClip::create(mc, avm1_movie(mc));
        replace_at_depth(mc, stage, level0, 0);
        replace_at_depth(mc, level0, mid, 1);
        replace_at_depth(mc, mid, leaf, 1);
        EXPECT_EQ(leaf->avm1_root(), DisplayObject(level0));
        // With the lock on mid, the walk from the leaf ends one level earlier. The no_lock variant
        // ignores the flag and still reaches level0.
        mid->base().set_flag(DisplayObjectFlags::LOCK_ROOT, true);
        EXPECT_EQ(leaf->avm1_root(), DisplayObject(mid));
        EXPECT_EQ(leaf->avm1_root_no_lock(), DisplayObject(level0));
        EXPECT_EQ(leaf->base().swf_version(), 8);
        EXPECT_TRUE(leaf->is_on_stage());
        // An AVM1 clip inside an AS3 movie's clip: the walk stops below the AS3 parent.
        auto as3 = MovieClip::create(mc, avm2_movie(mc));
        auto inner = MovieClip::create(mc, avm1_movie(mc));
        replace_at_depth(mc, as3, inner, 1);
        EXPECT_EQ(inner->avm1_root(), DisplayObject(inner));
        EXPECT_EQ(stage->root_clip(), DisplayObject(level0));
    });
}

}  // namespace
}  // namespace vindle
