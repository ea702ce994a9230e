// The script goto, clip duplication, dragging and script removal shared by the
// clip actions and the MovieClip class.
#include "core/avm1/movie_clip_routines.hpp"

#include <cmath>

#include "base/numeric.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/runtime.hpp"
#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/text_layout_context.hpp"
#include "core/drag.hpp"
#include "core/html/layout.hpp"
#include "core/library.hpp"
#include "core/timeline/goto.hpp"
#include "core/timeline/labels.hpp"
#include "wstr/parse.hpp"

namespace vindle::avm1 {

namespace {

using display_object::MovieClip;

// Script depths start here: script depth d is internal depth d + 16384.
constexpr int32_t MOVIE_CLIP_ROUTINES_SCRIPT_DEPTH_OFFSET = 16384;
// The highest internal depth that duplication (and attaching, swapping) accepts.
constexpr int32_t MOVIE_CLIP_ROUTINES_MAX_PLACE_DEPTH = 0x7EFFFFFC;

// Only these four units count as blank; a no-break space, for one, stays part of the text and so
// of a label.
bool is_script_space(uint16_t u) { return u == ' ' || u == '\t' || u == '\n' || u == '\r'; }

// The result is a slice of the same string, not a copy, so the string behind it has to outlive the
// result. Text that is all blanks gives an empty slice.
wstr::WStr skip_space(wstr::WStr s) {
    size_t i = 0;
    while (i < s.len() && is_script_space(s.unit(i))) ++i;
    return s.slice_from(i);
}

bool is_digit(uint16_t u) { return u >= '0' && u <= '9'; }

// The parent as AVM1 code sees it: none for the stage and for objects of AS3 movies.
DisplayObject movie_clip_routines_avm1_parent(DisplayObject d) {
    // A null object and an object without a parent both end as null here, so callers need one
    // test. The stage counts as no parent, which makes objects directly on it impossible to
    // duplicate.
    DisplayObject p = d ? d->parent() : DisplayObject();
    if (!p || p.kind() == DisplayObjectKind::Stage || p->is_avm2_object()) return DisplayObject();
    return p;
}

// Gives null both for no object and for an object of another kind. The pointer does not own the
// clip.
MovieClip* movie_clip_of(DisplayObject d) {
    if (!d) return nullptr;
    auto mc = d.as<MovieClip>();
    return mc ? mc.get() : nullptr;
}

}  // namespace

namespace movie_clip {

// An argument that names no frame, clip or variable is no error: the routine returns success and
// the playhead stays. Only a failed string conversion or path walk returns an error.
Result<void> goto_frame(Activation& a, MovieClip& clip, std::span<const Value> args, bool play,
                        uint16_t scene_offset) {
    const Value v = args.empty() ? Value() : args[0];
    MovieClip* target = &clip;
    int32_t frame = 0;
    // Whole finite numbers skip the string route. A fraction such as 2.5 is turned into text,
    // begins with a digit but is not all digits, and is therefore looked up as a label named
    // "2.5".
    if (v.kind() == ValueKind::Number && std::isfinite(v.as_number_raw()) &&
        std::trunc(v.as_number_raw()) == v.as_number_raw()) {
        frame = wrapping_i32(v.as_number_raw());
    } else {
        auto text = v.coerce_to_string(a);
        if (!text) return std::unexpected(text.error());
        const wstr::WStr whole = text->as_wstr();
        // Leading blanks are skipped for the digit test only; the label lookups below get the text
        // with its blanks, because they may belong to the label.
        const wstr::WStr s = skip_space(whole);
        // A first digit decides the route: "12" is frame 12 and "12abc" a label of this clip,
        // while "intro", "-3" or "/menu:intro" go through the variable path walk below.
        if (s.len() > 0 && is_digit(s.unit(0))) {
            bool all_digits = true;
            for (size_t i = 0; i < s.len(); ++i) all_digits = all_digits && is_digit(s.unit(i));
            std::optional<double> n;
            if (all_digits)
                if (auto parsed = wstr::from_wstr<double>(s)) n = *parsed;
            if (n) {
                frame = wrapping_i32(*n);
            } else if (auto f = display_object::frame_label_to_number(clip, whole)) {
                frame = *f;
            } else {
                return {};
            }
        } else {
            auto found = a.resolve_variable_path(clip.handle(), *text);
            if (!found) return std::unexpected(found.error());
            if (!*found) return {};
            // The object found by the path may be another clip, and its labels and playhead are
            // then used in place of this clip's. An object that is no clip ends the routine with
            // nothing done.
            target = movie_clip_of(obj::as_display_object((*found)->first));
            if (target == nullptr) return {};
            const wstr::WStr name = (*found)->second.as_wstr();
            auto n = wstr::from_wstr<double>(skip_space(name));
            if (n) {
                // An infinite or NaN frame counts as 0, which without a scene offset fails the
                // range test below and moves nothing.
                frame = std::isfinite(*n) ? wrapping_i32(*n) : 0;
            } else if (auto f = display_object::frame_label_to_number(*target, name)) {
                frame = *f;
            } else {
                return {};
            }
        }
    }
    // Unsigned arithmetic lets extreme frames wrap rather than overflow a signed integer. Frame 5
    // with offset 10 gives t = 14 and n = 15; frame 0 with offset 0 gives t = -1 and n = 0, so
    // nothing moves.
    const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(frame) + scene_offset - 1u);
    const int64_t n = std::min<int64_t>(int64_t{t} + 1, 2147483647);
    if (n <= 0) return {};
    // Only the low 16 bits reach the timeline: n = 65537 goes to frame 1.
    display_object::goto_frame(*target, a.context, static_cast<uint16_t>(n & 0xFFFF), play);
    return {};
}

DisplayObject clone_sprite(Activation& a, DisplayObject source, AvmString name, int32_t depth,
                           std::optional<Object> init_object) {
    UpdateContext& context = a.context;
    gc::Mutation& mc = context.gc();
    const DisplayObject parent = movie_clip_routines_avm1_parent(source);
    MovieClip* parent_clip = movie_clip_of(parent);
    if (parent_clip == nullptr || depth < 0 || depth > MOVIE_CLIP_ROUTINES_MAX_PLACE_DEPTH)
        return DisplayObject();
    // The character is looked up in the library of the parent's movie, not the source's, so the
    // two movies matter when the source was loaded from elsewhere.
    const common::SwfMovie movie = parent_clip->movie();

    DisplayObject copy;
    const uint16_t id = source->id();
    // Id 0 means there is no library character to instantiate. A clip is then remade empty and a
    // text field with default settings; other kinds leave `copy` null.
    if (id != 0) {
        auto lib = context.library != nullptr && movie ? context.library->library_for_movie(movie) : nullptr;
        if (lib) copy = lib->instantiate_by_id(id, mc);
    } else if (source.kind() == DisplayObjectKind::MovieClip && movie) {
        copy = DisplayObject(MovieClip::create(mc, movie));
    } else if (auto field = source.as<display_object::EditText>();
               field && movie && context.library != nullptr) {
        // An empty field of the default look, without a box.
        html::LibraryLayoutContext layout = display_object::update_layout_context(context);
        auto made = display_object::EditText::make(context, layout, movie, 0.0, 0.0, 0.0, 0.0);
        made->set_flag(EditTextFlag::READ_ONLY, field->has_flag(EditTextFlag::READ_ONLY));
        copy = DisplayObject(made);
    }
    // A character the parent's library does not hold makes no copy.
    if (!copy) return DisplayObject();

    // Name, depth, matrix, handlers and drawing are all in place before post-instantiation at the
    // end, so that whatever runs there sees a finished copy.
    copy->set_name(mc, name);
    replace_at_depth(mc, parent, copy, depth, context.display_object_hooks());
    copy->base().depth = depth;
    copy->base().set_flag(DisplayObjectFlags::PLACED_BY_AVM1_SCRIPT, true);
    copy->set_matrix(mc, source->matrix());
    copy->set_color_transform(source->color_transform());
    if (copy.kind() == DisplayObjectKind::EditText) copy->invalidate_cached_bitmap();

    auto src_clip = source.as<MovieClip>();
    auto new_clip = copy.as<MovieClip>();
    if (src_clip && new_clip) {
        // Handlers that the copy already has are kept; the source's are taken over only when it
        // has none.
        if (const auto& handlers = src_clip->clip_event_handlers();
            handlers && !new_clip->clip_event_handlers())
            new_clip->init_clip_event_handlers(src_clip->clip_event_flags, *handlers);
        // The drawing is cloned, so later drawing into one clip leaves the other unchanged.
        if (const Drawing* drawing = src_clip->drawing()) new_clip->drawing_mut() = drawing->clone();
    }
    gc::Gc<gc::Object> init = init_object && *init_object ? gc::Gc<gc::Object>(init_object->gc()) : nullptr;
    if (new_clip) {
        // Only a clip takes the init object; for other kinds it is ignored.
        new_clip->post_instantiation(context, init, Instantiator::Avm1, true, context.display_object_hooks());
    } else {
        copy->post_instantiation(context, Instantiator::Avm1, true);
    }
    return copy;
}

void start_drag_impl(UpdateContext& context, DisplayObject object, bool lock_center,
                     std::optional<std::array<double, 4>> bounds) {
    DragObject drag;
    drag.display_object = object;
    // Without a mouse position the offset keeps its default value.
    if (context.mouse_position != nullptr)
        drag.offset = {context.mouse_position->x, context.mouse_position->y};
    if (bounds)
        drag.constraint = drag_constraint_from_pixels((*bounds)[0], (*bounds)[1], (*bounds)[2], (*bounds)[3]);
    drag.lock_center = lock_center;
    start_drag(context, std::move(drag));
}

// The qualifier matters: the bare name would also find this wrapper.
void stop_drag(UpdateContext& context) { vindle::stop_drag(context); }

}  // namespace movie_clip

namespace globals {

void remove_display_object(UpdateContext& context, DisplayObject object) {
    if (!object) return;
    // The unsigned subtraction checks both ends of the range with one comparison. Depth 16384
    // gives 0 and passes; depth 100 wraps to 4294951012 and is refused, as is anything above 16384
    // + 2130690031 = 2130706415.
    const uint32_t d = static_cast<uint32_t>(object->depth()) -
                       static_cast<uint32_t>(MOVIE_CLIP_ROUTINES_SCRIPT_DEPTH_OFFSET);
    if (d > 2130690031u) return;
    const DisplayObjectBase& b = object->base();
    // A second removal request has to stop here, or the object would be taken out of its parent
    // twice.
    if (b.has(DisplayObjectFlags::AVM1_REMOVED) || b.has(DisplayObjectFlags::PENDING_AVM1_REMOVAL)) return;
    const DisplayObject parent = object->parent();
    if (!parent) return;
    auto parent_clip = parent.as<MovieClip>();
    if (!parent_clip || parent_clip->is_avm2()) return;
    remove_child(context.gc(), parent, object, context.display_object_hooks());
}

}  // namespace globals

}  // namespace vindle::avm1
