// The AVM1 MovieClip class: its prototype's declarations, the properties the
// prototype implements itself, and the methods other than the drawing API
// (timeline, children and depths, loading, geometry, hit tests, masks, dragging).
#include "core/avm1/globals/display/movie_clip.hpp"

#include <array>
#include <cmath>
#include <map>
#include <string>

#include "base/expected.hpp"
#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/fscommand.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/globals/display/bitmap_data.hpp"
#include "core/avm1/globals/display/bitmap_filter.hpp"
#include "core/avm1/globals/display/color_transform.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/globals/net/form_load.hpp"
#include "core/avm1/movie_clip_routines.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/runtime.hpp"
#include "core/backend/ui.hpp"
#include "core/bitmap/bitmap_data.hpp"
#include "core/context.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/display_object/text_layout_context.hpp"
#include "core/display_object/video.hpp"
#include "core/html/layout.hpp"
#include "core/library.hpp"
#include "core/loader/load_manager.hpp"
#include "core/streams/net_stream.hpp"
#include "core/stub.hpp"
#include "core/timeline/goto.hpp"
#include "core/timeline/unload.hpp"

namespace vindle::avm1 {

namespace {

using display_object::MovieClip;

std::shared_ptr<spdlog::logger> log() {
    // The logger is created on the first call and shared by the later ones.
    static auto l = logger("vindle_core::avm1::movie_clip");
    return l;
}

// Script depths are stored shifted up by this amount: script depth 0 is internal depth 16384, and
// script depth -16384 is internal depth 0.
constexpr int32_t SCRIPT_DEPTH_OFFSET = 16384;
// The highest internal depth that attaching, duplicating and swapping accept.
constexpr int32_t MAX_PLACE_DEPTH = 0x7EFFFFFC;

// An argument that was not passed reads as undefined, so callers can convert optional arguments
// without testing the count first.
Value movie_clip_arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value(); }

// Script depth to internal depth, wrapping.
int32_t to_internal_depth(int32_t script_depth) {
    // The sum is taken in unsigned arithmetic because signed overflow is undefined in C++. Script
    // depth 2147483647 wraps to -2147467265, a negative depth that `attach_movie` and
    // `swap_depths` reject.
    return static_cast<int32_t>(static_cast<uint32_t>(script_depth) +
                                static_cast<uint32_t>(SCRIPT_DEPTH_OFFSET));
}

// The native test: the MovieClip a script object stands for.
gc::Gc<MovieClip> clip_of(Object self) {
    // Null means that the object is not a movie clip. The natives below that call this treat it as
    // a quiet no-op and return undefined instead of raising a script error.
    if (!self) return nullptr;
    const NativeObject& n = obj::native(self);
    if (n.kind != NativeKind::MovieClip || !n.display) return nullptr;
    return n.display.as<MovieClip>();
}

// The script object of a display object, or undefined.
Value object_or_undefined(DisplayObject d) {
    if (!d) return Value();
    Object o = script_object_of(d);
    return o ? Value(o) : Value();
}

// The parent as AVM1 code sees it: none for the stage and objects of AS3 movies.
DisplayObject avm1_parent(DisplayObject d) {
    // The null test has to come first, since the kind and the AS3 test are read from the parent
    // itself. `swap_depths` relies on this to refuse clips that have no usable parent.
    DisplayObject p = d ? d->parent() : DisplayObject();
    if (!p || p.kind() == DisplayObjectKind::Stage || p->is_avm2_object()) return DisplayObject();
    return p;
}

// There are 20 twips to a pixel and the fraction is kept: 30 twips read as 1.5.
Value twips_to_pixels_value(int32_t twips) {
    const double v = static_cast<double>(twips) / 20.0;
    return Value(v == 0.0 ? 0.0 : v);
}

// Places a script-made child at an internal depth of `parent`.
void place_child(UpdateContext& context, DisplayObject parent, DisplayObject child, int32_t depth) {
    // Shared by `attach_movie`, `create_empty_movie_clip`, `create_text_field` and
    // `attach_bitmap`. Each names the child or sets its movie before this call and runs
    // post-instantiation after it. The depth is an internal one, with the script offset already
    // added.
    replace_at_depth(context.gc(), parent, child, depth, context.display_object_hooks());
    child->base().depth = depth;
    child->base().set_flag(DisplayObjectFlags::PLACED_BY_AVM1_SCRIPT, true);
}

// Post-instantiation of a child made by script.
void post_instantiate(UpdateContext& context, DisplayObject child, Object init, bool run_frame) {
    // The init object and the display hooks are passed on for movie clips alone; for another kind
    // of child `init` is dropped.
    if (auto clip = child.as<MovieClip>()) {
        gc::Gc<gc::Object> init_gc = init ? gc::Gc<gc::Object>(init.gc()) : nullptr;
        clip->post_instantiation(context, init_gc, Instantiator::Avm1, run_frame,
                                 context.display_object_hooks());
    } else {
        child->post_instantiation(context, Instantiator::Avm1, run_frame);
    }
}

// ---- properties ----

Result<Value> get_tab_index(Activation&, Object self, std::span<const Value>) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    // The index is optional, so a clip without one reads as undefined and not as 0.
    const auto& i = clip->interactive_base()->tab_index;
    return i ? Value(static_cast<double>(*i)) : Value();
}

// Null and undefined clear the index, and booleans and numbers go through ToInt32, so true stores
// 1. Other kinds are not converted at all: the string "5" stores the smallest 32-bit integer, not
// 5.
Result<Value> set_tab_index(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    const Value v = movie_clip_arg(args, 0);
    std::optional<int32_t> index;
    if (v.is_nullish()) {
        index = std::nullopt;
    } else if (v.kind() == ValueKind::Bool || v.kind() == ValueKind::Number) {
        auto n = VINDLE_TRY(v.coerce_to_i32(a));
        index = n;
    } else {
        index = std::numeric_limits<int32_t>::min();
    }
    clip->interactive_base()->set_tab_index(index);
    return Value();
}

Result<Value> get_lock_root(Activation&, Object self, std::span<const Value>) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    return Value::boolean(clip->base().has(DisplayObjectFlags::LOCK_ROOT));
}

// The conversion to a boolean takes the SWF version because ActionScript changed the truth value
// of strings between versions.
Result<Value> set_lock_root(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    clip->base().set_flag(DisplayObjectFlags::LOCK_ROOT, movie_clip_arg(args, 0).as_bool(a.swf_version));
    return Value();
}

Result<Value> get_cache_as_bitmap(Activation&, Object self, std::span<const Value>) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    // The answer tells whether a bitmap cache exists at this moment; it is not a stored copy of
    // the value last assigned.
    return Value::boolean(clip->base().bitmap_cache != nullptr);
}

