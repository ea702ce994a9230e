// Clip picking, shape hit tests with clip-depth masks, button mode and the
// clip-event dispatch.

#include "core/picking/clip_picking.hpp"

#include "core/display_object/avm1_button.hpp"
#include "core/display_object/avm2_button.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/loader_display.hpp"

#include <vector>

#include "core/context.hpp"
#include "core/script/avm1_clip_hooks.hpp"
#include "core/timeline/goto.hpp"
#include "core/timeline/labels.hpp"
#include "swf/place_object.hpp"

namespace vindle::display_object {

namespace {

using Flag = swf::ClipEventFlag;

// An object without an interactive base counts as mouse-disabled, so as a parent in
// combine_with_parent it hands the hit further up.
bool mouse_enabled(const TDisplayObject& o) {
    auto* interactive = const_cast<TDisplayObject&>(o).interactive_base();
    return interactive != nullptr && interactive->mouse_enabled;
}

bool masks_something(const TDisplayObject& o) { return static_cast<bool>(o.base().maskee()); }

// A clip answers for itself, any other object through its movie. An object without a movie counts
// as not AS3, so is_button_mode still looks for handler methods on a clip under such a parent.
bool movie_is_avm2(const TDisplayObject& o) {
    if (auto clip = o.handle().as<MovieClip>()) return clip->is_avm2();
    const common::SwfMovie movie = o.movie();
    return movie && is_avm2_movie(movie);
}

// These kinds never become a mouse target themselves: both picks test their shape and credit the
// hit to the clip that holds them.
bool is_non_interactive(DisplayObjectKind k) {
    switch (k) {
        case DisplayObjectKind::Bitmap:
        case DisplayObjectKind::Graphic:
        case DisplayObjectKind::MorphShape:
        case DisplayObjectKind::Text:
        case DisplayObjectKind::Video: return true;
        default: return false;
    }
}

// f of the AVM1 pick: hidden objects never, maskers only when the clip masks nothing.
ShapeTestFlags avm1_pick_flags(const TDisplayObject& clip) {
    uint8_t bits = ShapeTestFlags::SKIP_HIDDEN;
    // hit_test_shape turns down a masking clip as soon as SKIP_MASKERS is set, so with the bit
    // added for every clip, one that serves as a mask could never be picked by its own shape.
    if (!masks_something(clip)) bits |= ShapeTestFlags::SKIP_MASKERS;
    return ShapeTestFlags{bits};
}

constexpr ShapeTestFlags MASK_TEST{ShapeTestFlags::SKIP_MASKERS | ShapeTestFlags::SKIP_HIDDEN};

// The engine that answers for the clip's AVM1 object; null when the clip has no
// such object (or no engine is linked in).
Avm1ClipHooks* avm1_hooks_of(const MovieClip& clip, UpdateContext& context) {
    return clip.avm1_object() ? context.avm1_clip_hooks : nullptr;
}

// The SWF version of the clip's AVM1 root's movie, which AVM1 code about the clip runs with.
uint8_t avm1_root_version(const MovieClip& clip) {
    // The clip's own movie is consulted only when there is no root; a null movie gives version 0.
    DisplayObject root = clip.avm1_root();
    const common::SwfMovie movie = root ? root->movie() : clip.movie();
    return movie ? movie->version() : 0;
}

// A boolean property of the clip's AVM1 object; `fallback` for a failed read, an
// absent property or undefined.
bool avm1_bool_property(const MovieClip& clip, UpdateContext& context, std::string_view name, bool fallback) {
    Avm1ClipHooks* hooks = avm1_hooks_of(clip, context);
    if (hooks == nullptr) return fallback;
    const uint8_t version = avm1_root_version(clip);
    auto value = hooks->get_property(context, const_cast<MovieClip&>(clip), wstr::WString::from_utf8(name),
                                     "[AVM1 Boolean Property]", version);
    // Undefined is caught before the conversion, so an unset tabChildren keeps its default of
    // true. Null is not caught and goes through avm1_value_to_bool.
    if (!value || std::holds_alternative<Avm1Value::Undefined>(value->value)) return fallback;
    return avm1_value_to_bool(*value, version, *hooks);
}

}  // namespace

// ---- Avm2MousePick

Avm2MousePick Avm2MousePick::combine_with_parent(DisplayObject parent) const {
    // pick_avm2 applies this at each level as a hit climbs out of nested clips, so the target may
    // change on the way. If clip B is hit inside clip A and A has mouse_children off, the answer
    // becomes A, or a pass further up when A is mouse-disabled. The parent must not be null, since
    // it is dereferenced at once.
    const bool parent_enabled = mouse_enabled(*parent);
    switch (kind) {
        case Kind::Hit: {
            const ChildContainer* c = parent->raw_container();
            const bool mouse_children = c == nullptr || c->mouse_children;
            bool through = mouse_children;
            // Either of the next two targets is replaced by the parent even when mouse_children is
            // on.
            if (target.kind() == DisplayObjectKind::Stage) through = false;
            if (auto clip = target.as<MovieClip>(); clip && clip->shared()->loader_info) through = false;
            if (through) return *this;
            return parent_enabled ? hit(parent) : pass_to_parent();
        }
        case Kind::PassToParent: return parent_enabled ? hit(parent) : pass_to_parent();
        case Kind::Miss: return miss();
    }
    return miss();
}

// ---- the clip-event table

uint32_t clip_event_flag(ClipEventKind kind) {
    switch (kind) {
        case ClipEventKind::Construct: return Flag::CONSTRUCT;
        case ClipEventKind::Data: return Flag::DATA;
        case ClipEventKind::DragOut: return Flag::DRAG_OUT;
        case ClipEventKind::DragOver: return Flag::DRAG_OVER;
        case ClipEventKind::EnterFrame: return Flag::ENTER_FRAME;
        case ClipEventKind::Initialize: return Flag::INITIALIZE;
        case ClipEventKind::KeyUp: return Flag::KEY_UP;
        case ClipEventKind::KeyDown: return Flag::KEY_DOWN;
        case ClipEventKind::KeyPress: return Flag::KEY_PRESS;
        case ClipEventKind::Load: return Flag::LOAD;
        case ClipEventKind::MouseUp: return Flag::MOUSE_UP;
        case ClipEventKind::MouseDown: return Flag::MOUSE_DOWN;
        case ClipEventKind::MouseMove: return Flag::MOUSE_MOVE;
        case ClipEventKind::Press: return Flag::PRESS;
        case ClipEventKind::RollOut: return Flag::ROLL_OUT;
        case ClipEventKind::RollOver: return Flag::ROLL_OVER;
        case ClipEventKind::Release: return Flag::RELEASE;
        case ClipEventKind::ReleaseOutside: return Flag::RELEASE_OUTSIDE;
        case ClipEventKind::Unload: return Flag::UNLOAD;
        // A result of 0 makes event_dispatch skip the clip's handler list.
        default: return 0;
    }
}

std::string_view clip_event_method(ClipEventKind kind) {
    switch (kind) {
        case ClipEventKind::DragOut: return "onDragOut";
        case ClipEventKind::DragOver: return "onDragOver";
        case ClipEventKind::EnterFrame: return "onEnterFrame";
        case ClipEventKind::KeyUp: return "onKeyUp";
        case ClipEventKind::KeyDown: return "onKeyDown";
        case ClipEventKind::Load: return "onLoad";
        case ClipEventKind::MouseUp: return "onMouseUp";
        case ClipEventKind::MouseDown: return "onMouseDown";
        case ClipEventKind::MouseMove: return "onMouseMove";
        case ClipEventKind::Press: return "onPress";
        case ClipEventKind::RollOut: return "onRollOut";
        case ClipEventKind::RollOver: return "onRollOver";
        case ClipEventKind::Release: return "onRelease";
        case ClipEventKind::ReleaseOutside: return "onReleaseOutside";
        case ClipEventKind::Unload: return "onUnload";
        // Construct, Data, Initialize and KeyPress end up here although they have a handler bit:
        // they can reach clip-event handlers but never queue a method call.
        default: return {};
    }
}

// DragOut shows "_over" rather than "_up", so a pressed clip goes back to "_up" only on
// ReleaseOutside or RollOut. An empty result means the event leaves the clip's frame alone.
std::string_view clip_event_button_frame(ClipEventKind kind) {
    switch (kind) {
        case ClipEventKind::DragOut: return "_over";
        case ClipEventKind::DragOver: return "_down";
        case ClipEventKind::Press: return "_down";
        case ClipEventKind::RollOut: return "_up";
        case ClipEventKind::RollOver: return "_over";
        case ClipEventKind::Release: return "_over";
        case ClipEventKind::ReleaseOutside: return "_up";
        default: return {};
    }
}

// ---- shape hit test

bool shape_test(DisplayObject object, TwipsPoint point, ShapeTestFlags flags) {
    if (!object) return false;
    if (auto clip = object.as<MovieClip>()) return hit_test_shape(*clip, point, flags);
    // Only a mask set by script counts as a masker here: a leaf that masks depths
    // of the timeline (clip depth) is tested as a mask, so it must not be skipped.
    if (flags.contains(ShapeTestFlags::SKIP_MASKERS) && !object->raw_container()) {
        if (masks_something(*object)) return false;
        flags.bits = static_cast<uint8_t>(flags.bits & ~ShapeTestFlags::SKIP_MASKERS);
    }
    // Only the movie clip test reads SHAPE_TEST_NO_CHILDREN, which is defined apart from the other
    // flags, so the bit is stripped before other kinds of object see the flags.
    return object->hit_test_shape(point,
                                  ShapeTestFlags{static_cast<uint8_t>(flags.bits & ~SHAPE_TEST_NO_CHILDREN)});
}

bool hit_test_shape(const MovieClip& clip, TwipsPoint point, ShapeTestFlags flags) {
    // A hidden clip is still tested while it masks something, because a mask has to work without
    // being visible. With SKIP_MASKERS also set, the next check rejects it anyway.
    if (flags.contains(ShapeTestFlags::SKIP_HIDDEN) && !clip.visible() && !masks_something(clip))
        return false;
    if (flags.contains(ShapeTestFlags::SKIP_MASKERS) && masks_something(clip)) return false;
    // The bounds check comes first because it can reject a point before any matrix is inverted. A
    // matrix without an inverse, such as one with zero scale, makes the clip a miss.
    if (!clip.hit_test_bounds(point)) return false;
    const Matrix to_global = clip.local_to_global_matrix();
    const auto inverse = to_global.inverse();
    if (!inverse) return false;
    const TwipsPoint local = *inverse * point;
    // SKIP_MASKERS is left out here because it would reject the masker for the very reason that it
    // masks something.
    if (DisplayObject masker = clip.base().masker())
        if (!shape_test(masker, point, ShapeTestFlags{ShapeTestFlags::SKIP_HIDDEN})) return false;

    if (!flags.contains(SHAPE_TEST_NO_CHILDREN)) {
        auto list = const_cast<MovieClip&>(clip).raw_container()->render_list();
        int32_t clip_depth = 0;
        for (const DisplayObject& child : *list) {
            const DisplayObjectBase& b = child->base();
            if (b.clip_depth > 0) {
                // A mask never counts as a hit itself; it only sets which of the following
                // children are skipped. Say a mask at depth 5 has clip depth 10: if the point
                // misses it, the children at depths 6 to 9 are skipped. If the point is inside,
                // the limit becomes 0 and no child is skipped.
                clip_depth = shape_test(child, point, MASK_TEST) ? 0 : b.clip_depth;
                continue;
            }
            // A mask holds until the next mask; the child at its clip depth is tested.
            if (b.depth < clip_depth) continue;
            if (shape_test(child, point, flags)) return true;
        }
    }
    // The clip's own drawing is tried last, after the children, and is all that gets tested under
    // SHAPE_TEST_NO_CHILDREN.
    return clip.drawing() != nullptr && clip.hit_test_self(local, to_global);
}

// ---- button mode

bool is_button_mode(const MovieClip& clip, UpdateContext& context) {
    // The tests run from cheap to costly: two field reads first, and the property lookups through
    // the script engine only when those have not settled it.
    if (clip.button_mode) return true;
    constexpr uint32_t BUTTON_EVENTS = Flag::PRESS | Flag::RELEASE | Flag::RELEASE_OUTSIDE | Flag::ROLL_OVER |
                                       Flag::ROLL_OUT | Flag::DRAG_OVER | Flag::DRAG_OUT | Flag::KEY_PRESS;
    if ((clip.clip_event_flags & BUTTON_EVENTS) != 0) return true;
    // Handler methods count only for a clip with an AVM1 object whose parent is neither the stage
    // nor part of an AS3 movie, so a clip placed directly on the stage needs one of the two tests
    // above.
    DisplayObject parent = clip.parent();
    if (!parent || parent.kind() == DisplayObjectKind::Stage || movie_is_avm2(*parent) || !clip.avm1_object())
        return false;
    Avm1ClipHooks* hooks = avm1_hooks_of(clip, context);
    if (hooks == nullptr) return false;
    const uint8_t version = avm1_root_version(clip);
    for (std::string_view method :
         {"onDragOver", "onDragOut", "onPress", "onRelease", "onReleaseOutside", "onRollOut", "onRollOver"}) {
        // Finding the property is enough: its value is neither read nor checked to be a function.
        if (hooks->has_property(context, const_cast<MovieClip&>(clip), wstr::WString::from_utf8(method),
                                "[Mouse Pick]", version))
            return true;
    }
    return false;
}

DisplayObject avm1_hit_area(const MovieClip& clip, UpdateContext& context) {
    Avm1ClipHooks* hooks = avm1_hooks_of(clip, context);
    if (hooks == nullptr) return {};
    auto value =
        hooks->get_property(context, const_cast<MovieClip&>(clip), wstr::WString::from_utf8("hitArea"),
                            "[AVM1 hitArea]", avm1_root_version(clip));
    if (!value) return {};
    const DisplayObject* object = std::get_if<DisplayObject>(&value->value);
    if (object == nullptr || !*object) return {};
    // A hitArea of another kind is treated as unset, so mouse_pick_avm1 falls back to the clip's
    // own shape.
    switch (object->kind()) {
        case DisplayObjectKind::MovieClip:
        case DisplayObjectKind::Avm1Button:
        case DisplayObjectKind::EditText:
        case DisplayObjectKind::Video: return *object;
        default: return {};
    }
}

// ---- focus

bool is_focusable(const MovieClip& clip, UpdateContext& context) {
    if (clip.is_root()) return false;
    if (is_button_mode(clip, context)) return true;
    return avm1_bool_property(clip, context, "focusEnabled", false);
}

bool is_tab_children_avm1(const MovieClip& clip, UpdateContext& context) {
    // This check cannot be left to avm1_bool_property, which would return its fallback of true for
    // a clip without an AVM1 object.
    if (avm1_hooks_of(clip, context) == nullptr) return false;
    return avm1_bool_property(clip, context, "tabChildren", true);
}

// ---- AVM1 pick

DisplayObject mouse_pick_avm1(const MovieClip& clip, UpdateContext& context, TwipsPoint point,
                              bool buttons_only) {
    // The pick first rules the clip out by visibility, scroll rectangle and masker, then offers
    // the point to the clip as a button, then to its children from the top down, and last to its
    // own drawing.
    if (clip.is_avm2() || !clip.visible() || clip.base().has(DisplayObjectFlags::AVM1_REMOVED)) return {};
    if (auto rect = clip.scroll_rect()) {
        // The scroll rectangle is in the clip's own coordinates, so the stage point is converted
        // before the comparison.
        auto local = clip.global_to_local(point);
        if (!local || !rect_contains(*rect, *local)) return {};
    }
    if (DisplayObject masker = clip.base().masker())
        if (!shape_test(masker, point, ShapeTestFlags{ShapeTestFlags::SKIP_HIDDEN})) return {};

    const bool enabled = mouse_enabled(clip);
    const ShapeTestFlags own_flags = avm1_pick_flags(clip);
    if (enabled && is_button_mode(clip, context)) {
        DisplayObject hit_area = avm1_hit_area(clip, context);
        // The hit area replaces the clip's shape only in a buttons_only pick and only while it has
        // not been removed. It is tested without SKIP_HIDDEN, so an invisible hit area still
        // works. A hit returns the clip without looking at its children; a miss goes on to them.
        const bool hit = buttons_only && hit_area && !hit_area->base().has(DisplayObjectFlags::AVM1_REMOVED)
                             ? shape_test(hit_area, point, ShapeTestFlags{ShapeTestFlags::SKIP_MASKERS})
                             : hit_test_shape(clip, point, own_flags);
        if (hit) return clip.handle();
    }

    const auto inverse = clip.local_to_global_matrix().inverse();
    if (!inverse) return {};

    // Walking down from the top, a hit is only provisional, because the mask that covers it lies
    // lower and comes later. Suppose a child at depth 7 is found: a mask at depth 3 with clip
    // depth 10 covers it, so the point must be inside that mask or the candidate is dropped and
    // the search resumes below. A mask with clip depth 5 does not reach depth 7 and is ignored.
    DisplayObject candidate;
    int32_t candidate_depth = 0;
    auto list = const_cast<MovieClip&>(clip).raw_container()->render_list();
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
        const DisplayObject& child = *it;
        const DisplayObjectBase& b = child->base();
        if (b.clip_depth > 0) {
            if (candidate && b.clip_depth >= candidate_depth) {
                if (shape_test(child, point, MASK_TEST)) return candidate;
                candidate = {};
            }
            continue;
        }
        // Once there is a candidate, the rest of the walk only looks for masks that cover it.
        if (candidate) continue;
        DisplayObject found;
        // Plain content makes the clip itself the target, but not in a buttons_only pick, where
        // only the button test above can return this clip.
        if (is_non_interactive(child.kind())) {
            if (!buttons_only && enabled && shape_test(child, point, own_flags)) found = clip.handle();
        } else if (auto child_clip = child.as<MovieClip>()) {
            if (child_clip->is_avm2()) {
                Avm2MousePick pick = mouse_pick_avm2(*child_clip, context, point, buttons_only);
                // PassToParent from an AS3 child counts as a miss here: the AVM1 clip does not
                // take over the hit.
                if (pick.kind == Avm2MousePick::Kind::Hit) found = pick.target;
            } else {
                found = mouse_pick_avm1(*child_clip, context, point, buttons_only);
            }
        } else if (auto button = child.as<Avm1Button>()) {
            found = button->mouse_pick_avm1(context, point, buttons_only);
        } else if (auto field = child.as<EditText>()) {
            found = field->mouse_pick_avm1(context, point);
        }
        if (found) {
            candidate = found;
            candidate_depth = b.depth;
        }
    }
    // The walk ended without a mask that covers the candidate, so it stands.
    if (candidate) return candidate;
    if (!buttons_only && enabled && clip.drawing() != nullptr &&
        clip.hit_test_self(*inverse * point, clip.local_to_global_matrix()))
        return clip.handle();
    return {};
}

