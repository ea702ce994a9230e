// The natives of flash.display.DisplayObjectContainer: the child list of the
// container behind the receiver, and the checks every add and move passes.

#include <algorithm>
#include <vector>

#include "base/fatal.hpp"
#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/flash/display/display_object_container.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/context.hpp"
#include "core/display_object/avm2_button.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/stub.hpp"

namespace vindle::avm2::globals::flash::display::display_object_container {

using vindle::DisplayObject;
using vindle::DisplayObjectFlags;
using vindle::DisplayObjectKind;

namespace {

// The natives find the container with container_of, turn their arguments into children and
// indices, check them, and then read or change the child list. Adds go through add_at, which runs
// validate_add_operation, takes the child out of a button's states and inserts it. Removals go
// through remove_as_script, which flags the child while it is being taken out. set_child_index
// shares the validation and the insertion of an add, and the swaps check both positions before
// touching either child. A receiver that is not a container gives null, false, 0 or undefined
// instead of an error.
constexpr std::string_view CLASS_NAME = "flash.display.DisplayObjectContainer";

// Without a context the none() hooks stand in, so callers can pass a hooks reference on without
// testing for one.
DisplayObjectHooks& hooks_of(Activation& activation) {
    return activation.context != nullptr ? activation.context->display_object_hooks()
                                         : DisplayObjectHooks::none();
}

// The receiver's object when it is a container.
DisplayObject container_of(const Value& receiver) {
    // Two cases give the empty object: a receiver with no display object behind it, and a display
    // object that holds no child list. Callers test the result once and may then dereference
    // raw_container().
    DisplayObject o = display_of(receiver);
    if (!o || o->raw_container() == nullptr) return {};
    return o;
}

// An index argument as the 32 bits of an int: unsigned or signed.
uint32_t index_u32(const Value& v) {
    // An int keeps its bit pattern, so -1 becomes 4294967295. For the natives that read an index
    // as unsigned, a negative index is therefore just one far past the end, and a single
    // upper-bound test rejects it.
    if (v.kind() == Value::Kind::Integer) return static_cast<uint32_t>(v.as_integer());
    return wrapping_u32(v.as_f64());
}
int32_t index_i32(const Value& v) { return static_cast<int32_t>(index_u32(v)); }

Value int_value(size_t n) {
    // Counts up to 1073741823 (INT32_MAX >> 1) come back as an int and larger ones as a Number, so
    // the cast to int32_t cannot overflow.
    if (n <= static_cast<size_t>(INT32_MAX >> 1)) return Value::integer(static_cast<int32_t>(n));
    return Value::number(static_cast<double>(n));
}

// How many levels the deepest chain of `o`'s subtree goes below it (0 for an
// object without children). The walk stops counting past `limit`.
size_t subtree_height(DisplayObject o, size_t limit) {
    // The level travels with the object because the walk keeps its own stack instead of recursing,
    // so a deep subtree uses heap memory and not the call stack.
    struct Entry {
        DisplayObject object;
        size_t level;
    };
    size_t deepest = 0;
    std::vector<Entry> stack{{o, 0}};
    while (!stack.empty()) {
        // Copied, not referenced: the entry is popped at once, and the pushes below may reallocate
        // the vector.
        Entry e = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, e.level);
        // Returning early is enough for the caller, which only needs to know that the limit is
        // passed. With a limit of 10, a chain of 5000 levels returns 11 as soon as level 11 is
        // popped.
        if (deepest > limit) return deepest;
        if (const ChildContainer* c = e.object->raw_container())
            for (DisplayObject child : c->children()) stack.push_back({child, e.level + 1});
    }
    return deepest;
}

// Removes one child from its current parent as a script removal does.
Result<void> remove_as_script(Activation& activation, DisplayObject child) {
    // The flag is set for the duration of the removal below, so a nested attempt to remove the
    // same child while its removal is still running ends here with error 2094.
    if (child->base().has(DisplayObjectFlags::BEING_REMOVED)) return fail(make_error_2094(activation));
    // The parent is read now and not handed in, since an earlier removal of the same call may have
    // changed the tree. A child that has no container as parent any more counts as removed.
    DisplayObject parent = child->parent();
    if (!parent || parent->raw_container() == nullptr) return {};
    child->base().set_flag(DisplayObjectFlags::BEING_REMOVED, true);
    child->base().set_flag(DisplayObjectFlags::PLACED_BY_SCRIPT, true);
    // Qualified because this namespace has a native of the same name. Both flags are set before
    // the call, so code reached through the hooks already sees them.
    vindle::remove_child(activation.gc(), parent, child, hooks_of(activation));
    child->base().set_flag(DisplayObjectFlags::BEING_REMOVED, false);
    return {};
}

// A state object of a SimpleButton leaves the button's states before it moves
// into a container: the button is its parent but holds no child list.
void leave_button(Activation& activation, DisplayObject child) {
    // The cast gives nothing for a child with another kind of parent or with none, so an ordinary
    // add passes through here unchanged.
    auto button = child->parent().as<vindle::display_object::Avm2Button>();
    if (!button || activation.context == nullptr) return;
    using vindle::display_object::Avm2Button;
    // The loop does not stop at the first match, because one object can be the child of several
    // states and must leave each of them.
    for (uint8_t bit : {Avm2Button::UP, Avm2Button::OVER, Avm2Button::DOWN, Avm2Button::HIT_TEST})
        if (button->state_child(bit) == child)
            button->set_state_child(*activation.context, bit, DisplayObject(), hooks_of(activation));
}

Result<Value> add_at(Activation& activation, DisplayObject container, DisplayObject child, size_t index) {
    // Validation comes before leave_button and the flag, so a refused add leaves the child, its
    // button and the container as they were.
    if (auto checked = validate_add_operation(activation, container, child, index); !checked)
        return fail(std::move(checked).error());
    leave_button(activation, child);
    child->base().set_flag(DisplayObjectFlags::PLACED_BY_SCRIPT, true);
    insert_at_index(activation.gc(), container, child, index, hooks_of(activation));
    return script_value_of(child);
}

// Stops the object itself first and then descends, so the receiver of stopAllMovieClips is stopped
// too when it is a MovieClip. Recursion uses one call per tree level, which makes it rely on the
// depth limit that validate_add_operation enforces.
void stop_recursive(UpdateContext& context, DisplayObject o) {
    if (auto clip = o.as<vindle::display_object::MovieClip>()) clip->stop(context);
    const ChildContainer* c = o->raw_container();
    if (c == nullptr) return;
    // The local holds on to the list while the loop stops clips below it. Children without a child
    // list of their own are not visited.
    const auto snapshot = c->render_list();
    for (DisplayObject child : *snapshot)
        if (child->raw_container() != nullptr) stop_recursive(context, child);
}

}  // namespace

