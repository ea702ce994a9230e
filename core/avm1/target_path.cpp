// Variables and target paths: the slash (/a/b:c), dot (_root.a.b) and colon
// (a:b) forms of GetVariable and SetVariable, SetTarget, levels and the walk that
// turns a path into an object.
#include <algorithm>
#include <optional>

#include "base/expected.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/display_property.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/runtime.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm1 {

namespace {

// Turns path strings into objects and reads or writes variables on them. Variable access splits a
// path at its last separator, walks the target part with resolve_target_path from the object of
// each scope link outwards, and then uses the variable part on the object found. Two kinds of
// failure stay apart throughout: an empty optional means that the path led nowhere, so a caller
// may try the next link, while a failed Result is passed up at once. Pending locals are settled
// before scope objects are read directly. set_target changes both the target clip and the scope,
// which later lookups start from.
bool is_sep(uint16_t u) { return u == '/' || u == ':' || u == '.'; }

// Read on every variable lookup: one loop per width, without the width test per unit.
bool has_any_separator(wstr::WStr s) {
    if (s.is_wide()) return std::ranges::any_of(s.units16(), [](uint16_t u) { return is_sep(u); });
    return std::ranges::any_of(s.units8(), [](uint8_t u) { return is_sep(u); });
}

bool contains(wstr::WStr s, uint16_t unit) {
    for (size_t i = 0; i < s.len(); ++i)
        if (s.unit(i) == unit) return true;
    return false;
}

// The last ":" (or "." too when `dots`), or none. With `after_slash` only the
// variable part after the last "/" is searched.
std::optional<size_t> last_variable_separator(wstr::WStr s, bool dots, bool after_slash = false) {
    // With dots, "a.b/c" gives 1, the dot; with `after_slash` too, the scan stops at the slash and
    // gives none. "/a/b:c" gives 4 either way.
    for (size_t i = s.len(); i > 0; --i) {
        const uint16_t u = s.unit(i - 1);
        if (u == ':' || (dots && u == '.')) return i - 1;
        if (after_slash && u == '/') break;
    }
    return std::nullopt;
}

bool is_removed_clip_object(Object o) {
    const NativeObject& n = o->native;
    return n.stands_for_display_object() && n.display &&
           n.display->base().has(DisplayObjectFlags::AVM1_REMOVED);
}

DisplayObject root_of(DisplayObject d) { return d ? d->avm1_root() : DisplayObject(); }

// The object a walk step moves to: an object, or the object of a clip reference.
std::optional<Object> as_walk_object(Activation& a, Value v) {
    // Other kinds, such as numbers and strings, give no object and so end the walk. A clip
    // reference is resolved anew at each step.
    if (v.kind() == ValueKind::Object) return v.as_object_raw();
    if (v.kind() == ValueKind::MovieClip)
        if (auto r = clip_ref::resolve_reference(a, v.as_clip_raw())) return r->object;
    return std::nullopt;
}

}  // namespace

// Climbs to the nearest Stage or LoaderDisplay, or to the topmost ancestor when there is neither,
// and takes that container's child at `depth`. Null when the container can hold no children.
DisplayObject Activation::get_level(DisplayObject start, int32_t depth) const {
    DisplayObject container;
    for (DisplayObject cur = start; cur; cur = cur->parent()) {
        if (cur->kind() == DisplayObjectKind::Stage || cur->kind() == DisplayObjectKind::LoaderDisplay ||
            !cur->parent()) {
            container = cur;
            break;
        }
    }
    // Reached without a container only when `start` is null, since the climb ends at a parentless
    // object at the latest.
    if (!container) container = DisplayObject(context.stage);
    if (!container || container->raw_container() == nullptr) return DisplayObject();
    return container->raw_container()->child_by_depth(depth);
}