Result<Value> set_cache_as_bitmap(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    clip->set_cache_as_bitmap(movie_clip_arg(args, 0).as_bool(a.swf_version));
    return Value();
}

// The alpha byte is left out of the result. A background of r 255, g 128, b 0 reads as 0xFF8000,
// that is 16744448, and a clip without a background reads as undefined.
Result<Value> get_opaque_background(Activation&, Object self, std::span<const Value>) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    const auto& c = clip->base().opaque_background;
    if (!c) return Value();
    return Value(static_cast<double>((uint32_t{c->r} << 16) | (uint32_t{c->g} << 8) | c->b));
}

// Null and undefined remove the background. Other values are converted to an unsigned 32-bit
// number and stored with alpha 255, so script cannot make the background translucent here.
Result<Value> set_opaque_background(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    const Value v = movie_clip_arg(args, 0);
    if (v.is_nullish()) {
        clip->set_opaque_background(std::nullopt);
        return Value();
    }
    auto rgb = VINDLE_TRY(v.coerce_to_u32(a));
    clip->set_opaque_background(swf::Color::from_rgb(rgb, 255));
    return Value();
}

Result<Value> get_scroll_rect(Activation& a, Object self, std::span<const Value>) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    const DisplayObjectBase& b = clip->base();
    if (!b.has(DisplayObjectFlags::HAS_SCROLL_RECT)) return Value();
    // The setter stores its rectangle in `next_scroll_rect`, so that pending value is preferred
    // here. Script that reads the property straight after setting it gets the new rectangle and
    // not the one still in `scroll_rect`.
    return movie_clip::rectangle_from_twips(a, b.next_scroll_rect.value_or(b.scroll_rect));
}

// A value that is not an object switches the scroll rectangle off through the flag alone. The
// stored rectangles stay as they are, but the getter no longer reports them.
Result<Value> set_scroll_rect(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    Object o = movie_clip_arg(args, 0).object_or_null();
    if (!o) {
        clip->base().set_flag(DisplayObjectFlags::HAS_SCROLL_RECT, false);
        clip->invalidate_parent_cached_bitmap();
        return Value();
    }
    clip->base().set_flag(DisplayObjectFlags::HAS_SCROLL_RECT, true);
    // The result has two levels: an error is a script failure and is passed on, while an empty
    // rectangle means that the object lacks one of the four stored members. In the second case the
    // pending rectangle keeps its earlier value.
    auto r = movie_clip::object_to_rectangle(a, o);
    if (!r) return fail(r.error());
    if (*r) {
        clip->base().next_scroll_rect = **r;
        clip->invalidate_parent_cached_bitmap();
    }
    return Value();
}

// The array is built anew at each read, so changing it does not alter the clip; script has to
// assign the array back to `filters`.
Result<Value> get_filters(Activation& a, Object self, std::span<const Value>) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    std::vector<Value> elements;
    const auto& link = movie_clip::links().filter_to_avm1;
    for (const render::Filter& f : clip->base().filters) {
        Object o = link ? link(a, f) : Object();
        // The first filter that has no script form ends the list, so the filters after it are left
        // out as well.
        if (!o) break;
        elements.push_back(Value(o));
    }
    return Value(ArrayBuilder(a).with(elements));
}

// The whole list is converted before the clip is touched, so a script error while an element is
// read leaves the old filters in place. A value that is not an object gives an empty list and so
// removes the filters.
Result<Value> set_filters(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    std::vector<render::Filter> list;
    if (Object o = movie_clip_arg(args, 0).object_or_null()) {
        const std::vector<AvmString> keys = obj::get_keys(a, o, false);
        const auto& link = movie_clip::links().avm1_to_filter;
        // The keys are walked from last to first, so the resulting filter order is the reverse of
        // the order in which `get_keys` returns them.
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
            auto v = VINDLE_TRY(obj::get(a, o, *it));
            auto fo = VINDLE_TRY(v.coerce_to_object_or_bare(a));
            if (!link) continue;
            // An element that does not convert to a filter is skipped, and the ones after it are
            // still taken, unlike in the getter, which stops.
            if (auto f = link(a, fo)) list.push_back(std::move(*f));
        }
    }
    // The cached bitmap is dropped only when `set_filters` returns true.
    if (clip->base().set_filters(std::move(list))) clip->invalidate_cached_bitmap();
    return Value();
}

// Builds the result by running the `flash.geom.Transform` class with the clip as its argument, as
// script code would, so errors from that construction reach the caller.
Result<Value> get_transform(Activation& a, Object self, std::span<const Value>) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    static constexpr std::array<std::string_view, 3> PATH{"flash", "geom", "Transform"};
    const Value args[] = {object_or_undefined(DisplayObject(clip))};
    return a.instantiate_class_as_script(PATH, args);
}

// Copies the matrix and colour transform that the Transform's source clip has now; later changes
// to that clip do not follow. Values that are not a Transform with a clip are ignored.
Result<Value> set_transform(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    Object o = movie_clip_arg(args, 0).object_or_null();
    const auto& link = movie_clip::links().transform_clip;
    if (!o || !link) return Value();
    DisplayObject source = link(a, o);
    if (!source) return Value();
    clip->set_matrix(a.gc(), source->matrix());
    clip->set_color_transform(source->color_transform());
    // The cached scale and rotation belong to the old matrix, so the flag is cleared to stop them
    // from being used with the new one.
    clip->base().set_flag(DisplayObjectFlags::SCALE_ROTATION_CACHED, false);
    clip->base().set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    clip->invalidate_parent_cached_bitmap();
    return Value();
}

Result<Value> get_blend_mode(Activation& a, Object self, std::span<const Value>) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    return movie_clip::blend_mode_name(a, *clip);
}

// An unknown mode is logged by the shared helper and is not raised as a script error, so the
// assignment returns undefined either way.
Result<Value> set_blend_mode(Activation&, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (clip) movie_clip::set_blend_mode(*clip, movie_clip_arg(args, 0));
    return Value();
}

Result<Value> get_scale9_grid(Activation& a, Object self, std::span<const Value>) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    a.context.encounter_stub(Stub::avm1_method("MovieClip", "scale9Grid"));
    const TwipsRect& g = clip->base().scaling_grid;
    // A special coordinate in `x_min` marks a clip without a grid, which script sees as undefined.
    if (g.x_min.get() == render::INVALID_RECT_COORD) return Value();
    return movie_clip::rectangle_from_twips(a, g);
}