// ---- AS3 pick

Avm2MousePick mouse_pick_avm2(const MovieClip& clip, UpdateContext& context, TwipsPoint point,
                              bool buttons_only) {
    if (!clip.visible() || !clip.is_avm2()) return Avm2MousePick::miss();
    return pick_avm2(clip, context, point, buttons_only, clip.local_to_global_matrix());
}

Avm2MousePick mouse_pick_avm2_under(const MovieClip& clip, UpdateContext& context, TwipsPoint point,
                                    bool buttons_only, const Matrix& parent_matrix) {
    // The same guard as in mouse_pick_avm2 is needed here, since pick_avm2 itself checks neither
    // visibility nor the kind of movie.
    if (!clip.visible() || !clip.is_avm2()) return Avm2MousePick::miss();
    return pick_avm2(clip, context, point, buttons_only, parent_matrix * clip.matrix());
}

// All shape tests on the clip's own content use `m` instead of the clip's stored position, so a
// caller can pick it under another parent matrix. Maskers and timeline masks are still tested
// through shape_test, which takes no matrix.
Avm2MousePick pick_avm2(const MovieClip& clip, UpdateContext& context, TwipsPoint point, bool buttons_only,
                        const Matrix& m) {
    const auto inverse = m.inverse();
    if (!inverse) return Avm2MousePick::miss();
    if (DisplayObject masker = clip.base().masker())
        if (!shape_test(masker, point, ShapeTestFlags{})) return Avm2MousePick::miss();
    // A clip in use as a mask takes no mouse events, and neither do its children, as they are not
    // visited.
    if (masks_something(clip)) return Avm2MousePick::miss();
    if (auto rect = clip.scroll_rect())
        if (!rect_contains(*rect, *inverse * point)) return Avm2MousePick::miss();

    const bool enabled = mouse_enabled(clip);
    // The clip answers this way for its plain children, its drawing and passes from below: it
    // takes the hit if mouse-enabled, else leaves it to its parent.
    auto own_hit = [&] {
        return enabled ? Avm2MousePick::hit(clip.handle()) : Avm2MousePick::pass_to_parent();
    };

    auto list = const_cast<MovieClip&>(clip).raw_container()->render_list();
    // The timeline masks from the top down; the cursor is shared by both passes.
    std::vector<DisplayObject> masks;
    for (auto it = list->rbegin(); it != list->rend(); ++it)
        if ((*it)->base().clip_depth > 0) masks.push_back(*it);
    size_t cursor = 0;

    auto pick_child = [&](const DisplayObject& child) -> Avm2MousePick {
        if (is_non_interactive(child.kind())) {
            if (!child->hit_test_shape_under(point, m)) return Avm2MousePick::miss();
            if (DisplayObject masker = child->base().masker())
                if (!shape_test(masker, point, MASK_TEST)) return Avm2MousePick::miss();
            return own_hit();
        }
        if (auto button = child.as<Avm2Button>()) {
            // The button's own pick under the caller's matrix.
            if (!button->visible()) return Avm2MousePick::miss();
            // An AS3 button is hit by its hit-test state alone, so without that state it cannot be
            // picked. The target returned is the button, not the state's object.
            DisplayObject hit = button->state_child(Avm2Button::HIT_TEST);
            if (!hit || !button->interactive_base()->mouse_enabled) return Avm2MousePick::miss();
            return hit->hit_test_shape_under(point, m * button->matrix()) ? Avm2MousePick::hit(child)
                                                                          : Avm2MousePick::miss();
        }
        if (auto button = child.as<Avm1Button>()) {
            DisplayObject found = button->mouse_pick_avm1(context, point, buttons_only);
            return found ? Avm2MousePick::hit(found) : Avm2MousePick::miss();
        }
        if (auto loader = child.as<LoaderDisplay>())
            return loader->mouse_pick_avm2(context, point, buttons_only);
        if (auto field = child.as<EditText>()) return field->mouse_pick_avm2(point);
        auto child_clip = child.as<MovieClip>();
        if (!child_clip) return Avm2MousePick::miss();
        if (!child_clip->is_avm2()) {
            // The AVM1 pick takes no matrix and works from the child's own local-to-global matrix,
            // so `m` has no effect from here down.
            DisplayObject found = mouse_pick_avm1(*child_clip, context, point, buttons_only);
            return found ? Avm2MousePick::hit(found) : Avm2MousePick::miss();
        }
        // `m` is this clip's matrix and so the child's parent matrix; the callee multiplies the
        // child's own matrix onto it.
        return mouse_pick_avm2_under(*child_clip, context, point, buttons_only, m);
    };

    bool pass_to_parent = false;
    for (int pass = 0; pass < 2; ++pass) {
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            const DisplayObject& child = *it;
            const DisplayObjectBase& b = child->base();
            if (b.clip_depth > 0) continue;
            // The first pass visits interactive children, the second the others, so a clip or
            // button wins over a plain shape drawn above it.
            if (is_interactive_kind(child.kind()) != (pass == 0)) continue;
            Avm2MousePick result = pick_child(child);
            while (cursor < masks.size() && masks[cursor]->depth() >= b.depth) ++cursor;
            // The clip depth is inclusive: a mask with clip depth 8 applies to a child at depth 8
            // but not to one at depth 9. A point outside the mask turns the child's answer into a
            // miss, even a PassToParent.
            if (cursor < masks.size() && b.depth <= masks[cursor]->base().clip_depth &&
                !shape_test(masks[cursor], point, MASK_TEST))
                result = Avm2MousePick::miss();
            if (result.kind == Avm2MousePick::Kind::Hit) return result.combine_with_parent(clip.handle());
            // A pass is only remembered, because a child visited later may still give a real hit,
            // which takes precedence.
            if (result.kind == Avm2MousePick::Kind::PassToParent) pass_to_parent = true;
        }
    }
    if (pass_to_parent) return own_hit();

    if (clip.drawing() != nullptr) {
        // The bounds are checked before the finer drawing test. With a scroll rectangle they come
        // from world_bounds(), otherwise from the clip's bounds under `m`.
        const bool inside = clip.base().has(DisplayObjectFlags::HAS_SCROLL_RECT)
                                ? rect_contains(clip.world_bounds(), point)
                                : rect_contains(clip.bounds_with_transform(m), point);
        if (inside && clip.hit_test_self(*inverse * point, m)) return own_hit();
    }
    return Avm2MousePick::miss();
}

