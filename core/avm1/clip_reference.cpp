/*
 * Turns display objects into dotted target paths and finds them again from such paths. A reference
 * is made from a clip's script object: its path is written out by display_path, split into level
 * and segments, and stored beside a weak link to the object. Resolving tries the weak link first
 * and walks the path from the level down when the link no longer holds. Conversion to a string
 * rests on the same resolution, so it can clear a stale link as a side effect.
 */
#include "core/avm1/clip_reference.hpp"

#include "core/avm1/activation.hpp"
#include "core/avm1/runtime.hpp"
#include "core/display_object/avm1_button.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/video.hpp"
#include "core/strings/number_text.hpp"

namespace vindle::avm1 {

// The path's strings are visited as strong links. The cached object is visited weakly, so a
// reference does not keep a removed clip's object alive.
void MovieClipReferenceData::trace(gc::Tracer& t) const {
    for (const auto& s : path.path_segments) t.visit(s.repr());
    t.visit(path.full_path.repr());
    t.visit_weak(cached_object);
}

Object script_object_of(DisplayObject d) {
    if (!d) return Object();
    if (auto mc = d.as<display_object::MovieClip>()) {
        gc::Gc<gc::Object> o = mc->avm1_object();
        if (o) return Object(gc::static_gc_cast<ObjectData>(o));
    }
    if (auto b = d.as<display_object::Avm1Button>())
        if (gc::Gc<gc::Object> o = b->avm1_object()) return Object(gc::static_gc_cast<ObjectData>(o));
    if (auto f = d.as<display_object::EditText>())
        if (gc::Gc<gc::Object> o = f->avm1_object()) return Object(gc::static_gc_cast<ObjectData>(o));
    if (auto v = d.as<display_object::Video>())
        if (gc::Gc<gc::Object> o = v->avm1_object()) return Object(gc::static_gc_cast<ObjectData>(o));
    return Object();
}

// Collects names from the object upward, so the list is leaf first and is written out backwards.
// The topmost object gives the level through its depth and adds no name: button in menu in a root
// at depth 0 gives "_level0.menu.button". A null object gives "_level0".
AvmString display_path(Activation& a, DisplayObject d) {
    std::vector<AvmString> names;
    DisplayObject cur = d;
    int32_t level = 0;
    while (cur) {
        DisplayObject parent = cur->parent();
        if (!parent || parent->kind() == DisplayObjectKind::Stage) {
            level = cur->depth();
            break;
        }
        // An unnamed object still takes a segment, an empty one, so the path keeps its depth:
        // "_level0..b".
        names.push_back(cur->name().value_or(a.strings().common().str_empty));
        cur = parent;
    }
    wstr::WString text;
    text.push_str(wstr::WStr("_level"));
    text.push_str(number_to_string(a.strings(), level).as_wstr());
    for (size_t i = names.size(); i > 0; --i) {
        text.push('.');
        text.push_str(names[i - 1].as_wstr());
    }
    return AvmString::make(a.gc(), std::move(text));
}

MovieClipPath MovieClipPath::new_from_path(common::StringContext& s, AvmString path) {
    MovieClipPath p;
    p.full_path = path;
    wstr::WStr t = path.as_wstr();
    size_t dot = t.len();
    for (size_t i = 0; i < t.len(); ++i)
        if (t.unit(i) == '.') {
            dot = i;
            break;
        }
    wstr::WStr level_part = t.slice(0, dot);
    static const wstr::WStr LEVEL("_level");
    // "_level" may stand anywhere in the part before the first dot. Without it, or with no number
    // after it, the level is 0.
    for (size_t i = 0; i + LEVEL.len() <= level_part.len(); ++i) {
        if (level_part.slice(i, i + LEVEL.len()) == LEVEL) {
            p.level = common::parse_wrapping_int(level_part.slice(i + LEVEL.len(), level_part.len()), 10)
                          .value_or(0);
            break;
        }
    }
    if (dot < t.len()) {
        size_t start = dot + 1;
        // The index runs up to the length itself so that the last segment is closed too.
        // "_level0.a.b" gives a and b, and "_level0." gives one empty segment.
        for (size_t i = start; i <= t.len(); ++i) {
            if (i == t.len() || t.unit(i) == '.') {
                p.path_segments.push_back(s.substring(path, start, i));
                start = i + 1;
            }
        }
    }
    return p;
}

namespace clip_ref {

std::optional<MovieClipReference> try_from_stage_object(Activation& a, uint8_t, Object o) {
    const NativeObject& n = obj::native(o);
    if (n.kind != NativeKind::MovieClip || !n.display) return std::nullopt;
    Object so = script_object_of(n.display);
    if (!so) return std::nullopt;
    auto data = a.gc().alloc<MovieClipReferenceData>();
    data->path = MovieClipPath::new_from_path(a.strings(), display_path(a, n.display));
    data->cached_object.set(a.gc(), so.gc().downgrade());
    return MovieClipReference(data);
}

std::optional<ResolvedClip> resolve_reference(Activation& a, MovieClipReference r) {
    if (!r) return std::nullopt;
    // A living object is not enough: it must still stand for a display object that has not been
    // marked as removed.
    if (auto cached = r->cached_object.upgrade(a.gc())) {
        Object o(cached);
        const NativeObject& n = obj::native(o);
        if (n.stands_for_display_object() && n.display &&
            !n.display->base().has(DisplayObjectFlags::AVM1_REMOVED))
            return ResolvedClip{true, o, n.display};
    }
    // The link is not filled again below, so later calls go straight to the path walk.
    r->cached_object.clear();
    // Walk the path: the level, then each instance name while the current
    // object is a container.
    DisplayObject cur = a.get_or_create_level(r->path.level);
    for (const AvmString& segment : r->path.path_segments) {
        if (!cur) break;
        // A segment below something that is no container is ignored and the walk stays where it
        // is. A name that is not found leaves cur null, which ends with no result.
        if (!is_container_kind(cur->kind()) || cur->raw_container() == nullptr) break;
        cur = child_by_name(cur, segment.as_wstr(), a.case_sensitive());
    }
    if (!cur) return std::nullopt;
    // For version 5 and below the result has to be a movie clip, so a button or text field gives
    // way to its nearest clip ancestor. Meeting the Stage or an AVM2 object first means no result.
    if (a.swf_version <= 5 && cur->kind() != DisplayObjectKind::MovieClip) {
        DisplayObject p = cur->parent();
        while (p && p->kind() != DisplayObjectKind::MovieClip) {
            if (p->kind() == DisplayObjectKind::Stage || p->is_avm2_object()) return std::nullopt;
            p = p->parent();
        }
        if (!p || p->is_avm2_object()) return std::nullopt;
        cur = p;
    }
    Object o = script_object_of(cur);
    // A display object without a script object gets an empty one, so a result's object is not
    // null.
    if (!o) o = obj::new_without_proto(a.gc());
    return ResolvedClip{false, o, cur};
}

AvmString coerce_to_string(Activation& a, MovieClipReference r) {
    auto res = resolve_reference(a, r);
    if (!res) return a.strings().common().str_empty;
    // A clip found through the cache reports its present path, so a rename shows. One found by
    // walking keeps the stored text.
    if (!res->from_cache) return r->path.full_path;
    return display_path(a, res->display);
}

}  // namespace clip_ref

}  // namespace vindle::avm1