// A value that is not an object stores the invalid rectangle that the getter reports as undefined.
// An object missing one of the four members leaves the present grid unchanged.
Result<Value> set_scale9_grid(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    a.context.encounter_stub(Stub::avm1_method("MovieClip", "scale9Grid"));
    Object o = movie_clip_arg(args, 0).object_or_null();
    if (!o) {
        clip->base().scaling_grid = render::invalid_rectangle();
        return Value();
    }
    auto r = movie_clip::object_to_rectangle(a, o);
    if (!r) return fail(r.error());
    if (*r) clip->base().scaling_grid = **r;
    return Value();
}

// ---- timeline ----

Result<Value> play(Activation&, Object self, std::span<const Value>) {
    // Playing is a mere flag on the clip, while `stop` goes through the clip's own method and
    // needs the update context.
    if (auto clip = clip_of(self)) clip->set_flag(MovieClipFlags::PLAYING, true);
    return Value();
}

Result<Value> stop(Activation& a, Object self, std::span<const Value>) {
    if (auto clip = clip_of(self)) clip->stop(a.context);
    return Value();
}

Result<Value> next_frame(Activation& a, Object self, std::span<const Value>) {
    if (auto clip = clip_of(self)) display_object::next_frame(*clip, a.context);
    return Value();
}

Result<Value> prev_frame(Activation& a, Object self, std::span<const Value>) {
    if (auto clip = clip_of(self)) display_object::prev_frame(*clip, a.context);
    return Value();
}

// Shares `goto_frame` with `goto_and_stop`; the boolean chooses whether the clip plays or stops at
// the target frame. An error from it is passed on to the script.
Result<Value> goto_and_play(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    VINDLE_TRY_VOID(movie_clip::goto_frame(a, *clip, args, true, 0));
    return Value();
}

Result<Value> goto_and_stop(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    VINDLE_TRY_VOID(movie_clip::goto_frame(a, *clip, args, false, 0));
    return Value();
}

// ---- children ----

Result<Value> attach_movie(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    if (args.size() < 3) {
        log()->error("MovieClip.attachMovie: Too few parameters");
        return Value();
    }
    // The arguments are converted in the order id, name, depth before anything is looked up,
    // because a conversion can run script and fail.
    auto id_name = VINDLE_TRY(args[0].coerce_to_string(a));
    auto new_name = VINDLE_TRY(args[1].coerce_to_string(a));
    auto depth_n = VINDLE_TRY(args[2].coerce_to_f64(a));
    // A NaN or infinite depth falls back to script depth 0, which lies inside the accepted range
    // and so needs no check.
    int32_t depth = SCRIPT_DEPTH_OFFSET;
    if (std::isfinite(depth_n)) {
        depth = to_internal_depth(wrapping_i32(depth_n));
        // Script depth -16384 maps to 0 and is accepted, while -16385 maps to -1 and is refused.
        // The highest script depth that passes is 2130690044.
        if (depth < 0 || depth > MAX_PLACE_DEPTH) return Value();
    }
    Object init = movie_clip_arg(args, 3).object_or_null();
    UpdateContext& context = a.context;
    const common::SwfMovie movie = clip->movie();
    // The symbol is looked up in the library of the movie this clip belongs to, not in that of the
    // movie whose code is running.
    auto lib = context.library != nullptr && movie ? context.library->library_for_movie(movie) : nullptr;
    DisplayObject child =
        lib ? lib->instantiate_by_export_name(id_name.as_wstr(), context.gc()) : DisplayObject();
    // The child is created before the depth is touched, so an unknown export name leaves whatever
    // already sits at that depth in place.
    if (!child) {
        log()->warn("Unable to attach '{}'", id_name.to_utf8());
        return Value();
    }
    child->set_name(context.gc(), new_name);
    place_child(context, DisplayObject(clip), child, depth);
    // Post-instantiation comes last, when the child already has its name, parent and depth.
    post_instantiate(context, child, init, true);
    return object_or_undefined(child);
}

Result<Value> duplicate_movie_clip(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    if (args.empty()) {
        log()->error("MovieClip.duplicateMovieClip: Too few parameters");
        return Value();
    }
    auto name = VINDLE_TRY(args[0].coerce_to_string(a));
    // An omitted depth means script depth 0, which is internal depth 16384.
    int32_t script_depth = 0;
    if (args.size() > 1) {
        auto d = VINDLE_TRY(args[1].coerce_to_i32(a));
        script_depth = d;
    }
    // The optional tells an omitted third argument from one that was passed; a passed primitive is
    // still turned into an object.
    std::optional<Object> init;
    if (args.size() > 2) {
        auto o = VINDLE_TRY(args[2].coerce_to_object_or_bare(a));
        init = o;
    }
    DisplayObject copy =
        movie_clip::clone_sprite(a, DisplayObject(clip), name, to_internal_depth(script_depth), init);
    // In movies below SWF 6 the copy is made all the same; only the return value is withheld.
    if (a.swf_version < 6) return Value();
    return object_or_undefined(copy);
}

// Makes a clip with no library symbol behind it, places it, and then calls its `onConstruct`
// handler if it has one. An existing child at the depth is dealt with by `place_child`.
Result<Value> create_empty_movie_clip(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    if (args.size() < 2) {
        log()->error("MovieClip.createEmptyMovieClip: Too few parameters");
        return Value();
    }
    auto name = args[0].coerce_to_string(a);
    if (!name) return fail(name.error());
    auto depth = VINDLE_TRY(args[1].coerce_to_i32(a));
    UpdateContext& context = a.context;
    const common::SwfMovie movie = clip->movie();
    if (!movie) return Value();
    // The new clip belongs to the same movie as its parent, which also settles the SWF version
    // used for `onConstruct` below.
    auto child = MovieClip::create(context.gc(), movie);
    child->set_name(context.gc(), *name);
    place_child(context, DisplayObject(clip), DisplayObject(child), to_internal_depth(depth));
    post_instantiate(context, DisplayObject(child), Object(), true);
    Object object = script_object_of(DisplayObject(child));
    if (!object) return Value();
    Avm1& avm1 = a.avm1();
    const uint8_t version = child->base().swf_version();
    ActivationId id;
    id.name = "[onConstruct]";
    // The handler gets its own activation, with the child as its clip, the child's script object
    // as `this`, and the globals of the child's SWF version instead of the caller's.
    Activation on_construct(context, std::move(id), version, avm1.global_env(version).scope.get(),
                            avm1.constant_pool.get(), DisplayObject(child), Value(object));
    // Errors from reading or running the handler go to `handle_error` and are not returned, so the
    // caller still receives the new clip. A value that is not a function is ignored.
    auto method = obj::get(on_construct, object, on_construct.str("onConstruct"));
    if (!method) {
        avm1.handle_error(on_construct, method.error());
    } else if (Object f = method->object_or_null(); f && fn::as_function(f)) {
        if (auto r = fn::call(on_construct, f, Value(object), {}); !r)
            avm1.handle_error(on_construct, r.error());
    }
    return Value(object);
}