// ---- clip events

namespace {

// The interned name of an event's handler method (clip_event_method's text):
// the enter-frame event of every clip queues one each frame, so it is not made anew.
common::AvmString clip_event_method_name(const common::CommonStrings& s, ClipEventKind kind) {
    // Keep this table in step with clip_event_method: event_dispatch decides by that one whether
    // to queue a call and takes the name from this one, so a kind added only there would queue a
    // call with an empty name.
    switch (kind) {
        case ClipEventKind::DragOut: return s.str_onDragOut.as_string();
        case ClipEventKind::DragOver: return s.str_onDragOver.as_string();
        case ClipEventKind::EnterFrame: return s.str_onEnterFrame.as_string();
        case ClipEventKind::KeyUp: return s.str_onKeyUp.as_string();
        case ClipEventKind::KeyDown: return s.str_onKeyDown.as_string();
        case ClipEventKind::Load: return s.str_onLoad.as_string();
        case ClipEventKind::MouseUp: return s.str_onMouseUp.as_string();
        case ClipEventKind::MouseDown: return s.str_onMouseDown.as_string();
        case ClipEventKind::MouseMove: return s.str_onMouseMove.as_string();
        case ClipEventKind::Press: return s.str_onPress.as_string();
        case ClipEventKind::RollOut: return s.str_onRollOut.as_string();
        case ClipEventKind::RollOver: return s.str_onRollOver.as_string();
        case ClipEventKind::Release: return s.str_onRelease.as_string();
        case ClipEventKind::ReleaseOutside: return s.str_onReleaseOutside.as_string();
        case ClipEventKind::Unload: return s.str_onUnload.as_string();
        default: return {};
    }
}

}  // namespace