DisplayObject Activation::get_or_create_level(int32_t depth) {
    if (DisplayObject level = get_level(base_clip, depth)) return level;
    DisplayObject container;
    // The same climb as in get_level, so the new clip lands in the container that was just
    // searched.
    for (DisplayObject cur = base_clip; cur; cur = cur->parent()) {
        if (cur->kind() == DisplayObjectKind::Stage || cur->kind() == DisplayObjectKind::LoaderDisplay ||
            !cur->parent()) {
            container = cur;
            break;
        }
    }
    if (!container) container = DisplayObject(context.stage);
    // The base clip is needed as well, because the new level takes its movie from it.
    if (!container || container->raw_container() == nullptr || !base_clip) return DisplayObject();
    auto clip = display_object::MovieClip::create(gc(), base_clip->movie());
    replace_at_depth(gc(), container, DisplayObject(clip), depth);
    clip->set_default_root_name(gc());
    clip->post_instantiation(context, Instantiator::Movie, false);
    return DisplayObject(clip);
}

// Walks one element per turn, with `cur` as the object reached so far. `first_element` lets the
// next element be _root or a level name, and `allow_this` lets an element be `this`. An empty path
// gives `start` itself.
Result<std::optional<Object>> Activation::resolve_target_path(DisplayObject root, Object start,
                                                              AvmString path_str, bool first_element,
                                                              bool allow_this) {
    using Answer = std::optional<Object>;
    wstr::WStr path = path_str.as_wstr();
    if (path.len() == 0) return Answer(start);
    const bool v5 = swf_version >= 5;
    Object cur = start;
    bool slash_mode = false;
    size_t pos = 0;
    // A leading slash restarts the walk at the root, so `start` is ignored. "/a/b" looks up a on
    // the root and then b on a. Since `first_element` is cleared, "/_root" is looked up like an
    // ordinary name.
    if (path.unit(0) == '/') {
        cur = script_object_of(root);
        if (!cur) cur = obj::new_without_proto(gc());
        pos = 1;
        slash_mode = true;
        first_element = false;
    }
    while (pos < path.len()) {
        // From SWF 5 a run of colons counts as one, so "a::b" walks like "a:b".
        if (v5)
            while (pos < path.len() && path.unit(pos) == ':') ++pos;
        if (pos >= path.len()) break;
        wstr::WStr rest = path.slice(pos, path.len());
        const bool dotdot = rest.len() >= 2 && rest.unit(0) == '.' && rest.unit(1) == '.';
        // Two dots are a parent step only as a whole element; in "..a" they are not.
        const bool parent_step =
            dotdot && (rest.len() == 2 || rest.unit(2) == '/' || (v5 && rest.unit(2) == ':'));
        if (parent_step) {
            // Only a slash switches the mode; after "..:" a dot still separates elements.
            if (rest.len() > 2 && rest.unit(2) == '/') slash_mode = true;
            DisplayObject d = obj::as_display_object(cur);
            if (!d) return Answer();
            DisplayObject p = d->parent();
            // A parent step never reaches the Stage or an AVM2 parent: the path fails there
            // instead of staying where it is.
            if (!p || p->kind() == DisplayObjectKind::Stage || p->is_avm2_object()) return Answer();
            Object po = script_object_of(p);
            if (!po) return Answer();
            cur = po;
            // Skips the delimiter too, unless the dots end the path.
            pos += rest.len() == 2 ? 2 : 3;
            first_element = false;
            continue;
        }
        // The element up to the next delimiter.
        const size_t elem_start = pos;
        size_t end = pos;
        // A dot separates elements only until the first slash is met. In SWF 5, "a.b/c.d" gives a,
        // b and then "c.d" as one name. Below SWF 5 only the slash separates.
        for (; end < path.len(); ++end) {
            const uint16_t u = path.unit(end);
            if (u == '/') break;
            if (v5 && u == ':') break;
            if (v5 && !slash_mode && u == '.') break;
        }
        wstr::WStr element = path.slice(pos, end);
        if (end < path.len()) {
            if (path.unit(end) == '/') slash_mode = true;
            pos = end + 1;
        } else {
            pos = end;
        }
        std::optional<Value> value;
        // Unlike _root, `this` is accepted at any position in the path.
        if (v5 && allow_this && element == wstr::WStr("this")) {
            value = this_value;
        } else if (v5 && first_element && element == wstr::WStr("_root")) {
            // Taken from the base clip and not from the `root` argument, which serves only the
            // leading slash.
            Object r = script_object_of(base_clip ? base_clip->avm1_root() : DisplayObject());
            if (!r) return Answer();
            value = Value(r);
        } else if (first_element) {
            // Three outcomes: no result means that the element is no level name and is looked up
            // below, undefined ends the walk, and any other value is the level.
            if (auto lv = stage_object::parse_level(*this, element)) {
                if (lv->is_undefined()) return Answer();
                value = *lv;
            }
        }
        if (!value) {
            AvmString name = strings().substring(path_str, elem_start, end);
            DisplayObject d = obj::as_display_object(cur);
            if (d &&
                (d->kind() == DisplayObjectKind::MovieClip || d->kind() == DisplayObjectKind::Avm1Button) &&
                d->raw_container() != nullptr) {
                // Children on the display list win over properties of the same name.
                if (DisplayObject child = child_by_name(d, element, case_sensitive())) {
                    Object co = script_object_of(child);
                    // A child without a script object stands for its parent's object, so the walk
                    // goes on from there.
                    if (!co) co = script_object_of(child->parent());
                    if (!co) return Answer();
                    value = Value(co);
                }
            }
            if (!value) {
                // The lookup can fail, and that error ends the whole walk, unlike a name that
                // merely leads nowhere.
                auto r = VINDLE_TRY(obj::get(*this, cur, name));
                value = r;
            }
        }
        // A primitive cannot be walked through: if a holds 5, "a.b" finds nothing.
        auto next = as_walk_object(*this, *value);
        if (!next) return Answer();
        cur = *next;
        first_element = false;
    }
    return Answer(cur);
}

