/*
 * Builds clips over their shared definitions and handles the instance state that does not depend
 * on walking the timeline: script-made drawing, perspective, frame-script slots and first set-up.
 * A clip takes its movie from its definition, and that movie decides whether it counts as AVM1 or
 * AVM2. After allocation, `post_instantiation` names the clip and passes AVM1 clips on to the
 * hooks. References to collected objects are written with a `gc::Mutation` and reported in the
 * trace methods.
 */
#include "core/display_object/movie_clip.hpp"

#include <string>

#include "core/context.hpp"

namespace vindle {

// A null movie counts as AVM1.
bool is_avm2_movie(const common::SwfMovie& movie) {
    return movie && movie->is_action_script_3() && !movie->avm1_loaded();
}

MovieClipShared::MovieClipShared(gc::Mutation& mc, common::SwfMovie movie, common::SwfSlice swf, uint16_t id,
                                 uint16_t total_frames)
    : movie_(mc, movie.repr()),
      swf_(std::move(swf)),
      swf_version_(movie ? movie->version() : 0),
      id_(id),
      total_frames_(total_frames) {}

// A `gc::Member` added to the class must be visited here as well, or the collector could free an
// object still in use.
void MovieClipShared::trace(gc::Tracer& t) const {
    t.visit(movie_);
    t.visit(export_name_);
    t.visit(importer_);
    t.visit(avm2_class);
    t.visit(loader_info);
}

gc::Gc<display_object::MovieClip> MovieClipShared::importer() const {
    return DisplayObject(importer_.get()).as<display_object::MovieClip>();
}

void MovieClipShared::set_importer(gc::Mutation& mc, gc::Gc<display_object::MovieClip> clip) {
    importer_.set(mc, clip);
}

namespace display_object {

// The child container gets its AVM1 or AVM2 mode from the definition's movie at construction.
MovieClip::MovieClip(gc::Mutation& mc, gc::Gc<MovieClipShared> shared, DisplayObjectBase base)
    : TDisplayObject(KIND, std::move(base)), shared_(mc, shared), children_(is_avm2_movie(shared->movie())) {
    base_.set_movie(mc, shared->movie());
}

// The slice has length 0, so there are no tags to read; a null movie gets a default slice because
// there is no data to refer to.
gc::Gc<MovieClip> MovieClip::create(gc::Mutation& mc, common::SwfMovie movie) {
    common::SwfSlice empty =
        movie ? common::SwfSlice(movie->shared_data(), movie->version(), 0, 0) : common::SwfSlice();
    auto shared = mc.alloc<MovieClipShared>(mc, movie, std::move(empty), 0, 1);
    // `frames_loaded` subtracts one, so 2 reports one loaded frame, equal to the total of 1 passed
    // above.
    shared->preload_frame = 2;  // the single empty frame counts as loaded
    return new_with_data(mc, shared);
}

gc::Gc<MovieClip> MovieClip::new_with_data(gc::Mutation& mc, gc::Gc<MovieClipShared> shared) {
    return mc.alloc<MovieClip>(mc, shared, DisplayObjectBase{});
}

void MovieClip::trace(gc::Tracer& t) const {
    TDisplayObject::trace(t);
    t.visit(shared_);
    t.visit(avm1_object_);
    t.visit(avm2_object_);
    t.visit(drop_target_);
    t.visit(hit_area_);
    t.visit(audio_source_);
    t.visit(next_avm1_clip_);
    // Cleared slots stay in the table and are visited too.
    for (const gc::Member<gc::Object>& script : frame_scripts_) t.visit(script);
}

void MovieClip::set_frame_script(gc::Mutation& mc, uint16_t frame, gc::Gc<gc::Object> script) {
    if (!script) {
        // Removing never grows or shrinks the table; a frame beyond its end has nothing to remove.
        if (frame < frame_scripts_.size()) frame_scripts_[frame].clear();
        return;
    }
    // Storing frame 5 in an empty table makes six slots, of which 0 to 4 hold no script.
    if (frame >= frame_scripts_.size()) frame_scripts_.resize(size_t{frame} + 1);
    frame_scripts_[frame].set(mc, script);
}

gc::Gc<MovieClip> MovieClip::next_avm1_clip() const {
    return DisplayObject(next_avm1_clip_.get()).as<MovieClip>();
}

void MovieClip::set_next_avm1_clip(gc::Mutation& mc, gc::Gc<MovieClip> next) {
    next_avm1_clip_.set(mc, next);
}

// Only the definition, base data, name, movie and flags carry over; drawing, scripts and script
// objects start empty. The copied flags include POST_INSTANTIATED, so a prototype that already has
// it set would yield instances that skip their set-up.
DisplayObject MovieClip::instantiate(gc::Mutation& mc) const {
    gc::Gc<MovieClip> clip = mc.alloc<MovieClip>(mc, shared_.get(), base_.copy_for_instance());
    clip->set_name(mc, name());
    clip->base().copy_movie_from(mc, base_);
    // Instances start with the prototype's flags (a symbol's prototype plays).
    clip->flags_ = flags_;
    return clip;
}

void MovieClip::set_default_root_name(gc::Mutation& mc) {
    // An AS3 root is called "root1"; an AVM1 level has an empty instance name
    // (scripts name levels by depth).
    set_name(mc, common::AvmString::new_utf8(mc, is_avm2() ? "root1" : ""));
}

Drawing& MovieClip::drawing_mut() {
    // Invalidation happens on fetching, not on drawing, so a caller should fetch the reference
    // anew for each change instead of keeping it.
    invalidate_cached_bitmap();
    if (!drawing_) drawing_ = std::make_unique<Drawing>();
    return *drawing_;
}

TwipsRect MovieClip::self_bounds(BoundsMode mode) const {
    // Covers the clip's own drawing only; children are not included.
    if (!drawing_) return render::invalid_rectangle();
    return mode == BoundsMode::ScriptEdges ? drawing_->edge_bounds() : drawing_->shape_bounds();
}

bool MovieClip::hit_test_self(TwipsPoint local, const Matrix& to_global) const {
    return drawing_ && drawing_->hit_test(local, to_global);
}

void MovieClip::set_perspective_projection(std::optional<render::PerspectiveProjection> projection) {
    // A movie of width 550 and height 400 gives the centre (275, 200); a root without a movie gets
    // (0, 0). On other clips, none is stored as none.
    if (!projection && is_root()) {
        const common::SwfMovie m = movie();
        const double width = m ? m->width() : 0.0;
        const double height = m ? m->height() : 0.0;
        projection = render::PerspectiveProjection{55.0, {width * 0.5, height * 0.5}};
    }
    std::optional<render::PerspectiveProjection>& stored = base_.transform.perspective_projection;
    // Must be computed before the assignment, as `stored` refers to the live field. The values are
    // compared only when both are present.
    const bool same = stored.has_value() == projection.has_value() && (!stored || *stored == *projection);
    stored = projection;
    if (!same) invalidate_parent_cached_bitmap();
}

void MovieClip::post_instantiation(UpdateContext& context, Instantiator by, bool run_frame) {
    post_instantiation(context, nullptr, by, run_frame, context.display_object_hooks());
}

void MovieClip::post_instantiation(UpdateContext& context, gc::Gc<gc::Object> init_object, Instantiator by,
                                   bool run_frame, DisplayObjectHooks& hooks) {
    if (has_flag(MovieClipFlags::POST_INSTANTIATED)) return;
    // Set before the hooks run, so a nested call for the same clip returns at once.
    set_flag(MovieClipFlags::POST_INSTANTIATED, true);
    gc::Mutation& mc = context.gc();
    // Naming comes before the AVM2 exit, so both kinds of clip get a name. A counter at 7 gives
    // "instance7" and becomes 8.
    if (!name() && context.instance_counter != nullptr) {
        int32_t& counter = *context.instance_counter;
        set_name(mc, common::AvmString::new_utf8(mc, "instance" + std::to_string(counter)));
        // Adding as unsigned lets the counter wrap from 2147483647 to -2147483648 instead of
        // overflowing a signed integer, which is undefined.
        counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
    }
    // AS3 clips get their objects in the construct phase.
    if (is_avm2()) return;
    hooks.avm1_post_instantiation(context, *this, init_object, by, run_frame);
}

}  // namespace display_object
}  // namespace vindle
