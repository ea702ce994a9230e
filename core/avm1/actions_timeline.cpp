// Timeline, clip, property, URL and host actions: frame control on the target
// clip, GotoFrame2, GetProperty/SetProperty by index, Call, the WaitForFrame
// pair, GetUrl/GetUrl2 (fscommand and navigation), GetTime and RandomNumber.
#include <array>
#include <cmath>
#include <span>

#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/decoded.hpp"
#include "core/avm1/display_property.hpp"
#include "core/avm1/fscommand.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/global_env.hpp"
#include "core/avm1/globals/net/form_load.hpp"
#include "core/avm1/interpreter_internal.hpp"
#include "core/avm1/movie_clip_routines.hpp"
#include "core/avm1/object.hpp"
#include "core/backend/audio.hpp"
#include "core/backend/navigator.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/loader/load_manager.hpp"
#include "core/rng.hpp"
#include "core/timeline/goto.hpp"
#include "core/timeline/labels.hpp"
#include "core/timeline/unload.hpp"
#include "render/backend.hpp"
#include "wstr/parse.hpp"

namespace vindle::avm1::detail {

namespace {

using display_object::MovieClip;

// The target clip as a movie clip, logging the action's messages when it is not.
MovieClip* target_movie_clip(Activation& a, const char* invalid, const char* not_clip) {
    // The target can be missing in two ways, unset or set to an empty handle. Both get the
    // "invalid" message, and a target of another kind gets the second one.
    if (!a.target_clip || !*a.target_clip) {
        Avm1::log().warn("{}", invalid);
        return nullptr;
    }
    auto mc = a.target_clip->as<MovieClip>();
    if (!mc) {
        Avm1::log().warn("{}", not_clip);
        return nullptr;
    }
    return mc.get();
}

// Gives null both for an empty handle and for an object that is not a movie clip, and logs
// nothing, so callers may pass a handle unchecked but have to test the result.
MovieClip* as_movie_clip(DisplayObject d) {
    if (!d) return nullptr;
    auto mc = d.as<MovieClip>();
    return mc ? mc.get() : nullptr;
}

// Whether `index` names an entry of the display-property table.
std::optional<size_t> property_index(double index) {
    // NaN and the infinities name no property. The lower bound is -1 exclusive because truncation
    // goes toward zero: -0.5 becomes entry 0, while -1 is refused.
    if (!std::isfinite(index) || !(index > -1.0)) return std::nullopt;
    const double t = std::trunc(index);
    // The bound is compared as a double before the cast, since converting a value such as 1e300 to
    // size_t would be undefined.
    if (t >= static_cast<double>(display_properties().size())) return std::nullopt;
    return static_cast<size_t>(t);
}

// Resolves against the target clip when there is one and against the base clip otherwise, with a
// different last argument in each case. The result can be an error, no value or an empty handle,
// which is why callers test both `!*d` and `!**d` after the error.
Result<std::optional<DisplayObject>> find_property_target(Activation& a, Value target) {
    if (a.target_clip && *a.target_clip) return a.resolve_target_display_object(*a.target_clip, target, true);
    return a.resolve_target_display_object(a.base_clip, target, false);
}

// The index is on top of the stack with the target below it. Unless an error ends the action, one
// value is pushed on each path, undefined for a bad target or index, so the stack depth stays what
// the following actions expect.
Result<Step> get_property(Activation& a, size_t next) {
    auto index = VINDLE_TRY(a.stack_pop().coerce_to_f64(a));
    Value target = a.stack_pop();
    auto d = find_property_target(a, target);
    if (!d) return fail(d.error());
    if (!*d || !**d) {
        Avm1::log().warn("GetProperty: Invalid target {}", target.debug_string());
        a.stack_push(Value());
        return cont(next);
    }
    auto i = property_index(index);
    if (!i) {
        Avm1::log().warn("GetProperty: Invalid property {}", index);
        a.stack_push(Value());
        return cont(next);
    }
    // The entry is dereferenced without a test because property_index has already kept the index
    // inside the table.
    a.stack_push(display_property_at(*i)->get(a, **d));
    return cont(next);
}

// Pops the value, the index and the target, in that order, and pushes nothing. A bad target or
// index is logged and the script goes on; a failed coercion of the index or a failing setter ends
// the action with its error.
Result<Step> set_property(Activation& a, size_t next) {
    Value value = a.stack_pop();
    auto index = VINDLE_TRY(a.stack_pop().coerce_to_f64(a));
    Value target = a.stack_pop();
    auto d = find_property_target(a, target);
    if (!d) return fail(d.error());
    // Worked out before the target is tested, because the path for an invalid target needs the
    // index too.
    auto i = property_index(index);
    if (!*d || !**d) {
        // Even with no object to write to, the value goes through the coercion for that property.
        // Its outcome is dropped, so it cannot stop the action.
        if (i) (void)stage_object::action_property_coerce(a, *i, value);
        Avm1::log().warn("SetProperty: Invalid target {}", target.debug_string());
        return cont(next);
    }
    if (!i) {
        Avm1::log().warn("SetProperty: Invalid property {}", index);
        return cont(next);
    }
    const DisplayProperty* p = display_property_at(*i);
    // An entry without a setter cannot be written: the value is coerced as it is for a missing
    // target, and nothing is stored.
    if (p->set) {
        VINDLE_TRY_VOID(p->set(a, **d, value));
    } else {
        (void)stage_object::action_property_coerce(a, *i, value);
    }
    return cont(next);
}

// Runs the actions of another frame without moving the playhead. A number means a frame of the
// current target; other values are read as a string that may carry a path to another clip,
// followed by a frame number or label.
Result<Step> call_frame(Activation& a, size_t next) {
    Value frame_v = a.stack_pop();
    DisplayObject clip = a.target_clip_or_root();
    MovieClip* mc = nullptr;
    DisplayObject owner;
    std::optional<uint32_t> frame;
    if (frame_v.kind() == ValueKind::Number) {
        mc = as_movie_clip(clip);
        owner = clip;
        const double d = frame_v.as_number_raw();
        // A number that is not finite selects frame 0; other numbers are wrapped to 32 bits, and
        // the range test further down decides whether they can be a frame at all.
        if (mc) frame = std::isfinite(d) ? wrapping_u32(d) : 0u;
    } else {
        auto s = VINDLE_TRY(frame_v.coerce_to_string(a));
        auto found = VINDLE_TRY(a.resolve_variable_path(clip, s));
        if (found) {
            // The path may lead to an object that is not on the display list. The owner is then
            // empty, no clip is found and the call is reported as invalid.
            owner = obj::as_display_object((found)->first);
            mc = as_movie_clip(owner);
            if (mc) {
                const wstr::WStr text = (found)->second.as_wstr();
                const double n = string_to_f64(text, a.swf_version);
                // The text is tried as a number first, so a label that reads as a number, such as
                // "5", is taken as frame 5 and its label is not looked up.
                if (!std::isnan(n)) {
                    frame = std::isfinite(n) ? wrapping_u32(n) : 0u;
                } else if (auto f = display_object::frame_label_to_number(*mc, text)) {
                    frame = *f;
                }
            }
        }
    }
    if (!mc || !frame) {
        Avm1::log().warn("Call: Invalid call");
    } else if (*frame < 65536) {
        // The test against 65536 has to come before this narrowing: 65537 would otherwise turn
        // into frame 1. Larger numbers run nothing and are not logged.
        for (const auto& block : mc->actions_on_frame(static_cast<uint16_t>(*frame))) {
            // Each block runs with the clip that owns the frame, which may differ from the
            // caller's target. An error in one block ends the action, and the remaining blocks do
            // not run.
            VINDLE_TRY_VOID(a.run_child_frame_for_action("[Frame Call]", owner, block));
        }
    }
    return after_call(a, next);
}

// Whether a WaitForFrame2 frame value counts as a frame number, and which.
Result<int32_t> wait_frame(Activation& a, Value v) {
    // Numbers are used as they are; everything else goes through its string form first, so the
    // boolean true is parsed as the text "true" and not taken as 1.
    double d;
    if (v.kind() == ValueKind::Number) {
        d = v.as_number_raw();
    } else {
        auto s = VINDLE_TRY(v.coerce_to_string(a));
        d = string_to_f64(s.as_wstr(), a.swf_version);
    }
    // Fractions, NaN and infinities become 0. With 0 the loaded-frames test in WaitForFrame2
    // cannot fail, so a value such as 2.5 does not cause a skip.
    if (!std::isfinite(d) || std::trunc(d) != d) return 0;
    return wrapping_i32(d);
}

bool starts_with_ignore_case(wstr::WStr s, std::string_view prefix) {
    // The length test keeps the unit reads below inside the string.
    if (s.len() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        uint16_t u = s.unit(i);
        // Only the ASCII capitals of `s` are lowered, not those of `prefix`, so callers must pass
        // the prefix in lower case; a capital in it would match nothing.
        if (u >= 'A' && u <= 'Z') u = static_cast<uint16_t>(u + 32);
        if (u != static_cast<uint8_t>(prefix[i])) return false;
    }
    return true;
}

void navigate(Activation& a, AvmString url, AvmString target,
              std::optional<std::pair<NavigationMethod, FormVariables>> vars) {
    if (!a.context.navigator) return;
    a.context.navigator->navigate_to_url(url.to_utf8(), target.to_utf8(), std::move(vars));
}

// Starts loading `request` into `clip` (a level or a clip); the task goes to the
// navigator. Nothing without a player, navigator or load manager.
void load_into(Activation& a, DisplayObject clip, Request request) {
    UpdateContext& ctx = a.context;
    // The context does not keep the player alive by itself. The locked reference is moved into the
    // load, which can then hold the player while it runs.
    SharedPlayerRef player = ctx.player.lock();
    if (!player || ctx.load_manager == nullptr || ctx.navigator == nullptr || !clip) return;
    std::optional<std::string> loader_url;
    if (a.base_clip)
        if (const common::SwfMovie m = a.base_clip->movie()) loader_url = m->url();
    LoaderScriptContext script{LoaderScriptContext::Avm1{a.base_clip, nullptr}};
    ctx.navigator->spawn_future(ctx.load_manager->load_movie_into_clip(
        ctx.gc(), std::move(player), clip, std::move(request), std::move(loader_url), std::move(script)));
}

// AVM1 unloadMovie of a clip; other objects are left alone.
void unload_movie(Activation& a, DisplayObject clip) {
    // An empty handle also gives null here, so unloading a level that does not exist does nothing.
    if (MovieClip* mc = as_movie_clip(clip)) display_object::avm1_unload_movie(*mc, a.context);
}

// Takes both strings from the action itself and leaves the stack alone. A level target is tested
// before the fscommand prefix, and whatever matches neither is a plain navigation without form
// variables.
Result<Step> get_url(Activation& a, const act::GetUrl& g, size_t next) {
    AvmString url = decode_str(a, g.url.bytes());
    AvmString target = decode_str(a, g.target.bytes());
    const wstr::WStr t = target.as_wstr();
    // At least one character must follow "_level", so "_level" alone is passed on as an ordinary
    // navigation target here, unlike in GetUrl2, where it means level 0. The comparison is
    // case-sensitive.
    if (t.len() >= 7 && t.slice(0, 6) == wstr::WStr("_level")) {
        auto level = wstr::from_wstr_radix<int32_t>(t.slice_from(6), 10);
        // The rest must parse as a whole decimal number. For "_level5x" the action is logged and
        // dropped; it does not fall back to navigation.
        if (!level) {
            Avm1::log().warn("Couldn't parse level id {} for action_get_url: {}", target.to_utf8(),
                             wstr::to_string(level.error()));
            return cont(next);
        }
        // An empty URL unloads the level. The level is looked up without being created, whereas a
        // real URL creates it when needed.
        if (url.as_wstr().len() == 0) {
            unload_movie(a, a.get_level(a.base_clip, *level));
        } else {
            load_into(a, a.get_or_create_level(*level), Request::get(url.to_utf8()));
        }
        return cont(next);
    }
    const wstr::WStr u = url.as_wstr();
    if (u.len() >= 10 && starts_with_ignore_case(u, "fscommand:")) {
        // The prefix is 10 units long, so "FSCommand:quit" hands on "quit" as the command, with
        // the target string as its argument.
        fscommand::handle(a.context, AvmString::make(a.gc(), u.slice_from(10)), target);
        return cont(next);
    }
    navigate(a, url, target, std::nullopt);
    return cont(next);
}

// The level a GetUrl2 target names: "_level" followed by a decimal number
// (saturated to 32 bits; negative is no level), or "_level" alone for level 0.
std::optional<int32_t> level_of_target(wstr::WStr t) {
    if (t.len() < 6 || t.slice(0, 6) != wstr::WStr("_level")) return std::nullopt;
    auto n = wstr::from_wstr<double>(t.slice_from(6));
    if (!n) {
        // The parse fails for "_level" alone, which means level 0, and for text such as "_levelx",
        // which is no level and is treated by the caller like any other target.
        if (t.len() == 6) return 0;
        return std::nullopt;
    }
    const int32_t level = saturating_i32(*n);
    if (level < 0) return std::nullopt;
    return level;
}

// Cases are tried in a fixed order: fscommand, loading variables into an object, loading a movie
// into a target, loading into a level without flags, and last navigation. Each case that applies
// returns, so moving one changes which of them wins when several match.
Result<Step> get_url2(Activation& a, const act::GetUrl2& g, size_t next) {
    const Value target_v = a.stack_pop();
    const Value url_v = a.stack_pop();
    auto target = VINDLE_TRY(target_v.coerce_to_string(a));
    auto url = VINDLE_TRY(url_v.coerce_to_string(a));
    if (auto cmd = fscommand::parse(a.strings(), url)) {
        fscommand::handle(a.context, *cmd, target);
        return cont(next);
    }
    // The low two bits select the request method and the top two the kind of load. For example,
    // 0x41 loads a movie into a target with GET and 0x82 loads variables with POST; method values
    // 0 and 3 leave the method unset.
    const uint8_t flags = g.flags.bits;
    const bool load_target = (flags & 0x40) != 0;
    const bool load_variables = (flags & 0x80) != 0;
    const std::optional<int32_t> level = level_of_target(target.as_wstr());
    DisplayObject clip;
    if (level) {
        // The handle is empty when the level does not exist yet. Creating it is left to the
        // branches that load into it, so loading variables into a missing level creates nothing.
        clip = a.get_level(a.base_clip, *level);
    } else if (load_target || load_variables) {
        // An object or clip value is used directly; resolving its string form could find a
        // different object. Other values are resolved as a path from the current target.
        if (Object o = target_v.as_object(a)) {
            clip = obj::as_display_object(o);
        } else {
            auto found = a.resolve_target_display_object(a.target_clip_or_root(), target_v, true);
            if (!found) return fail(found.error());
            if (*found) clip = **found;
        }
    }
    const uint8_t method = flags & 3;
    std::optional<NavigationMethod> request_method;
    if (method == 1) request_method = NavigationMethod::Get;
    if (method == 2) request_method = NavigationMethod::Post;
    const bool empty_url = url.as_wstr().len() == 0;

    if (load_variables) {
        // Into a level or a clip target; without the load-target flag only into
        // the base clip's root named by an object or clip value.
        const ValueKind tk = target_v.kind();
        // Without the load flag or a level, a string target does not count even if it resolves to
        // the root. Flags 0x81 with target "_blank" thus pass this block and the next two, and end
        // as a GET navigation that carries the variables.
        const bool into_root = (tk == ValueKind::Object || tk == ValueKind::MovieClip) && clip &&
                               a.base_clip && clip == a.base_clip->avm1_root();
        if (load_target || level || into_root) {
            // This has to run before the scope object is read below, or the request would be built
            // from a scope that lacks the current locals.
            a.settle_locals();  // the locals are sent
            if (clip)
                if (Object o = script_object_of(clip))
                    spawn_form_into_object(a, o,
                                           a.object_into_request(a.scope->object(), url, request_method));
            return cont(next);
        }
    }
    if (load_target && !load_variables) {
        // Tested before a level is created, so that an unload does not bring a new level into
        // being.
        if (empty_url) {
            unload_movie(a, clip);
            return cont(next);
        }
        if (level && !clip) clip = a.get_or_create_level(*level);
        a.settle_locals();  // the locals are sent
        // A target that resolves to nothing loads nothing, and the action still ends here without
        // navigating.
        if (clip) load_into(a, clip, a.object_into_request(a.scope->object(), url, request_method));
        return cont(next);
    }
    if (level && !load_variables) {
        if (!clip) clip = a.get_or_create_level(*level);
        if (empty_url) {
            unload_movie(a, clip);
        } else {
            // Without the load flags a level gets a plain GET: neither the method bits nor the
            // script's variables are used.
            load_into(a, clip, Request::get(url.to_utf8()));
        }
        return cont(next);
    }
    // Stays empty when no method is set; the scope's values are gathered only when they will be
    // sent.
    std::optional<std::pair<NavigationMethod, FormVariables>> vars;
    if (request_method) {
        a.settle_locals();  // the locals are sent
        vars.emplace(*request_method, a.object_into_form_values(a.scope->object()));
    }
    navigate(a, url, target, std::move(vars));
    return cont(next);
}

// The depth is on top of the stack, then the new name, then the source. A source that cannot be
// found leaves everything as it was, without a log line.
Result<Step> clone_sprite_action(Activation& a, size_t next) {
    auto depth = VINDLE_TRY(a.stack_pop().coerce_to_i32(a));
    auto name = VINDLE_TRY(a.stack_pop().coerce_to_string(a));
    Value source = a.stack_pop();
    auto found = a.resolve_target_display_object(a.target_clip_or_root(), source, true);
    if (!found) return fail(found.error());
    if (*found && **found) movie_clip::clone_sprite(a, **found, name, depth, std::nullopt);
    return cont(next);
}

Result<Step> remove_sprite_action(Activation& a, size_t next) {
    Value target = a.stack_pop();
    auto found = a.resolve_target_display_object(a.target_clip_or_root(), target, true);
    if (!found) return fail(found.error());
    if (!*found || !**found) {
        Avm1::log().warn("RemoveSprite: Source is not a display object");
        return cont(next);
    }
    globals::remove_display_object(a.context, **found);
    // A target removed with it falls back to the base clip.
    if (a.target_clip && *a.target_clip && (*a.target_clip)->base().has(DisplayObjectFlags::AVM1_REMOVED)) {
        // The base clip may have gone in the same removal, for instance when it lies inside the
        // removed clip. The target is then left as an empty handle, and the lookup below supplies
        // the object to use.
        const bool base_removed = a.base_clip && a.base_clip->base().has(DisplayObjectFlags::AVM1_REMOVED);
        a.target_clip = base_removed ? DisplayObject() : a.base_clip;
        Object o = script_object_of(a.target_clip_or_root());
        // The new scope needs an object to hold names, so a bare one without a prototype stands in
        // when the clip has no script object.
        if (!o) o = obj::new_without_proto(a.gc());
        // The scope has to change together with the target; otherwise the actions that follow
        // would act on one clip while resolving names on the removed one.
        a.scope = Scope::new_target_scope(a.gc(), a.scope, o);
    }
    return cont(next);
}

Result<Step> start_drag_action(Activation& a, size_t next) {
    Value target = a.stack_pop();
    auto found = a.resolve_target_display_object(a.target_clip_or_root(), target, true);
    if (!found) return fail(found.error());
    // The remaining operands are popped even if the target was not found. The invalid target is
    // reported only at the end, so those operands do not stay behind for the next action.
    auto lock = VINDLE_TRY(a.stack_pop().coerce_to_i32(a));
    auto constrain = VINDLE_TRY(a.stack_pop().coerce_to_i32(a));
    std::optional<std::array<double, 4>> bounds;
    // Four bounds are read from the stack only for a flag of exactly 1. Otherwise `bounds` stays
    // empty and the drag is not constrained.
    if (constrain == 1) {
        std::array<double, 4> b{};      // left, top, right, bottom
        for (int i = 3; i >= 0; --i) {  // popped bottom, right, top, left
            auto n = VINDLE_TRY(a.stack_pop().coerce_to_f64(a));
            b[static_cast<size_t>(i)] = n;
        }
        bounds = b;
    }
    if (*found && **found) {
        movie_clip::start_drag_impl(a.context, **found, lock == 1, bounds);
    } else {
        Avm1::log().warn("StartDrag: Invalid target");
    }
    return cont(next);
}

uint32_t millis_since_start(Activation& a) {
    // The steady clock does not follow changes of the system time, so a clock adjustment cannot
    // make the script's timer jump.
    const auto elapsed = std::chrono::steady_clock::now() - a.context.player_start;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // The cast keeps the low 32 bits, so the count starts again from 0 after 4294967296 ms, about
    // 49.7 days.
    return static_cast<uint32_t>(ms < 0 ? 0 : ms);
}

}  // namespace

// Returns true when the opcode belongs to this group, and `out` then holds the outcome, an error
// included. On false `out` is untouched. `next` is the offset in the block's data just after this
// action; most cases continue there, while the frame waits may continue further on.
bool run_timeline_action(Activation& a, const Block& b, const Action& action, size_t next,
                         Result<Step>& out) {
    (void)b;
    auto done = [&](Result<Step> r) {
        out = std::move(r);
        return true;
    };
    UpdateContext& ctx = a.context;
    switch (action.kind()) {
        case OpCode::GotoFrame: {
            auto* mc = a.target_clip && *a.target_clip ? as_movie_clip(*a.target_clip) : nullptr;
            if (!a.target_clip || !*a.target_clip)
                Avm1::log().error("GotoFrame failed: Invalid target");
            else if (!mc)
                Avm1::log().error("GotoFrame failed: Target is not a MovieClip");
            else {
                // The action counts frames from 0 and the timeline from 1. The sum is made in 32
                // bits and clamped: 65535 would give 65536, which narrowed to 16 bits would be 0,
                // and so becomes 65535.
                const uint32_t f = uint32_t{action.get<act::GotoFrame>().frame} + 1;
                display_object::goto_frame(*mc, ctx, static_cast<uint16_t>(std::min<uint32_t>(f, 65535)),
                                           false);
            }
            return done(cont(next));
        }
        case OpCode::GotoLabel: {
            if (auto* mc = target_movie_clip(a, "GoToLabel: Invalid target",
                                             "GoToLabel: Target is not a MovieClip")) {
                AvmString label = decode_str(a, action.get<act::GotoLabel>().label.bytes());
                if (auto f = display_object::frame_label_to_number(*mc, label.as_wstr()))
                    display_object::goto_frame(*mc, ctx, *f, false);
                else
                    Avm1::log().warn("GoToLabel: Frame label '{}' not found", label.to_utf8());
            }
            return done(cont(next));
        }
        case OpCode::NextFrame:
            if (auto* mc =
                    target_movie_clip(a, "NextFrame: Invalid target", "NextFrame: Target is not a MovieClip"))
                display_object::next_frame(*mc, ctx);
            return done(cont(next));
        case OpCode::PreviousFrame:
            if (auto* mc =
                    target_movie_clip(a, "PrevFrame: Invalid target", "PrevFrame: Target is not a MovieClip"))
                display_object::prev_frame(*mc, ctx);
            return done(cont(next));
        case OpCode::Play:
            if (auto* mc = target_movie_clip(a, "Play: Invalid target", "Play: Target is not a MovieClip"))
                mc->set_flag(MovieClipFlags::PLAYING, true);
            return done(cont(next));
        case OpCode::Stop:
            if (auto* mc = target_movie_clip(a, "Stop: Invalid target", "Stop: Target is not a MovieClip"))
                mc->stop(ctx);
            return done(cont(next));
        case OpCode::GotoFrame2: {
            const auto& g = action.get<act::GotoFrame2>();
            // Popped before the clip is checked, so the operand leaves the stack even when there
            // is no clip to move.
            Value frame_v = a.stack_pop();
            MovieClip* mc = as_movie_clip(a.target_clip_or_root());
            if (!mc) {
                Avm1::log().warn("GotoFrame2: Target is not a MovieClip");
                return done(cont(next));
            }
            // The span points at the local `frame_v`, so it is valid only for the duration of this
            // call.
            if (auto r = movie_clip::goto_frame(a, *mc, std::span<const Value>(&frame_v, 1), g.set_playing,
                                                g.scene_offset);
                !r)
                return done(fail(r.error()));
            return done(cont(next));
        }
        case OpCode::CloneSprite: return done(clone_sprite_action(a, next));
        case OpCode::RemoveSprite: return done(remove_sprite_action(a, next));
        case OpCode::StartDrag: return done(start_drag_action(a, next));
        case OpCode::EndDrag: movie_clip::stop_drag(ctx); return done(cont(next));
        case OpCode::GetProperty: return done(get_property(a, next));
        case OpCode::SetProperty: return done(set_property(a, next));
        case OpCode::Call: return done(call_frame(a, next));
        case OpCode::WaitForFrame: {
            const auto& w = action.get<act::WaitForFrame>();
            // Frames above 16000 skip without looking at the clip. Otherwise the frame counts from
            // 0: for frame 4 of a 10-frame clip, the guarded actions run once 5 frames are loaded.
            // Without a movie clip as target nothing is skipped.
            bool skip = w.frame > 16000;
            if (!skip && a.target_clip && *a.target_clip)
                if (auto* mc = as_movie_clip(*a.target_clip))
                    skip = !(mc->frames_loaded() > std::min<uint32_t>(w.frame, mc->total_frames()));
            if (skip) {
                swf::Reader reader(b.data.subspan(next), a.swf_version);
                skip_actions(reader, w.num_actions_to_skip);
                // The reader began at `next`, but the result must be an offset from the start of
                // the block. With 100 bytes of data and 40 left after skipping, execution
                // continues at 60.
                return done(cont(b.data.size() - reader.remaining()));
            }
            return done(cont(next));
        }
        case OpCode::WaitForFrame2: {
            const auto& w = action.get<act::WaitForFrame2>();
            auto frame = wait_frame(a, a.stack_pop());
            if (!frame) return done(fail(frame.error()));
            // Here the frame counts from 1, so frame 5 needs 5 loaded frames. A negative value
            // passes this limit and wraps in the 16-bit cast: -1 becomes 65535, is cut to the
            // clip's total, and so waits for the whole clip.
            bool skip = *frame > 16001;
            if (!skip && a.target_clip && *a.target_clip)
                if (auto* mc = as_movie_clip(*a.target_clip))
                    skip = mc->frames_loaded() <
                           std::min<uint32_t>(static_cast<uint16_t>(*frame), mc->total_frames());
            if (skip) {
                swf::Reader reader(b.data.subspan(next), a.swf_version);
                skip_actions(reader, w.num_actions_to_skip);
                return done(cont(b.data.size() - reader.remaining()));
            }
            return done(cont(next));
        }
        case OpCode::GetUrl: return done(get_url(a, action.get<act::GetUrl>(), next));
        case OpCode::GetUrl2: return done(get_url2(a, action.get<act::GetUrl2>(), next));
        case OpCode::GetTime: {
            uint32_t offset = 0;
            if (ctx.get_time_calls && ctx.time_offset) {
                // The counter is raised before it is tested, so calls 20, 25, 30 and so on each
                // add one millisecond. The offset is kept in the context's storage and carries
                // over to later calls, so a script that polls the time sees it run slightly ahead
                // of the clock.
                const uint32_t n = ++*ctx.get_time_calls;
                if (n >= 20 && n % 5 == 0) ++*ctx.time_offset;
                offset = *ctx.time_offset;
            }
            a.stack_push(Value(static_cast<double>(millis_since_start(a) + offset)));
            return done(cont(next));
        }
        case OpCode::RandomNumber: {
            auto m = a.stack_pop().coerce_to_f64(a);
            if (!m) return done(fail(m.error()));
            const int32_t max = saturating_i32(*m);
            // A limit below 1 gives 0, which also keeps the modulo below from dividing by zero. A
            // limit of 5 gives 0 to 4, and 2.9 is cut to 2 and gives 0 or 1.
            if (max < 1 || !ctx.rng) {
                a.stack_push(Value(0.0));
            } else {
                a.stack_push(Value(
                    static_cast<double>(ctx.rng->generate_random_number() % static_cast<uint32_t>(max))));
            }
            return done(cont(next));
        }
        case OpCode::ToggleQuality: {
            auto stage = ctx.stage;
            if (!stage) return done(cont(next));
            using Q = render::StageQuality;
            // Kept from before the change, both to choose the new quality and to tell afterwards
            // whether the stage's quality really changed. High and Best go to Low; anything else,
            // Medium included, goes up to Best or High.
            const Q q = stage->quality();
            Q to;
            if (q == Q::High || q == Q::Best)
                to = Q::Low;
            else
                to = stage->avm1_quality_toggle_best() ? Q::Best : Q::High;
            stage->set_quality(to);
            // Caches drawn at the old quality are drawn again at the new one.
            if (stage->quality() != q) invalidate_bitmap_caches(DisplayObject(stage));
            // The renderer is given what the stage reports after the change, not `to`, so the two
            // stay in agreement.
            if (ctx.renderer != nullptr) ctx.renderer->set_quality(stage->quality());
            ctx.set_needs_render();
            return done(cont(next));
        }
        case OpCode::StopSounds:
            if (ctx.audio != nullptr) ctx.audio->stop_all_sounds();
            return done(cont(next));
        default: return false;
    }
}

}  // namespace vindle::avm1::detail

