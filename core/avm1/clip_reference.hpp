#pragma once
// `MovieClipReference`: a movie clip named by its target path, with a weak link to
// the clip's script object as a cache. While the clip lives the cache answers.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/avm1/object.hpp"
#include "core/avm1/value.hpp"

namespace vindle::avm1 {

struct MovieClipPath {
    int32_t level = 0;
    std::vector<AvmString> path_segments;
    AvmString full_path;
    // Splits a dotted path ("_level0.a.b") into its level and segments.
    static MovieClipPath new_from_path(common::StringContext& s, AvmString path);
};

class MovieClipReferenceData final : public gc::Object {
public:
    void trace(gc::Tracer& t) const override;
    MovieClipPath path;
    gc::WeakMember<ObjectData> cached_object;
};

struct ResolvedClip {
    bool from_cache = false;
    Object object;
    DisplayObject display;
};

// The AVM1 script object of a display object (movie clips), or null.
Object script_object_of(DisplayObject d);

// The dotted path of a display object ("_level0.menu.button").
AvmString display_path(Activation& a, DisplayObject d);

namespace clip_ref {
std::optional<MovieClipReference> try_from_stage_object(Activation& a, uint8_t swf_version, Object o);
std::optional<ResolvedClip> resolve_reference(Activation& a, MovieClipReference r);
AvmString coerce_to_string(Activation& a, MovieClipReference r);
}  // namespace clip_ref

}  // namespace vindle::avm1
