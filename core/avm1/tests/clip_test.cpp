// Script objects of movie clips: their conversions, clip references made when
// they are pushed, removal, the clip execution list and pending removals.
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/tests/avm1_test_util.hpp"
#include "core/display_object/movie_clip.hpp"

namespace vindle::avm1::testing {
namespace {

using display_object::MovieClip;
using ClipTest = Avm1Fixture;

// Ties clip and script object together in both directions: the object's native part points at the
// clip through `display`, and the clip keeps the object through `set_avm1_object`. The tests need
// both, since they go from clip to object with `script_object_of` and from object back to clip
// when a value is converted. A null name leaves the clip unnamed, as the tests do for a root. The
// clip has no parent until the caller places it with `replace_at_depth`.
gc::Gc<MovieClip> make_clip(Activation& a, uint8_t version, const char* name) {
    auto movie = common::SwfMovie::make(
        a.gc(), common::SwfMovieData::fake_with_compressed_len(version, std::nullopt, 0));
    auto clip = MovieClip::create(a.gc(), movie);
    if (name != nullptr) clip->set_name(a.gc(), a.str(name));
    NativeObject n = NativeObject::of(NativeKind::MovieClip);
    n.display = DisplayObject(clip);
    Object o = obj::new_impl(a.strings(), std::nullopt, n);
    clip->set_avm1_object(a.gc(), gc::Gc<gc::Object>(o.gc()));
    return clip;
}

TEST_F(ClipTest, ClipObjectsConvertWithoutCalls) {
    with_activation(8, [](Activation& a) {
        auto root = make_clip(a, 8, nullptr);
        auto child = make_clip(a, 8, "menu");
        replace_at_depth(a.gc(), DisplayObject(root), DisplayObject(child), 1);
        Object o = script_object_of(DisplayObject(child));
        ASSERT_TRUE(o);
        // The path is built from the tree: the unnamed root gives "_level0" and the child adds
        // ".menu", so the child has to be placed before this point.
        EXPECT_EQ(Value(o).coerce_to_string(a)->to_utf8(), "_level0.menu");
        EXPECT_TRUE(std::isnan(*Value(o).coerce_to_f64(a)));
        EXPECT_TRUE(Value(o).as_bool(8));
        // Agrees with the NaN above: had the clip become 0 as a number, it would equal 0.0 here.
        EXPECT_FALSE(*Value::abstract_eq(a, Value(o), Value(0.0)));
    });
    with_activation(4, [](Activation& a) {
        auto clip = make_clip(a, 4, nullptr);
        // The numeric value depends on the version: the same conversion that gives NaN under
        // version 8 gives 0 under version 4.
        EXPECT_EQ(*Value(script_object_of(DisplayObject(clip))).coerce_to_f64(a), 0.0);
    });
}

TEST_F(ClipTest, PushedClipsBecomeReferencesThatFollowRenames) {
    with_activation(8, [](Activation& a) {
        auto root = make_clip(a, 8, nullptr);
        auto child = make_clip(a, 8, "a");
        replace_at_depth(a.gc(), DisplayObject(root), DisplayObject(child), 1);
        a.stack_push(Value(script_object_of(DisplayObject(child))));
        Value v = a.stack_pop();
        ASSERT_EQ(v.kind(), ValueKind::MovieClip);
        EXPECT_EQ(v.as_clip_raw()->path.full_path.to_utf8(), "_level0.a");
        // The level is kept apart from the segments, so "_level0.a" leaves just "a".
        EXPECT_EQ(v.as_clip_raw()->path.path_segments.size(), 1u);
        EXPECT_EQ(v.coerce_to_string(a)->to_utf8(), "_level0.a");
        // The path stored in the reference was made before this rename and still ends in "a", so
        // the new name can only come from the live clip.
        child->set_name(a.gc(), a.str("renamed"));
        EXPECT_EQ(v.coerce_to_string(a)->to_utf8(), "_level0.renamed");  // the cache answers
        EXPECT_EQ(v.as_object(a), script_object_of(DisplayObject(child)));
        // Once removed, the reference no longer resolves through its cache.
        child->base().set_flag(DisplayObjectFlags::AVM1_REMOVED, true);
        EXPECT_EQ(v.coerce_to_string(a)->to_utf8(), "");
        EXPECT_FALSE(v.as_object(a));
    });
}

// Reports through `ADD_FAILURE` because its return value could not tell: undefined is also what
// the caller expects when the method is not run.
Result<Value> never_called(Activation&, Object, std::span<const Value>) {
    ADD_FAILURE() << "a method of a removed clip ran";
    return Value();
}

TEST_F(ClipTest, RemovedClipsAnswerNothing) {
    with_activation(8, [](Activation& a) {
        auto clip = make_clip(a, 8, "gone");
        Object o = script_object_of(DisplayObject(clip));
        obj::set_data(a.gc(), o, a.str("m"), Value(fn::make_native(a.strings(), never_called, {}, {})), 8);
        // Shows that the property is visible while the clip is live, so that the false answer
        // below is due to the removal flag alone.
        EXPECT_TRUE(obj::has_property(a, o, a.str("m")));
        clip->base().set_flag(DisplayObjectFlags::AVM1_REMOVED, true);
        EXPECT_FALSE(obj::has_property(a, o, a.str("m")));
        auto r = fn::call_method(a, o, a.str("m"), {}, CallReason::Call);
        // The call succeeds with undefined; a removed clip is not an error for the caller.
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->is_undefined());
    });
}

// Flags the base clip of the activation it is given. It returns 1 rather than undefined so that a
// block that wrongly ran on would trace "1" in the first program and fail the comparison.
Result<Value> remove_base_clip(Activation& a, Object, std::span<const Value>) {
    a.base_clip->base().set_flag(DisplayObjectFlags::AVM1_REMOVED, true);
    return Value(1.0);
}

// A called function that removes the clip whose code runs ends that code: the
// rest of the block does not run, and the block answers undefined, whether the
// call is found through the generic path or the decoded one, at the top of a
// block or inside a loop, and from a script function's body.
TEST_F(ClipTest, ACallThatRemovesTheRunningClipEndsItsCode) {
    // Straight-line code, a loop and a script function. The loop counts register 0 down from 3,
    // and would print "3|2|1|after" if the removal did not end it; it stops after the first "3".
    // In the last program neither "inner", the returned 5 nor "after" may appear, so the end has
    // to pass from the function's body to its caller.
    const char* const sources[] = {
        "push 0, \"removeBase\"\ncallfunction\ntrace\npush \"after\"\ntrace\n",
        "push 3\nstore 0\npop\ntop:\npush r:0\ntrace\npush 0, \"removeBase\"\ncallfunction\npop\n"
        "push r:0\ndecrement\nstore 0\nif top\npush \"after\"\ntrace\n",
        "function2 \"f\" regs=1 () {\npush 0, \"removeBase\"\ncallfunction\npush \"inner\"\ntrace\n"
        "push 5\nreturn\n}\npush 0, \"f\"\ncallfunction\ntrace\npush \"after\"\ntrace\n",
    };
    const char* const expected[] = {"", "3", ""};
    for (size_t i = 0; i < std::size(sources); ++i) {
        const auto bytes = assemble(sources[i]);
        for (auto mode : {Avm1::DecodeMode::Never, Avm1::DecodeMode::Always}) {
            log.traces.clear();
            with_activation(8, [&](Activation& a) {
                a.avm1().decode_mode = mode;
                // Made anew on each pass, since the run before has left its clip flagged as
                // removed.
                auto clip = make_clip(a, 8, "host");
                // Stored on the global object so that the assembled code can find it by name, also
                // from inside "f".
                obj::set_data(a.gc(), a.global_object(), a.str("removeBase"),
                              Value(fn::make_native(a.strings(), remove_base_clip, {}, {})), 8);
                // A second activation is needed to make the new clip the base clip; scope,
                // constant pool and `this` are taken over from the outer one.
                Activation frame(a.context, ActivationId{}, 8, a.scope, a.constant_pool, DisplayObject(clip),
                                 a.this_value);
                auto r = frame.run_actions(slice_of(bytes, 8));
                ASSERT_TRUE(r);
                // The ended block must look like an explicit return, which sets it apart from one
                // that merely reached its last action.
                EXPECT_TRUE(r->is_explicit) << sources[i];
                EXPECT_TRUE(r->value.is_undefined()) << sources[i];
            });
            std::string out;
            for (const auto& t : log.traces) out += (out.empty() ? "" : "|") + t;
            EXPECT_EQ(out, expected[i])
                << sources[i] << " decoding " << (mode == Avm1::DecodeMode::Never ? "never" : "always");
        }
    }
}

TEST_F(ClipTest, PathsSplitIntoLevelAndSegments) {
    with_activation(8, [](Activation& a) {
        auto p = MovieClipPath::new_from_path(a.strings(), a.str("_level12.a..b"));
        EXPECT_EQ(p.level, 12);
        // The empty part between the two dots is kept, giving "a", "" and "b".
        ASSERT_EQ(p.path_segments.size(), 3u);
        EXPECT_EQ(p.path_segments[1].to_utf8(), "");
        EXPECT_EQ(MovieClipPath::new_from_path(a.strings(), a.str("root")).level, 0);
        // "_level" without digits is still taken as the level part and does not become a segment.
        EXPECT_TRUE(MovieClipPath::new_from_path(a.strings(), a.str("_levelx")).path_segments.empty());
    });
}

// The tree is root with x and y, and z inside x. Flagging x and z checks that the search goes on
// below a clip that is itself pending, and lists the parent before its child; y and the root are
// not flagged and stay out.
TEST_F(ClipTest, PendingRemovalsParentsFirst) {
    with_activation(8, [](Activation& a) {
        auto root = make_clip(a, 8, nullptr);
        auto x = make_clip(a, 8, "x"), y = make_clip(a, 8, "y"), z = make_clip(a, 8, "z");
        replace_at_depth(a.gc(), DisplayObject(root), DisplayObject(x), 1);
        replace_at_depth(a.gc(), DisplayObject(root), DisplayObject(y), 2);
        replace_at_depth(a.gc(), DisplayObject(x), DisplayObject(z), 1);
        x->base().set_flag(DisplayObjectFlags::PENDING_AVM1_REMOVAL, true);
        z->base().set_flag(DisplayObjectFlags::PENDING_AVM1_REMOVAL, true);
        std::vector<DisplayObject> out;
        Avm1::find_display_objects_pending_removal(DisplayObject(root), out);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], DisplayObject(x));
        EXPECT_EQ(out[1], DisplayObject(z));
    });
}