// Conversion order is visible to script: depth first, then x, y, width and height, and the name
// last.
Result<Value> create_text_field(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    auto depth = VINDLE_TRY(movie_clip_arg(args, 1).coerce_to_f64(a));
    std::array<double, 4> box{};
    // Position and size come from arguments 2 to 5 and lose their fractions in ToInt32, so 10.7
    // becomes 10.
    for (size_t i = 0; i < 4; ++i) {
        auto n = VINDLE_TRY(movie_clip_arg(args, 2 + i).coerce_to_i32(a));
        box[i] = static_cast<double>(n);
    }
    UpdateContext& context = a.context;
    // The field takes its movie from the running code's base clip, and from this clip only when
    // there is no base clip.
    const common::SwfMovie movie = a.base_clip ? a.base_clip->movie() : clip->movie();
    if (!movie || context.library == nullptr) return Value();
    html::LibraryLayoutContext layout = display_object::update_layout_context(context);
    auto field = display_object::EditText::make(context, layout, movie, box[0], box[1], box[2], box[3]);
    // The field exists by now but has no parent yet, so an error in this conversion leaves the
    // display list unchanged.
    auto name = VINDLE_TRY(movie_clip_arg(args, 0).coerce_to_string(a));
    field->set_name(context.gc(), name);
    // The depth saturates here, unlike in the other methods, which wrap it: 4294967297 is limited
    // to 2147483647 where ToInt32 would give 1. The offset is then added with wrap-around.
    const int32_t internal = static_cast<int32_t>(static_cast<uint32_t>(saturating_i32(std::trunc(depth))) +
                                                  uint32_t{SCRIPT_DEPTH_OFFSET});
    place_child(context, DisplayObject(clip), DisplayObject(field), internal);
    field->post_instantiation(context, Instantiator::Avm1, false);
    // Below SWF 8 the field is created but script gets undefined, and has to reach it by its name.
    if (a.swf_version < 8) return Value();
    return object_or_undefined(DisplayObject(field));
}

// Takes the bitmap, the depth and, as the fourth argument, the smoothing flag; the third is not
// read. The call does nothing when the first is not a bitmap data object or the depth is omitted.
Result<Value> attach_bitmap(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    Object source = movie_clip_arg(args, 0).object_or_null();
    const auto& link = movie_clip::links().bitmap_data_of;
    if (!source || !link || args.size() < 2) return Value();
    bitmap::BitmapData data = link(source);
    if (!data) return Value();
    auto depth = VINDLE_TRY(args[1].coerce_to_i32(a));
    const bool smoothing = movie_clip_arg(args, 3).as_bool(a.swf_version);
    UpdateContext& context = a.context;
    auto bitmap = display_object::Bitmap::create_with_data(context.gc(), 0, data, smoothing);
    // The bitmap is made from script data and not from a movie's symbol, so it is given the clip's
    // movie before it is placed.
    bitmap->base().set_movie(context.gc(), clip->movie());
    place_child(context, DisplayObject(clip), DisplayObject(bitmap), to_internal_depth(depth));
    bitmap->post_instantiation(context, Instantiator::Avm1, true);
    return Value();
}

// Finds a target depth, either from a number or from a sibling clip, then exchanges this clip with
// whatever is there. Invalid targets end the call with undefined, and the display list stays as it
// was.
Result<Value> swap_depths(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    if (clip->base().has(DisplayObjectFlags::AVM1_REMOVED)) return Value();
    const DisplayObject parent = avm1_parent(DisplayObject(clip));
    if (!parent || !parent.as<MovieClip>()) return Value();
    const Value target = movie_clip_arg(args, 0);
    int32_t depth = 0;
    // Only a real number counts as a depth. Other values, including strings such as "5", are
    // resolved as a target clip.
    if (target.kind() == ValueKind::Number) {
        const double n = target.as_number_raw();
        // NaN and infinities stand for script depth 0.
        depth = to_internal_depth(std::isfinite(n) ? wrapping_i32(n) : 0);
    } else {
        auto found = a.resolve_target_display_object(DisplayObject(clip), target, false);
        if (!found) return fail(found.error());
        if (!*found || !**found) {
            log()->warn("MovieClip.swapDepths: Invalid target");
            return Value();
        }
        const DisplayObject other = **found;
        const DisplayObject other_parent = other->parent();
        if (!other_parent || other_parent.kind() == DisplayObjectKind::Stage ||
            other_parent->is_avm2_object())
            return Value();
        // The other object must be a live sibling, because its depth has a meaning only inside the
        // same parent.
        if (other_parent != parent || other->base().has(DisplayObjectFlags::AVM1_REMOVED)) {
            log()->warn("MovieClip.swapDepths: Objects do not have the same parent");
            return Value();
        }
        depth = other->depth();
    }
    // Leaving when the depth is unchanged also covers a clip that is told to swap with itself.
    if (depth < 0 || depth > MAX_PLACE_DEPTH || depth == clip->depth()) return Value();
    swap_at_depth(a.gc(), parent, DisplayObject(clip), depth);
    clip->base().set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    return Value();
}

Result<Value> get_next_highest_depth(Activation&, Object self, std::span<const Value>) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    const std::optional<int32_t> highest = clip->raw_container()->highest_depth();
    // A clip without children has no highest depth, and the answer is then 0.
    if (!highest) return Value(0.0);
    // This is the highest script depth plus one, computed in 64 bits so that it cannot overflow. A
    // top child at internal depth 16389 has script depth 5 and gives 6; a child at internal depth
    // 3 gives -16380, reported as 0.
    const int64_t next = int64_t{*highest} - (SCRIPT_DEPTH_OFFSET - 1);
    return Value(next >= 1 ? static_cast<double>(next) : 0.0);
}

Result<Value> get_instance_at_depth(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    if (args.empty()) {
        log()->error("MovieClip.get_instance_at_depth: Too few parameters");
        return Value();
    }
    auto depth = VINDLE_TRY(args[0].coerce_to_i32(a));
    const DisplayObject child = clip->raw_container()->child_by_depth(to_internal_depth(depth));
    if (!child) return Value();
    if (Object o = script_object_of(child)) return Value(o);
    // The child exists but has no script object. For the kinds listed here the answer is
    // undefined; for others the clip itself is returned in the child's stead.
    switch (child.kind()) {
        case DisplayObjectKind::Avm1Button:
        case DisplayObjectKind::EditText:
        case DisplayObjectKind::MovieClip:
        case DisplayObjectKind::Video: return Value();
        default: return Value(self);
    }
}