Result<CallableValue> Activation::get_variable(AvmString path_str) {
    wstr::WStr path = path_str.as_wstr();
    // The name's cache keeps whether it holds a separator: the same names come
    // again and again.
    NameSite& site = avm1().name_site(gc(), path_str);
    if (site.separators < 0) site.separators = has_any_separator(path) ? 1 : 0;
    if (site.separators == 0) {  // resolve settles the frame's pending locals
        auto r = resolve(path_str, site);
        if (r && r->with_this) note_bound_text_read(r->with_this, path_str, r->value);
        return r;
    }
    // The walks below read scope objects without going through resolve, so the locals must be in
    // place first.
    settle_locals();
    const DisplayObject root = root_of(target_clip_or_root());
    // Dots count only from SWF 5, and only after the last slash, so "a.b/c" has no variable part
    // and is tried as an object path below.
    auto sep = last_variable_separator(path, swf_version >= 5, true);
    // A path such as ":x" reads as undefined with no lookup at all.
    if (sep && *sep == 0) return CallableValue{Object(), Value()};
    if (sep) {
        AvmString target = strings().substring(path_str, 0, *sep);
        AvmString var = strings().substring(path_str, *sep + 1, path.len());
        for (gc::Gc<Scope> link = scope; link; link = link->parent.get()) {
            auto o = resolve_target_path(root, link->object(), target, true, true);
            if (!o) return fail(o.error());
            // The target being found is not enough: a link whose target lacks the variable is
            // passed over and the next link outwards is tried.
            if (*o && obj::has_property(*this, **o, var)) {
                auto v = VINDLE_TRY(obj::get(*this, **o, var));
                note_bound_text_read(**o, var, v);
                return CallableValue{**o, v};
            }
        }
        return CallableValue{Object(), Value()};
    }
    // A slash path without a variable part yields the object itself as the value. Here `this`,
    // _root and level names get no special treatment.
    if (swf_version >= 5 && contains(path, '/')) {
        for (gc::Gc<Scope> link = scope; link; link = link->parent.get()) {
            auto o = resolve_target_path(root, link->object(), path_str, false, false);
            if (!o) return fail(o.error());
            if (*o) return CallableValue{Object(), Value(**o)};
        }
    }
    // What is left is looked up whole as a plain name: a slash path that led nowhere, or, below
    // SWF 5, one such as "a.b" without a colon.
    return resolve(path_str);
}