TEST_F(ClipTest, ExecutionListMovesAClipToTheFront) {
    with_activation(8, [](Activation& a) {
        auto p = make_clip(a, 8, "p"), q = make_clip(a, 8, "q"), r = make_clip(a, 8, "r");
        auto outside = make_clip(a, 8, "outside");
        Avm1& avm1 = a.avm1();
        // The list is linked by hand as p, q, r, so this test does not depend on `join_exec_list`.
        avm1.clip_exec_list.set(a.gc(), p);
        p->set_next_avm1_clip(a.gc(), q);
        q->set_next_avm1_clip(a.gc(), r);
        auto order = [&]() {
            std::string s;
            for (auto c = avm1.clip_exec_list.get(); c; c = c->next_avm1_clip()) s += c->name()->to_utf8();
            return s;
        };
        avm1.move_to_front_of_exec_list(a.gc(), p);
        EXPECT_EQ(order(), "pqr");
        // A clip that is not on the list is not added by a move.
        avm1.move_to_front_of_exec_list(a.gc(), outside);
        EXPECT_EQ(order(), "pqr");
        // Moving the tail must also make q the new end. If q still linked to r, the list would be
        // a cycle and `order` would never finish.
        avm1.move_to_front_of_exec_list(a.gc(), r);
        EXPECT_EQ(order(), "rpq");
    });
}