Result<Value> remove_movie_clip(Activation& a, Object self, std::span<const Value>) {
    // The native record is tested directly instead of through `clip_of`, so the method also works
    // on display objects that are not movie clips.
    const NativeObject& n = obj::native(self);
    if (!n.stands_for_display_object() || !n.display) return Value();
    globals::remove_display_object(a.context, n.display);
    return Value();
}

// ---- loading and navigation ----

std::optional<NavigationMethod> method_from_str(wstr::WStr s) {
    // The result is empty when the text names no method; `get_url` then sends no variables.
    return navigation_method::from_method_str(s);
}

// The url, method and variables object of loadMovie and loadVariables.
struct LoadArgs {
    AvmString url;
    std::optional<NavigationMethod> method;
    // Set by `load_args` to the clip's script object, or to a bare object when the clip has none,
    // so the callers need no null test.
    Object variables;
};

// The url is converted before the method, and a failure in either is passed on before a request is
// built.
Result<LoadArgs> load_args(Activation& a, MovieClip& clip, std::span<const Value> args) {
    LoadArgs out;
    auto url = movie_clip_arg(args, 0).coerce_to_string(a);
    if (!url) return fail(url.error());
    out.url = *url;
    auto method = movie_clip_arg(args, 1).coerce_to_string(a);
    if (!method) return fail(method.error());
    out.method = method_from_str(method->as_wstr());
    // The clip's own variables are what the request carries, whichever of the two methods asks.
    out.variables = script_object_of(clip.handle());
    if (!out.variables) out.variables = obj::new_without_proto(a.gc());
    return out;
}

Result<Value> load_movie(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    auto l = VINDLE_TRY(load_args(a, *clip, args));
    UpdateContext& ctx = a.context;
    // The context holds the player weakly. The locked reference is handed to the load, and without
    // a player no load is started.
    SharedPlayerRef player = ctx.player.lock();
    if (!player || ctx.load_manager == nullptr || ctx.navigator == nullptr) return Value();
    Request request = a.object_into_request(l.variables, l.url, l.method);
    LoaderScriptContext script{LoaderScriptContext::Avm1{a.base_clip, nullptr}};
    // The load is spawned as a future, so the script goes on while the request is still pending.
    ctx.navigator->spawn_future(
        ctx.load_manager->load_movie_into_clip(ctx.gc(), std::move(player), DisplayObject(clip),
                                               std::move(request), std::nullopt, std::move(script)));
    return Value();
}

Result<Value> load_variables(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    auto l = VINDLE_TRY(load_args(a, *clip, args));
    Request request = a.object_into_request(l.variables, l.url, l.method);
    // The same object serves twice: its variables fill the request, and the loaded ones are
    // written back into it.
    spawn_form_into_object(a, l.variables, std::move(request));
    return Value();
}

Result<Value> unload_movie(Activation& a, Object self, std::span<const Value>) {
    if (auto clip = clip_of(self)) display_object::avm1_unload_movie(*clip, a.context);
    return Value();
}

// The comparison ignores the case of ASCII letters and works unit by unit without making a lowered
// copy. "FSCommand:quit" matches, as 'F' (70) plus 32 is 'f' (102).
bool starts_with_fscommand(wstr::WStr s) {
    static constexpr std::string_view PREFIX = "fscommand:";
    if (s.len() < PREFIX.size()) return false;
    for (size_t i = 0; i < PREFIX.size(); ++i) {
        uint16_t u = s.unit(i);
        if (u >= 'A' && u <= 'Z') u = static_cast<uint16_t>(u + 32);
        if (u != static_cast<uint8_t>(PREFIX[i])) return false;
    }
    return true;
}

Result<Value> get_url(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip || args.empty()) return Value();
    auto url = VINDLE_TRY(args[0].coerce_to_string(a));
    const wstr::WStr u = url.as_wstr();
    // A url with this prefix goes to the fscommand handler and returns, so it does not reach the
    // navigator.
    if (starts_with_fscommand(u)) {
        auto params = VINDLE_TRY(movie_clip_arg(args, 1).coerce_to_string(a));
        // Ten is the length of "fscommand:", so "fscommand:quit" hands over the command "quit".
        fscommand::handle(a.context, AvmString::make(a.gc(), u.slice_from(10)), params);
        return Value();
    }
    AvmString window = a.str("");
    if (args.size() > 1) {
        auto w = VINDLE_TRY(args[1].coerce_to_string(a));
        window = w;
    }
    std::optional<std::pair<NavigationMethod, FormVariables>> vars;
    // The method must already be a string; other kinds are ignored without being converted, and
    // the variables are then not sent.
    if (args.size() > 2 && args[2].kind() == ValueKind::String) {
        if (auto m = method_from_str(args[2].as_string_raw().as_wstr())) {
            a.settle_locals();  // the locals are sent
            // The variables come from the scope object of the running code, not from the clip, so
            // the locals have to be settled into it beforehand.
            vars.emplace(*m, a.object_into_form_values(a.scope->object()));
        }
    }
    if (a.context.navigator)
        a.context.navigator->navigate_to_url_normalized(url.to_utf8(), window.to_utf8(), std::move(vars));
    return Value();
}

// ---- geometry ----

Result<Value> get_bounds(Activation& a, Object self, std::span<const Value> args) {
    // Serves both `getBounds` and `getRect`. Without an argument the bounds are given in the
    // clip's own space; a target that cannot be resolved gives undefined and no rectangle.
    auto clip = clip_of(self);
    if (!clip) return Value();
    DisplayObject target(clip);
    if (!args.empty()) {
        auto found = a.resolve_target_display_object(DisplayObject(clip), args[0], false);
        if (!found) return fail(found.error());
        if (!*found || !**found) return Value();
        target = **found;
    }
    Avm1& avm1 = a.avm1();
    // Once code or a root movie of SWF 8 or later has asked for bounds, the latch stays set in
    // this runtime. Later calls from older movies then follow the newer rule for empty clips too.
    if (!avm1.swf8_bounds_latch) {
        DisplayObject root = a.context.stage ? a.context.stage->root_clip() : DisplayObject();
        if (a.swf_version >= 8 || (root && root->base().swf_version() >= 8)) avm1.swf8_bounds_latch = true;
    }
    const TwipsRect own = clip->bounds_with_transform(Matrix::identity());
    TwipsRect out = own;
    if (target != DisplayObject(clip)) {
        out = bounds_in_space_of(own, DisplayObject(clip), target);
        // Applies to a clip without content, measured in another clip's space. Each edge becomes
        // 0x8000000 = 134217728 twips, which script reads as 6710886.4 pixels.
        if (avm1.swf8_bounds_latch && render::is_invalid(own) && render::is_invalid(out))
            out = TwipsRect{Twips(0x8000000), Twips(0x8000000), Twips(0x8000000), Twips(0x8000000)};
    }
    // The result is a plain object whose prototype is the Object prototype of the running SWF
    // version.
    Object result = obj::new_impl(
        a.strings(), Value(Object(avm1.global_env(a.swf_version).object_proto.get())), NativeObject::none());
    const std::pair<std::string_view, int32_t> edges[] = {{"xMin", out.x_min.get()},
                                                          {"xMax", out.x_max.get()},
                                                          {"yMin", out.y_min.get()},
                                                          {"yMax", out.y_max.get()}};
    for (const auto& [name, twips] : edges)
        VINDLE_TRY_VOID(obj::set(a, result, a.str(name), twips_to_pixels_value(twips)));
    return Value(result);
}