Result<void> Activation::set_variable(AvmString path_str, Value value) {
    wstr::WStr path = path_str.as_wstr();
    // Also guarantees the first unit that the underscore test below reads.
    if (path.len() == 0) return {};
    if (swf_version >= 5 && path == wstr::WStr("this")) {
        this_value = value;
        return {};
    }
    // A path can pass through any local, so all are settled; a plain name needs only its own.
    if (has_any_separator(path))
        settle_locals();
    else
        settle_locals_for(path_str);
    if (has_any_separator(path)) {
        // Dots split here in every version, unlike in get_variable. A path with slashes only, such
        // as "/a/b", has no variable part and is written as a plain name.
        if (auto sep = last_variable_separator(path, true)) {
            const DisplayObject root = root_of(target_clip_or_root());
            AvmString target = strings().substring(path_str, 0, *sep);
            AvmString var = strings().substring(path_str, *sep + 1, path.len());
            for (gc::Gc<Scope> link = scope; link; link = link->parent.get()) {
                auto o = resolve_target_path(root, link->object(), target, true, true);
                if (!o) return fail(o.error());
                // The first link where the target resolves takes the write, whether or not the
                // variable exists there. If none resolves, the write is dropped without an error.
                if (*o) return obj::set(*this, **o, var, value);
            }
            return {};
        }
    }
    // A plain name: the scope link that takes the write.
    gc::Gc<Scope> chosen;
    const auto& c = strings().common();
    for (gc::Gc<Scope> link = scope; link; link = link->parent.get()) {
        // Set before the tests, so when no link stops the walk the outermost one takes the write.
        chosen = link;
        Object o = link->object();
        if (is_removed_clip_object(o)) continue;
        // A target link takes any name that no inner link claimed, so the walk never goes past it.
        if (link->kind == ScopeKind::Target) break;
        if (obj::has_own_property(o, swf_version, path_str)) break;
        Object self = obj::super_this(o);
        const NativeObject& n = self->native;
        if (n.kind == NativeKind::Stage && stage::is_frame_rate(*this, path_str)) break;
        // A display property such as _x stops at the first display object, although it is no own
        // property of that object.
        if (n.stands_for_display_object() && path.unit(0) == '_' && find_display_property(path)) break;
        bool virt = false;
        Value cur = Value(self);
        // Looks for an inherited virtual property, so that its setter gets the write. Plain
        // inherited data does not stop the walk. The step limit ends it when the prototype chain
        // is a cycle.
        for (size_t i = 0; i < MAX_PROTOTYPE_WALK && cur.kind() == ValueKind::Object && !virt; ++i) {
            virt = obj::has_own_virtual(cur.as_object_raw(), swf_version, path_str);
            cur = obj::get_data(cur.as_object_raw(), c.str___proto__, swf_version).value_or(Value());
        }
        if (virt) break;
    }
    if (!chosen) return {};
    return obj::set(*this, chosen->object(), path_str, value);
}