// The order of the checks decides which error a script sees when several apply: adding a container
// to itself at index 999 reports 2024 and not 2006. Nothing is changed here, so callers can run it
// before any side effect.
Result<void> validate_add_operation(Activation& activation, DisplayObject parent, DisplayObject child,
                                    size_t index) {
    const ChildContainer* c = parent->raw_container();
    if (c == nullptr) vindle::fatal("Parent must be a DisplayObjectContainer");
    if (child.kind() == DisplayObjectKind::Stage) return fail(make_error_3783(activation));
    // A child without a movie is treated like one that is not ActionScript 3. The test is skipped
    // when there is no context or no root movie to take a version from.
    const common::SwfMovie movie = child->movie();
    if ((!movie || !movie->is_action_script_3()) && activation.context != nullptr &&
        activation.context->root_swf != nullptr && *activation.context->root_swf &&
        (*activation.context->root_swf)->version() >= 10)
        return fail(make_error_2180(activation));
    if (child == parent) return fail(make_error_2024(activation));
    // The walk starts at the grandparent level because the parent itself was handled just above
    // with its own error. Without this loop, adding an ancestor would close a cycle, and walks
    // along the parent or child links would not end.
    for (DisplayObject up = parent->parent(); up; up = up->parent())
        if (up == child) return fail(make_error_2150(activation));
    // The index may equal the number of children, which means appending: with 3 children, 0 to 3
    // pass and 4 fails.
    if (index > c->num_children()) return fail(make_error_2006(activation, true));
    // No chain of the tree may grow past the depth every walk of it relies on.
    const size_t above = ancestor_count(parent) + 1;
    // `above` is the level the child would sit at. With a limit of 10, a parent with 3 ancestors
    // gives 4, so a child whose subtree is 6 levels high fits (4 + 6 = 10) and one of 7 does not.
    // Testing `above` alone first saves walking the subtree when the parent is already too deep.
    if (above > MAX_DISPLAY_DEPTH || above + subtree_height(child, MAX_DISPLAY_DEPTH) > MAX_DISPLAY_DEPTH)
        return fail(make_error_1023(activation));
    return {};
}