// Does the work of `localToGlobal` and `globalToLocal`. The point object is changed in place and
// the call returns undefined, so a caller that needs the old coordinates must copy them first.
Result<Value> point_conversion(Activation& a, Object self, std::span<const Value> args, bool to_global) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    const std::string_view name = to_global ? "MovieClip.localToGlobal" : "MovieClip.globalToLocal";
    Object point = movie_clip_arg(args, 0).object_or_null();
    if (!point) {
        log()->warn("{}: Missing point parameter", name);
        return Value();
    }
    // Only number values stored on the object are accepted: a string such as "5" is refused, not
    // converted. Both are checked before either is written.
    auto x = obj::get_local_stored(a, point, a.str("x"));
    auto y = obj::get_local_stored(a, point, a.str("y"));
    if (!x || !y || x->kind() != ValueKind::Number || y->kind() != ValueKind::Number) {
        log()->warn("{}: Invalid x and y properties", name);
        return Value();
    }
    TwipsPoint p{Twips(movie_clip::pixels_to_twips(x->as_number_raw())),
                 Twips(movie_clip::pixels_to_twips(y->as_number_raw()))};
    if (to_global) {
        p = clip->local_to_global_matrix() * p;
    } else if (auto local = clip->global_to_local(p)) {
        // When the clip has no usable inverse, `p` keeps the input, and the point is written back
        // after its passage through whole twips.
        p = *local;
    }
    VINDLE_TRY_VOID(obj::set(a, point, a.str("x"), twips_to_pixels_value(p.x.get())));
    VINDLE_TRY_VOID(obj::set(a, point, a.str("y"), twips_to_pixels_value(p.y.get())));
    return Value();
}

Result<Value> local_to_global(Activation& a, Object self, std::span<const Value> args) {
    return point_conversion(a, self, args, true);
}

Result<Value> global_to_local(Activation& a, Object self, std::span<const Value> args) {
    return point_conversion(a, self, args, false);
}

Result<Value> hit_test(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    // The argument count picks the test: two or more give a point, one gives another display
    // object, and none gives false.
    if (args.size() >= 2) {
        auto x = VINDLE_TRY(args[0].coerce_to_f64(a));
        auto y = VINDLE_TRY(args[1].coerce_to_f64(a));
        const bool shape = movie_clip_arg(args, 2).as_bool(a.swf_version);
        // This check follows the conversions, so script run by them has its effect even when the
        // answer is false.
        if (!std::isfinite(x) || !std::isfinite(y)) return Value::boolean(false);
        TwipsPoint p{Twips(movie_clip::pixels_to_twips(x)), Twips(movie_clip::pixels_to_twips(y))};
        // The coordinates are taken in the space of the root clip, found without regard to
        // `_lockroot`, and are turned into stage space here.
        if (DisplayObject root = clip->avm1_root_no_lock()) p = root->local_to_global_matrix() * p;
        // The third argument chooses between the drawn shape, with maskers skipped, and the
        // bounding box.
        if (shape)
            return Value::boolean(clip->hit_test_shape(p, ShapeTestFlags{ShapeTestFlags::SKIP_MASKERS}));
        return Value::boolean(clip->hit_test_bounds(p));
    }
    if (args.size() == 1) {
        auto found = a.resolve_target_display_object(DisplayObject(clip), args[0], false);
        if (!found) return fail(found.error());
        if (!*found || !**found) return Value::boolean(false);
        const DisplayObject other = **found;
        // Both boxes are brought into global space so that clips under different parents can be
        // compared.
        const TwipsRect mine =
            clip->bounds_with_transform(clip->local_to_global_matrix_without_own_scroll_rect());
        const TwipsRect theirs =
            other->bounds_with_transform(other->local_to_global_matrix_without_own_scroll_rect());
        if (render::is_invalid(mine)) return Value::boolean(false);
        // The comparisons include the edges, so boxes that merely touch count as a hit: x ranges 0
        // to 100 and 100 to 200 overlap.
        return Value::boolean(
            theirs.x_max.get() >= mine.x_min.get() && mine.x_max.get() >= theirs.x_min.get() &&
            theirs.y_max.get() >= mine.y_min.get() && mine.y_max.get() >= theirs.y_min.get());
    }
    return Value::boolean(false);
}

// Null or undefined removes the mask. A target that cannot be resolved returns false before
// anything is changed, and success returns true.
Result<Value> set_mask(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip || args.empty()) return Value();
    DisplayObject mask;
    if (!args[0].is_nullish()) {
        // A path is resolved from the running code's target clip, not from the clip being masked.
        auto found = a.resolve_target_display_object(a.target_clip_or_root(), args[0], false);
        if (!found) return fail(found.error());
        if (!*found || !**found) return Value::boolean(false);
        mask = **found;
    }
    gc::Mutation& mc = a.gc();
    // The clip depth is the range of depths that a timeline mask covers. It is zeroed on the clip
    // and on its mask, so that neither goes on masking by depth.
    clip->base().clip_depth = 0;
    clip->set_masker(mc, mask);
    if (mask) {
        mask->base().clip_depth = 0;
        // The link is kept at both ends: the clip knows its masker and the mask knows its maskee.
        mask->set_maskee(mc, DisplayObject(clip));
    }
    return Value::boolean(true);
}