// Finds where a variable lives without reading or writing it: the result is the owning object and
// the bare name, which need not exist there.
Result<std::optional<std::pair<Object, AvmString>>> Activation::resolve_variable_path(DisplayObject start,
                                                                                      AvmString path_str) {
    using Answer = std::optional<std::pair<Object, AvmString>>;
    settle_locals();
    wstr::WStr path = path_str.as_wstr();
    auto sep = last_variable_separator(path, true);
    if (!sep) {
        Object o = script_object_of(start);
        if (!o) return Answer();
        return Answer(std::pair{o, path_str});
    }
    AvmString target = strings().substring(path_str, 0, *sep);
    AvmString var = strings().substring(path_str, *sep + 1, path.len());
    // With nothing before the separator, as in ":x", the innermost scope object is the owner and
    // `start` is not used.
    if (*sep == 0) return Answer(std::pair{scope->object(), var});
    const DisplayObject root = root_of(start);
    for (gc::Gc<Scope> link = scope; link; link = link->parent.get()) {
        auto o = resolve_target_path(root, link->object(), target, true, true);
        if (!o) return fail(o.error());
        if (*o) return Answer(std::pair{**o, var});
    }
    return Answer();
}

Result<std::optional<DisplayObject>> Activation::resolve_target_display_object(DisplayObject start,
                                                                               Value target,
                                                                               bool allow_empty) {
    using Answer = std::optional<DisplayObject>;
    // Objects and clip references that stand for a display object are taken as they are, before
    // the string conversion; any other value is converted and read as a path.
    if (Object o = target.object_or_null())
        if (DisplayObject d = obj::as_display_object(o)) return Answer(d);
    if (target.kind() == ValueKind::MovieClip)
        if (auto r = clip_ref::resolve_reference(*this, target.as_clip_raw())) return Answer(r->display);
    auto s = VINDLE_TRY(target.coerce_to_string(*this));
    // An empty path means `start` only if the caller allows it and there is one.
    if (s.is_empty()) return allow_empty && start ? Answer(start) : Answer();
    Object start_obj = script_object_of(start);
    if (!start_obj) start_obj = obj::new_without_proto(gc());
    auto o = resolve_target_path(root_of(start), start_obj, s, true, false);
    if (!o) return fail(o.error());
    if (!*o) return Answer();
    // A path can also end at a plain object, which gives an empty answer.
    if (DisplayObject d = obj::as_display_object(**o)) return Answer(d);
    return Answer();
}

Result<void> Activation::set_target(AvmString target) {
    DisplayObject new_target;
    Object target_obj;
    if (target.is_empty()) {
        // An empty target goes back to the base clip.
        new_target = base_clip;
        target_obj = script_object_of(base_clip);
    } else {
        Object base_obj = script_object_of(base_clip);
        if (!base_obj) base_obj = obj::new_without_proto(gc());
        auto o = resolve_target_path(root_of(base_clip), base_obj, target, true, false);
        if (!o) return fail(o.error());
        DisplayObject found = *o ? obj::as_display_object(**o) : DisplayObject();
        // A removed base clip makes every non-empty target fail, even one that resolves.
        const bool removed = (found && found->base().has(DisplayObjectFlags::AVM1_REMOVED)) ||
                             (base_clip && base_clip->base().has(DisplayObjectFlags::AVM1_REMOVED));
        if (!found || removed) {
            Avm1::log().warn("SetTarget failed: {} not found", target.to_utf8());
            // On failure the target clip is cleared but the scope still changes, to the root's
            // object, so later plain names resolve there.
            target_clip = DisplayObject();
            target_obj = script_object_of(root_of(base_clip));
        } else {
            new_target = found;
            target_obj = script_object_of(found);
        }
    }
    // Skipped after a failure, which keeps the cleared target, and when there is no base clip to
    // go back to.
    if (new_target) target_clip = new_target;
    if (!target_obj) target_obj = obj::new_without_proto(gc());
    // Built on the current scope. set_variable stops at a target link, so names not claimed
    // further in are written on this object.
    scope = Scope::new_target_scope(gc(), scope, target_obj);
    return {};
}

Value as_swf4_variable(Value v) {
    // Clip references and display objects become an empty Value; everything else passes through
    // unchanged.
    if (v.kind() == ValueKind::MovieClip) return Value();
    if (Object o = v.object_or_null(); o && o->native.stands_for_display_object()) return Value();
    return v;
}

}  // namespace vindle::avm1