TEST_F(ClipTest, ExecutionListJoinsOnceAndDropsUnloadedClipsOnItsWalk) {
    with_activation(8, [](Activation& a) {
        auto p = make_clip(a, 8, "p"), q = make_clip(a, 8, "q"), r = make_clip(a, 8, "r");
        auto n = make_clip(a, 8, "n");
        Avm1& avm1 = a.avm1();
        avm1.clip_exec_list.set(a.gc(), gc::Gc<display_object::MovieClip>());
        auto order = [&]() {
            std::string s;
            for (auto c = avm1.clip_exec_list.get(); c; c = c->next_avm1_clip()) s += c->name()->to_utf8();
            return s;
        };
        // Each join goes to the front, so joining r, q, p reads back as "pqr".
        avm1.join_exec_list(a.gc(), r);
        avm1.join_exec_list(a.gc(), q);
        avm1.join_exec_list(a.gc(), p);
        EXPECT_EQ(order(), "pqr");
        // The last clip has no link but is on the list: joining again must not
        // make a second entry (and with it a cycle).
        avm1.join_exec_list(a.gc(), r);
        avm1.join_exec_list(a.gc(), p);
        EXPECT_EQ(order(), "pqr");

        // A clip unloaded before its turn is skipped and leaves; one joining
        // during the walk waits for the next.
        q->base().set_flag(DisplayObjectFlags::AVM1_REMOVED, true);
        std::string visited;
        avm1.walk_exec_list(a.gc(), [&](display_object::MovieClip& c) {
            visited += c.name()->to_utf8();
            // n joins at the head while p is being visited, which is behind the walk's position.
            // It is therefore missing from "pr" but present in the order "npr".
            if (&c == p.get()) avm1.join_exec_list(a.gc(), n);
        });
        EXPECT_EQ(visited, "pr");
        EXPECT_EQ(order(), "npr");
        // Leaving the list also clears the clip's own membership mark, which a later join relies
        // on.
        EXPECT_FALSE(q->in_avm1_exec_list());

        // The head and the tail unloaded: both leave.
        n->base().set_flag(DisplayObjectFlags::AVM1_REMOVED, true);
        r->base().set_flag(DisplayObjectFlags::AVM1_REMOVED, true);
        visited.clear();
        // Starts from n, p, r with both ends flagged, so the head has to move on to p and p has to
        // become the end.
        avm1.walk_exec_list(a.gc(), [&](display_object::MovieClip& c) { visited += c.name()->to_utf8(); });
        EXPECT_EQ(visited, "p");
        EXPECT_EQ(order(), "p");
        // A clip that left may join again (its movie replaced in place).
        r->base().set_flag(DisplayObjectFlags::AVM1_REMOVED, false);
        // The flag is cleared first, and the walk above has already dropped r, so this counts as a
        // new entry at the front and not as a repeated join.
        avm1.join_exec_list(a.gc(), r);
        EXPECT_EQ(order(), "rp");
    });
}

}  // namespace
}  // namespace vindle::avm1::testing