Result<Value> start_drag(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    const bool lock_center = movie_clip_arg(args, 0).as_bool(a.swf_version);
    std::optional<std::array<double, 4>> bounds;
    // Passing even one limit makes all four be read, with the missing ones converted from
    // undefined. With no limit `bounds` stays empty and the drag has no rectangle.
    if (args.size() >= 2) {
        std::array<double, 4> b{};
        for (size_t i = 0; i < 4; ++i) {
            auto n = VINDLE_TRY(movie_clip_arg(args, 1 + i).coerce_to_f64(a));
            b[i] = n;
        }
        bounds = b;
    }
    movie_clip::start_drag_impl(a.context, DisplayObject(clip), lock_center, bounds);
    return Value();
}

Result<Value> stop_drag(Activation& a, Object self, std::span<const Value>) {
    // `this` must be a clip, but it is not passed on: the call ends the current drag whichever
    // clip is being dragged.
    if (!clip_of(self)) return Value();
    movie_clip::stop_drag(a.context);
    return Value();
}

// ---- queries ----

Result<Value> get_bytes_total(Activation&, Object self, std::span<const Value>) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    // A root clip reports the uncompressed length of its whole movie, while other clips report the
    // length of their own tag data.
    if (clip->is_root()) {
        const common::SwfMovie movie = clip->movie();
        return Value(movie ? static_cast<double>(movie->header().uncompressed_length) : 0.0);
    }
    return Value(static_cast<double>(static_cast<int32_t>(clip->shared()->swf().len())));
}

Result<Value> get_bytes_loaded(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    auto total = get_bytes_total(a, self, args);
    // The result can be read without an error check, because the clip was tested above and
    // `get_bytes_total` then returns a number. Negative lengths count as 0.
    const int32_t t = std::max<int32_t>(static_cast<int32_t>(total->as_number_raw()), 0);
    const MovieClipShared& shared = *clip->shared();
    if (shared.preload_finished()) return Value(static_cast<double>(t));
    // This is the total less the bytes not yet read. With start 100, end 1100, position 400 and a
    // total of 1000 it gives 400 + 100 + 1000 - 1100 = 400. Wrap-around in the unsigned
    // intermediate sums cancels out.
    const uint32_t loaded = static_cast<uint32_t>(shared.preload_pos) +
                            static_cast<uint32_t>(shared.swf().start) + static_cast<uint32_t>(t) -
                            static_cast<uint32_t>(shared.swf().end);
    return Value(static_cast<double>(loaded));
}

Result<Value> get_swf_version(Activation&, Object self, std::span<const Value>) {
    auto clip = clip_of(self);
    if (!clip) return Value();
    const common::SwfMovie movie = clip->movie();
    const uint8_t v = movie ? movie->version() : 0;
    // A clip without a movie, or with version 0, reports -1.
    return Value(v == 0 ? -1.0 : static_cast<double>(v));
}

Result<Value> get_text_snapshot(Activation& a, Object self, std::span<const Value>) {
    // The class is looked up by name at each call, so a script that replaces `TextSnapshot` gets
    // its own version. A value that is not a function gives undefined.
    auto found = VINDLE_TRY(a.resolve(a.str("TextSnapshot")));
    auto cls = VINDLE_TRY(found.value.coerce_to_object_or_bare(a));
    if (!fn::as_function(cls)) return Value();
    const Value args[] = {Value(self)};
    return fn::construct(a, cls, args);
}

Result<Value> attach_audio(Activation& a, Object self, std::span<const Value> args) {
    auto clip = clip_of(self);
    if (!clip || args.empty()) return Value();
    UpdateContext& context = a.context;
    auto current = [&] {
        gc::Gc<gc::Object> s = clip->audio_source();
        return s ? NetStream(gc::static_gc_cast<NetStreamData>(s)) : NetStream();
    };
    if (Object o = args[0].object_or_null()) {
        const NetStream stream = net_stream::of(o);
        // An object that is not a stream is ignored, and the present audio source stays attached.
        if (!stream) return Value();
        NetStream old = current();
        // Attaching the same stream again does nothing, which spares it a detach and a new attach.
        if (old && old.gc() == stream.gc()) return Value();
        // The old stream is told first, then the clip's source is replaced, and then the new
        // stream is attached, so the clip does not have two streams at once.
        if (old) old.was_detached(context);
        clip->set_audio_source(context.gc(), gc::Gc<gc::Object>(stream.gc()));
        NetStream(stream).attach_audio_to_clip(context, DisplayObject(clip));
        return Value();
    }
    // Only the boolean false detaches; true, 0, null and undefined leave the audio as it is.
    if (args[0].kind() == ValueKind::Bool && !args[0].as_bool_raw()) {
        if (NetStream old = current()) old.was_detached(context);
        clip->set_audio_source(context.gc(), nullptr);
    }
    return Value();
}

// ---- the table ----

constexpr uint16_t A_VALUE = 0x1;
constexpr uint16_t A_TAB_INDEX = 0x81;
constexpr uint16_t A_ANY = 0x3;
constexpr uint16_t A_V8 = 0x1003;
constexpr uint16_t A_TRANSFORM = 0x1001;
constexpr uint16_t A_V6 = 0x83;
constexpr uint16_t A_GET_DEPTH = 0x87;
constexpr uint16_t A_V7 = 0x503;