bool event_dispatch(MovieClip& clip, UpdateContext& context, ClipEvent event) {
    // The button frame is handled before the version and object checks below, so clips of SWF 4
    // movies and clips without an AVM1 object change their look too. The clip moves only if it has
    // a frame with that label and is in button mode; the label is looked up first, which spares
    // most clips the button-mode test.
    const std::string_view label = clip_event_button_frame(event.kind);
    if (!label.empty()) {
        if (auto frame = frame_label_to_number(clip, wstr::WString::from_utf8(label));
            frame && is_button_mode(clip, context))
            goto_frame(clip, context, *frame, false);
    }
    if (clip.shared()->swf_version() <= 4 || !clip.avm1_object()) return false;

    gc::Mutation& mc = context.gc();
    bool handled = false;
    const uint32_t flag = clip_event_flag(event.kind);
    if (flag != 0 && context.action_queue != nullptr && clip.clip_event_handlers()) {
        // Handlers are queued, not run here. One event may queue several, and a KeyPress handler
        // must also match the key code.
        for (const ClipEventHandler& h : *clip.clip_event_handlers()) {
            if ((h.events & flag) == 0) continue;
            if (event.kind == ClipEventKind::KeyPress && h.key_code != event.key_code) continue;
            context.action_queue->queue_action(
                mc, clip.handle(), ActionTypes<PlayerActionTypes>::Normal{h.action_data, "[MovieClip event]"},
                event.kind == ClipEventKind::Unload, event.kind == ClipEventKind::Load);
            // Only KeyPress reports back to the caller; other events return false even when
            // handlers were queued.
            if (event.kind == ClipEventKind::KeyPress) handled = true;
        }
    }

    const std::string_view method = clip_event_method(event.kind);
    if (clip.shared()->swf_version() >= 6 && !method.empty() && context.action_queue != nullptr) {
        // The onKeyUp and onKeyDown methods are called only on the clip that has focus, while the
        // clip-event handlers above get key events regardless of focus.
        const bool key = event.kind == ClipEventKind::KeyUp || event.kind == ClipEventKind::KeyDown;
        const bool focused = clip.interactive_base()->has_focus && context.focus_tracker != nullptr;
        if (!key || focused) {
            context.action_queue->queue_action(
                mc, clip.handle(),
                ActionTypes<PlayerActionTypes>::Method{
                    clip.avm1_object(), clip_event_method_name(context.strings.common(), event.kind), {}},
                event.kind == ClipEventKind::Unload);
        }
    }
    return handled;
}

}  // namespace vindle::display_object