namespace vindle::avm1 {

Result<ReturnType> Activation::run_child_frame_for_action(std::string_view name, DisplayObject clip,
                                                          const common::SwfSlice& code) {
    // A frame's actions may call that frame again (the Call action), and
    // nothing of the call counts as a function call: blocks nested past the
    // native stack's floor end the run as too deep a recursion of calls does.
    if (fn::native_stack_exhausted(*this)) [[unlikely]]
        return fail(Error::function_recursion(avm1().max_recursion_depth));
    gc::Mutation& mc = gc();
    Object clip_obj = script_object_of(clip);
    // A clip without a script object, or no clip at all, still gets an object for the scope and
    // the activation to work on.
    if (!clip_obj) clip_obj = obj::new_without_proto(mc);
    // The code runs under the version of the clip's own movie, not the caller's: a version 5 clip
    // called from version 8 code gets version 5 rules and the global environment for that version.
    const uint8_t version = clip ? clip->base().swf_version() : swf_version;
    GlobalEnv& env = avm1().global_env(version);
    // The parent scope is the global one, not the caller's, so the called actions cannot see the
    // caller's local variables.
    auto new_scope = mc.alloc<Scope>(mc, ScopeKind::Target, clip_obj, env.scope.get());
    Activation child(context, id.child(std::string(name)), version, new_scope, avm1().constant_pool.get(),
                     clip, Value(clip_obj));
    // Set so that actions naming no target, such as Play or GotoFrame, act on this clip. It must
    // be done before the run starts.
    child.target_clip = clip;
    return child.run_actions(code);
}

}  // namespace vindle::avm1