// Ties each script name to its native function and attributes. `getBounds` and `getRect` share one
// function, and the drawing methods come from `drawing_api`. A new native has to be entered here
// before script can call it.
std::vector<Declaration> make_table() {
    using D = Declaration;
    namespace dr = drawing_api;
    return {
        D::constant("useHandCursor", Value::boolean(true), A_VALUE),
        D::constant("enabled", Value::boolean(true), A_VALUE),
        D::function_getter("tabIndex", get_tab_index, set_tab_index, A_TAB_INDEX),
        D::function_getter("_lockroot", get_lock_root, set_lock_root, A_ANY),
        D::function_getter("cacheAsBitmap", get_cache_as_bitmap, set_cache_as_bitmap, A_V8),
        D::function_getter("opaqueBackground", get_opaque_background, set_opaque_background, A_V8),
        D::function_getter("scrollRect", get_scroll_rect, set_scroll_rect, A_V8),
        D::function_getter("filters", get_filters, set_filters, A_V8),
        D::function_getter("transform", get_transform, set_transform, A_TRANSFORM),
        D::function_getter("blendMode", get_blend_mode, set_blend_mode, A_V8),
        D::function_getter("scale9Grid", get_scale9_grid, set_scale9_grid, A_V8),
        D::method("getURL", get_url, A_ANY),
        D::method("unloadMovie", unload_movie, A_ANY),
        D::method("loadVariables", load_variables, A_ANY),
        D::method("loadMovie", load_movie, A_ANY),
        D::method("attachMovie", attach_movie, A_ANY),
        D::method("swapDepths", swap_depths, A_ANY),
        D::method("localToGlobal", local_to_global, A_ANY),
        D::method("globalToLocal", global_to_local, A_ANY),
        D::method("hitTest", hit_test, A_ANY),
        D::method("getBounds", get_bounds, A_ANY),
        D::method("getBytesTotal", get_bytes_total, A_ANY),
        D::method("getBytesLoaded", get_bytes_loaded, A_ANY),
        D::method("attachAudio", attach_audio, A_V6),
        D::method("getDepth", globals::get_depth, A_GET_DEPTH),
        D::method("setMask", set_mask, A_V6),
        D::method("play", play, A_ANY),
        D::method("stop", stop, A_ANY),
        D::method("nextFrame", next_frame, A_ANY),
        D::method("prevFrame", prev_frame, A_ANY),
        D::method("gotoAndPlay", goto_and_play, A_ANY),
        D::method("gotoAndStop", goto_and_stop, A_ANY),
        D::method("duplicateMovieClip", duplicate_movie_clip, A_ANY),
        D::method("removeMovieClip", remove_movie_clip, A_ANY),
        D::method("startDrag", start_drag, A_ANY),
        D::method("stopDrag", stop_drag, A_ANY),
        D::method("getNextHighestDepth", get_next_highest_depth, A_V7),
        D::method("getInstanceAtDepth", get_instance_at_depth, A_V7),
        D::method("getSWFVersion", get_swf_version, A_ANY),
        D::method("attachBitmap", attach_bitmap, A_V8),
        D::method("getRect", get_bounds, A_V8),
        D::method("createEmptyMovieClip", create_empty_movie_clip, A_V6),
        D::method("beginFill", dr::begin_fill, A_V6),
        D::method("beginGradientFill", dr::begin_gradient_fill, A_V6),
        D::method("moveTo", dr::move_to, A_V6),
        D::method("lineTo", dr::line_to, A_V6),
        D::method("curveTo", dr::curve_to, A_V6),
        D::method("lineStyle", dr::line_style, A_V6),
        D::method("endFill", dr::end_fill, A_V6),
        D::method("clear", dr::clear, A_V6),
        D::method("lineGradientStyle", dr::line_gradient_style, A_V8),
        D::method("beginBitmapFill", dr::begin_bitmap_fill, A_V8),
        D::method("createTextField", create_text_field, A_ANY),
        D::method("getTextSnapshot", get_text_snapshot, A_ANY),
    };
}

}  // namespace

namespace movie_clip {

std::span<const Declaration> proto_declarations() {
    // The table is built on the first call and lives as long as the program, so the returned span
    // stays valid.
    static const std::vector<Declaration> table = make_table();
    return table;
}

// The converters are given by position and must follow the field order of `ClassLinks`. The
// reference can be written through, which is why the callers above test a link for being empty
// before they use it.
ClassLinks& links() {
    static ClassLinks l{
        [](Activation& a, Object o) { return bitmap_filter::avm1_to_filter(o, a.context); },
        [](Activation& a, const render::Filter& f) {
            return bitmap_filter::filter_to_avm1(a, f).object_or_null();
        },
        [](Activation& a, Object o) { return transform::clip_of_object(a, o); },
        [](Object o) {
            auto data = bitmap_data::of(o);
            // An object without bitmap data gives an empty handle, which `attach_bitmap` tests
            // for.
            return data ? *data : bitmap::BitmapData();
        },
    };
    return l;
}

// Reads the four members in order and stops with an empty result at the first one that is not
// stored on the object. Conversions of earlier members have run by then, and a failing conversion
// is returned as an error.
Result<std::optional<render::TwipsRect>> object_to_rectangle(Activation& a, Object o) {
    std::array<int32_t, 4> v{};
    static constexpr std::array<std::string_view, 4> NAMES{"x", "y", "width", "height"};
    for (size_t i = 0; i < NAMES.size(); ++i) {
        auto stored = obj::get_local_stored(a, o, a.str(NAMES[i]));
        if (!stored) return std::optional<render::TwipsRect>();
        auto n = VINDLE_TRY(stored->coerce_to_f64(a));
        // Fractions are dropped before the change to twips, so 10.9 counts as 10 pixels; NaN and
        // infinities count as 0.
        v[i] = std::isfinite(n) ? wrapping_i32(n) : 0;
    }
    // Unsigned arithmetic makes large values wrap where signed overflow would be undefined.
    auto twips = [](uint32_t px) { return Twips(static_cast<int32_t>(px * 20u)); };
    const auto x = static_cast<uint32_t>(v[0]);
    const auto y = static_cast<uint32_t>(v[1]);
    render::TwipsRect r;
    r.x_min = twips(x);
    // The right edge is summed in pixels before scaling: x 10 and width 100 give x_min 200 and
    // x_max 110 × 20 = 2200.
    r.x_max = twips(x + static_cast<uint32_t>(v[2]));
    r.y_min = twips(y);
    r.y_max = twips(y + static_cast<uint32_t>(v[3]));
    return std::optional<render::TwipsRect>(r);
}

Value blend_mode_name(Activation& a, const TDisplayObject& d) {
    return Value(a.str(swf::blend_mode_script_name(blend_mode_to_swf(d.blend_mode()))));
}

void set_blend_mode(TDisplayObject& d, const Value& v) {
    const std::optional<BlendMode> mode = v.as_blend_mode();
    // A value that names no blend mode is logged, and the present mode is kept.
    if (!mode) {
        log()->error("Unknown blend mode {}", v.debug_string());
        return;
    }
    // Setting the mode already in use leaves the parent's cached bitmap valid.
    if (*mode != d.blend_mode()) {
        d.set_blend_mode(*mode);
        d.invalidate_parent_cached_bitmap();
    }
}

Result<Value> rectangle_from_twips(Activation& a, const render::TwipsRect& r) {
    static constexpr std::array<std::string_view, 3> PATH{"flash", "geom", "Rectangle"};
    // The helper takes 64 bits because a width is the difference of two 32-bit edges and may not
    // fit in 32.
    auto px = [](int64_t twips) {
        const double v = static_cast<double>(twips) / 20.0;
        return Value(v == 0.0 ? 0.0 : v);
    };
    // Edges become position and size: x_min 200 and x_max 2200 give x 10 and width 100, the
    // reverse of `object_to_rectangle`.
    const Value args[] = {px(r.x_min.get()), px(r.y_min.get()), px(int64_t{r.x_max.get()} - r.x_min.get()),
                          px(int64_t{r.y_max.get()} - r.y_min.get())};
    return a.instantiate_class_as_script(PATH, args);
}

}  // namespace movie_clip

}  // namespace vindle::avm1