Result<Value> get_num_children(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject c = container_of(receiver);
    if (!c) return Value::integer(0);
    return int_value(c->raw_container()->num_children());
}

Result<Value> get_mouse_children(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject c = container_of(receiver);
    if (!c) return Value::boolean(false);
    return Value::boolean(c->raw_container()->mouse_children);
}

Result<Value> set_mouse_children(Activation&, Value receiver, std::span<const Value> args) {
    if (DisplayObject c = container_of(receiver))
        c->raw_container()->mouse_children = arg(args, 0).coerce_to_boolean();
    return Value::undefined();
}

Result<Value> get_tab_children(Activation&, Value receiver, std::span<const Value>) {
    DisplayObject c = container_of(receiver);
    if (!c) return Value::boolean(false);
    // The field is optional: until a script sets it, the property reads as true.
    return Value::boolean(c->raw_container()->tab_children.value_or(true));
}

Result<Value> set_tab_children(Activation&, Value receiver, std::span<const Value> args) {
    DisplayObject c = container_of(receiver);
    if (!c) return Value::undefined();
    // The value is stored just for objects that belong to AVM2; for others the call has no effect
    // and reports no error.
    if (c->is_avm2_object()) c->raw_container()->tab_children = arg(args, 0).coerce_to_boolean();
    return Value::undefined();
}

Result<Value> add_child(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject container = container_of(receiver);
    if (!container) return Value::null();
    DisplayObject child = display_of(arg(args, 0));
    if (!child) return fail(make_error_2007(activation, "child"));
    // The position is the current child count, which is the highest index that
    // validate_add_operation accepts.
    return add_at(activation, container, child, container->raw_container()->num_children());
}

Result<Value> add_child_at(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject container = container_of(receiver);
    if (!container) return Value::null();
    DisplayObject child = display_of(arg(args, 0));
    if (!child) return fail(make_error_2007(activation, "child"));
    // An index of -1 arrives as 4294967295 and fails the upper-bound check with error 2006.
    return add_at(activation, container, child, index_u32(arg(args, 1)));
}

Result<Value> remove_child(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject container = container_of(receiver);
    if (!container) return Value::null();
    DisplayObject child = display_of(arg(args, 0));
    if (!child) return fail(make_error_2007(activation, "child"));
    // Membership is tested against this container's own list, so a grandchild gives error 2025
    // even though contains() is true for it.
    if (!container->raw_container()->index_of(child)) return fail(make_error_2025(activation));
    if (auto removed = remove_as_script(activation, child); !removed) return fail(std::move(removed).error());
    return script_value_of(child);
}

Result<Value> remove_child_at(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject container = container_of(receiver);
    if (!container) return Value::null();
    const int32_t index = index_i32(arg(args, 0));
    const ChildContainer& c = *container->raw_container();
    // The index is signed here, so the negative case must be tested before the cast to size_t.
    if (index < 0 || static_cast<size_t>(index) >= c.num_children())
        return fail(make_error_2006(activation, true));
    DisplayObject child = c.child_at_index(static_cast<size_t>(index));
    if (auto removed = remove_as_script(activation, child); !removed) return fail(std::move(removed).error());
    return script_value_of(child);
}

Result<Value> remove_children(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject container = container_of(receiver);
    if (!container) return Value::undefined();
    const int32_t begin = args.size() > 0 ? index_i32(args[0]) : 0;
    // INT32_MAX stands for "to the end", and a script that passes that number itself gets the same
    // treatment.
    const int32_t end = args.size() > 1 ? index_i32(args[1]) : INT32_MAX;
    const auto snapshot = container->raw_container()->render_list();
    const int64_t n = static_cast<int64_t>(snapshot->size());
    // The range is inclusive at both ends and is checked strictly once an end is given: with 3
    // children, (1, 2) removes two and (1, 3) fails with 2006. Without an end nothing is rejected,
    // so a begin of 5 just leaves the loop below empty.
    if (end != INT32_MAX && (begin < 0 || begin >= n || end < 0 || end >= n || end < begin))
        return fail(make_error_2006(activation, true));
    if (begin < 0) return Value::undefined();
    // The children are picked before the first removal, because removing shifts the positions of
    // those behind. If one removal fails, the ones before it stay done.
    std::vector<DisplayObject> chosen;
    for (int64_t i = begin; i <= end && i < n; ++i) chosen.push_back((*snapshot)[static_cast<size_t>(i)]);
    for (DisplayObject child : chosen)
        if (auto removed = remove_as_script(activation, child); !removed)
            return fail(std::move(removed).error());
    return Value::undefined();
}

Result<Value> get_child_at(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject container = container_of(receiver);
    if (!container) return Value::null();
    const uint32_t index = index_u32(arg(args, 0));
    const ChildContainer& c = *container->raw_container();
    // The unsigned reading makes this one comparison cover negative indices as well.
    if (index >= c.num_children()) return fail(make_error_2006(activation, true));
    return script_value_of(c.child_at_index(index));
}

Result<Value> get_child_by_name(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject container = container_of(receiver);
    if (!container) return Value::null();
    const Value name = arg(args, 0);
    // A name that is not a string, null included, is looked up as the text "null".
    const common::AvmString text =
        name.is_string() ? name.as_string() : common::AvmString(activation.strings().intern_static("null"));
    return script_value_of(child_by_name(container, text.as_wstr(), true));
}

Result<Value> get_child_index(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject container = container_of(receiver);
    if (!container) return Value::null();
    DisplayObject child = display_of(arg(args, 0));
    if (!child) return fail(make_error_2007(activation, "child"));
    std::optional<size_t> index = container->raw_container()->index_of(child);
    if (!index) return fail(make_error_2025(activation));
    return int_value(*index);
}

Result<Value> set_child_index(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject container = container_of(receiver);
    if (!container) return Value::undefined();
    DisplayObject child = display_of(arg(args, 0));
    if (!child) return fail(make_error_2007(activation, "child"));
    // validate_add_operation does not ask whether the child is already here, so that is tested
    // first. It also means the parent holds a child list, which is why the leave_button step of
    // add_at is not needed.
    if (child->parent() != container) return fail(make_error_2025(activation));
    const uint32_t index = index_u32(arg(args, 1));
    if (auto checked = validate_add_operation(activation, container, child, index); !checked)
        return fail(std::move(checked).error());
    child->base().set_flag(DisplayObjectFlags::PLACED_BY_SCRIPT, true);
    insert_at_index(activation.gc(), container, child, index, hooks_of(activation));
    return Value::undefined();
}

Result<Value> swap_children(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject container = container_of(receiver);
    if (!container) return Value::undefined();
    const ChildContainer& c = *container->raw_container();
    DisplayObject first = display_of(arg(args, 0));
    if (!first) return fail(make_error_2007(activation, "child"));
    // Both children are looked up before either is flagged, so an error about the second leaves
    // the first untouched. Problems with the first argument are reported before the second is
    // looked at.
    std::optional<size_t> a = c.index_of(first);
    if (!a) return fail(make_error_2025(activation));
    DisplayObject second = display_of(arg(args, 1));
    if (!second) return fail(make_error_2007(activation, "child"));
    std::optional<size_t> b = c.index_of(second);
    if (!b) return fail(make_error_2025(activation));
    first->base().set_flag(DisplayObjectFlags::PLACED_BY_SCRIPT, true);
    second->base().set_flag(DisplayObjectFlags::PLACED_BY_SCRIPT, true);
    swap_at_index(activation.gc(), container, *a, *b);
    return Value::undefined();
}

Result<Value> swap_children_at(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject container = container_of(receiver);
    if (!container) return Value::undefined();
    const ChildContainer& c = *container->raw_container();
    const int32_t a = index_i32(arg(args, 0));
    const int32_t b = index_i32(arg(args, 1));
    const int64_t n = static_cast<int64_t>(c.num_children());
    // Both positions are checked before the first flag is set. The comparison is done in 64 bits,
    // so the child count is not narrowed.
    if (a < 0 || a >= n || b < 0 || b >= n) return fail(make_error_2006(activation, true));
    c.child_at_index(static_cast<size_t>(a))->base().set_flag(DisplayObjectFlags::PLACED_BY_SCRIPT, true);
    c.child_at_index(static_cast<size_t>(b))->base().set_flag(DisplayObjectFlags::PLACED_BY_SCRIPT, true);
    swap_at_index(activation.gc(), container, static_cast<size_t>(a), static_cast<size_t>(b));
    return Value::undefined();
}

Result<Value> contains(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject container = container_of(receiver);
    if (!container) return Value::boolean(false);
    const Value child_value = arg(args, 0);
    if (!child_value.is_object()) return fail(make_error_2007(activation, "child"));
    // The walk goes up from the child, so its cost is the depth and not the size of the container.
    // It starts at the child itself, which makes a container contain itself. An object with no
    // display object behind it gives false.
    for (DisplayObject o = display_of(child_value); o; o = o->parent())
        if (o == container) return Value::boolean(true);
    return Value::boolean(false);
}

Result<Value> stop_all_movie_clips(Activation& activation, Value receiver, std::span<const Value>) {
    DisplayObject container = container_of(receiver);
    if (container && activation.context != nullptr) stop_recursive(*activation.context, container);
    return Value::undefined();
}

Result<Value> get_objects_under_point(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject container = container_of(receiver);
    if (!container) return Value::undefined();
    const Value point = arg(args, 0);
    if (!point.is_object()) return fail(make_error_2007(activation, "point"));
    record_stub(activation, CLASS_NAME, "getObjectsUnderPoint");
    // Slots 0 and 1 of the point are read as pixels and turned into twips, so 10.5 becomes 210.
    const TwipsPoint at{swf::Twips(saturating_i32(slot_number(point.as_object(), 0) * 20.0)),
                        swf::Twips(saturating_i32(slot_number(point.as_object(), 1) * 20.0))};
    ShapeTestFlags flags;
    flags.bits = ShapeTestFlags::SKIP_MASKERS | ShapeTestFlags::SKIP_HIDDEN;
    std::vector<Value> found;
    std::vector<DisplayObject> stack{container};
    while (!stack.empty()) {
        DisplayObject o = stack.back();
        stack.pop_back();
        // The container starts the walk but is not part of the answer. An object that is not hit,
        // or has no script object, is left out while its children are still examined.
        if (o != container) {
            Object made = script_object_of(o);
            if (made && o->hit_test_shape(at, flags)) found.push_back(Value::object(made));
        }
        if (const ChildContainer* c = o->raw_container()) {
            const auto children = c->render_list();
            // Pushing in reverse makes the first child pop first. For children A and B, the result
            // lists A, then A's descendants, then B, which is the order of the child lists.
            for (auto it = children->rbegin(); it != children->rend(); ++it) stack.push_back(*it);
        }
    }
    return Value::object(array_from_storage(activation, ArrayStorage::from_args(found)));
}

// A TextSnapshot made past the class's allocator, which refuses scripts that
// construct one themselves.
Result<Value> get_text_snapshot(Activation& activation, Value receiver, std::span<const Value>) {
    if (!container_of(receiver)) return Value::null();
    record_stub(activation, CLASS_NAME, "textSnapshot (getter)");
    Namespace ns = Namespace::package(activation.gc(), activation.strings().intern_static("flash.text"),
                                      ApiVersion::VM_INTERNAL);
    // The class is looked up in the player's own domain, so a class of the same name defined by a
    // movie is not picked up.
    auto value = Domain::get_defined_value(activation, activation.avm2().playerglobals_domain,
                                           QName(ns, activation.strings().intern_static("TextSnapshot")));
    if (!value) return fail(std::move(value).error());
    std::optional<ClassObject> cls =
        value->is_object() ? ClassObject::from_object(value->as_object()) : std::nullopt;
    if (!cls || !*cls) return Value::null();
    auto made = scriptobject_allocator(activation, *cls);
    if (!made) return fail(std::move(made).error());
    // The allocator gives a bare object; the constructor is run here, without arguments, before a
    // script sees it. Each successful call makes a new object.
    if (auto r = cls->call_init(activation, Value::object(*made), {}); !r) return fail(std::move(r).error());
    return Value::object(*made);
}

Result<Value> are_inaccessible_objects_under_point(Activation& activation, Value receiver,
                                                   std::span<const Value>) {
    // The answer is false for every receiver; a real container additionally records the stub.
    if (container_of(receiver)) record_stub(activation, CLASS_NAME, "areInaccessibleObjectsUnderPoint");
    return Value::boolean(false);
}

}  // namespace vindle::avm2::globals::flash::display::display_object_container
