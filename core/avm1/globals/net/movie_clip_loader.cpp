// The AVM1 `MovieClipLoader` class (see movie_clip_loader.hpp).
#include "core/avm1/globals/net/movie_clip_loader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/expected.hpp"
#include "base/numeric.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/object.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/loader/load_manager.hpp"
#include "core/timeline/unload.hpp"

namespace vindle::avm1::movie_clip_loader {

namespace {

// Loads into, measures and unloads display objects named by a level number, a path string or a
// clip object. The prototype methods share resolve_target, which separates a value that cannot
// name a target from one whose target does not exist, and getProgress answers these two cases
// differently. loadClip gives the load manager's future to the navigator together with the loader
// object, so its true means the load was handed over, not finished. The constructor makes the
// loader the first entry of its own `_listeners`, hidden from enumeration.
Result<Value> constructor(Activation& a, Object self, std::span<const Value>) {
    if (!self) return Value();
    const Value own[] = {Value(self)};
    const Object listeners = ArrayBuilder(a).with(own);
    obj::define_value(a.gc(), self, a.str("_listeners"), Value(listeners), Attribute::DONT_ENUM);
    return Value();
}

// A target named by one argument. `supported` is false for values that name no
// kind of target (an object without a display object, undefined, booleans...).
struct Target {
    // True with a null `object` means the value is of a usable kind but nothing is there, such as
    // a level that has not been created.
    bool supported = false;
    DisplayObject object;
};

// NaN has no integer value, so it is picked out before the conversion and counts as level 0.
int32_t level_number(double n) {
    if (std::isnan(n)) return 0;
    return saturating_i32(n);
}

Result<Target> resolve_target(Activation& a, Value v, bool create_level) {
    // Paths and levels are looked up from the running clip, or from the root clip when the
    // activation has none.
    DisplayObject start = a.base_clip;
    if (!start && a.context.stage) start = a.context.stage->root_clip();
    switch (v.kind()) {
        case ValueKind::Number: {
            const int32_t level = level_number(v.as_number_raw());
            DisplayObject found = a.get_level(start, level);
            // Only loadClip asks for creation: loading into a missing level 5 makes it, while
            // getProgress and unloadClip on level 5 find nothing and leave the levels as they are.
            if (!found && create_level) found = a.get_or_create_level(level);
            return Target{true, found};
        }
        case ValueKind::String: {
            auto found = a.resolve_target_display_object(start, v, true);
            if (!found) return fail(found.error());
            // Two layers are unwrapped here: an error has already been passed on, and an empty
            // optional becomes a supported target with a null object.
            return Target{true, *found ? **found : DisplayObject()};
        }
        case ValueKind::Object:
        case ValueKind::MovieClip: {
            const Object o = v.as_object(a);
            if (!o) return Target{};
            const NativeObject& n = obj::native(o);
            // A script object counts only while its native part both stands for a display object
            // and still holds one.
            if (!n.stands_for_display_object() || !n.display) return Target{};
            return Target{true, n.display};
        }
        default: return Target{};
    }
}

Result<Value> load_clip(Activation& a, Object self, std::span<const Value> args) {
    if (args.size() < 2) return Value();
    if (args[0].kind() != ValueKind::String) return Value::boolean(false);
    auto target = VINDLE_TRY(resolve_target(a, args[1], true));
    if (!target.supported || !target.object) return Value::boolean(false);

    UpdateContext& ctx = a.context;
    SharedPlayerRef player = ctx.player.lock();
    if (!player || ctx.load_manager == nullptr || ctx.navigator == nullptr) return Value::boolean(false);
    Request request = Request::get(args[0].as_string_raw().to_utf8());
    LoaderScriptContext script{LoaderScriptContext::Avm1{a.base_clip, gc::Gc<gc::Object>(self.gc())}};
    ctx.navigator->spawn_future(ctx.load_manager->load_movie_into_clip(
        ctx.gc(), std::move(player), target.object, std::move(request), std::nullopt, std::move(script)));
    return Value::boolean(true);
}

// bytesLoaded and bytesTotal of a target as getProgress gives them.
std::pair<double, double> progress_of(DisplayObject target) {
    if (auto clip = target.as<display_object::MovieClip>()) {
        const common::SwfMovie movie = clip->movie();
        const uint32_t tag_length = static_cast<uint32_t>(clip->shared()->swf().len());
        // For a root clip the total is the length declared in the movie's header, for other clips
        // the length of their own tag data. A negative value is raised to 0 before the unsigned
        // cast, which would otherwise turn it into a huge total.
        const int32_t declared =
            clip->is_root() && movie ? movie->header().uncompressed_length : static_cast<int32_t>(tag_length);
        const uint32_t total = static_cast<uint32_t>(std::max(declared, 0));
        const MovieClipShared& shared = *clip->shared();
        if (shared.preload_finished()) return {double(total), double(total)};
        // preload_pos counts within the tag data, so whatever the total has beyond that data is
        // added as already loaded. With a total of 1000, tag data of 980 and a position of 480,
        // the result is 500; for clips that are not roots the difference is 0.
        const uint32_t loaded = static_cast<uint32_t>(shared.preload_pos) + total - tag_length;
        return {double(loaded), double(total)};
    }
    // Other display objects have no partial progress: both numbers are the compressed length of
    // their movie, or 0 without one.
    const common::SwfMovie movie = target->movie();
    const double n = movie ? static_cast<double>(movie->compressed_length()) : 0.0;
    return {n, n};
}

// An unusable argument gives undefined, but a usable one whose target is missing gives an object
// without either byte count.
Result<Value> get_progress(Activation& a, Object, std::span<const Value> args) {
    if (args.empty()) return Value();
    auto target = VINDLE_TRY(resolve_target(a, args[0], false));
    if (!target.supported) return Value();
    Object out = obj::new_without_proto(a.gc());
    if (target.object) {
        const auto [loaded, total] = progress_of(target.object);
        obj::define_value(a.gc(), out, a.str("bytesLoaded"), Value(loaded), 0);
        obj::define_value(a.gc(), out, a.str("bytesTotal"), Value(total), 0);
    }
    return Value(out);
}

Result<Value> unload_clip(Activation& a, Object, std::span<const Value> args) {
    if (args.empty()) return Value();
    auto target = VINDLE_TRY(resolve_target(a, args[0], false));
    if (!target.supported || !target.object) return Value::boolean(false);
    // Movie clips are unloaded directly; other display objects go through the context's display
    // hooks.
    if (auto clip = target.object.as<display_object::MovieClip>()) {
        display_object::avm1_unload_movie(*clip, a.context);
    } else if (a.context.display_hooks != nullptr) {
        a.context.display_hooks->avm1_unload(a.gc(), target.object);
    }
    return Value::boolean(true);
}

}  // namespace

std::span<const Declaration> proto_declarations() {
    constexpr uint16_t DD = Attribute::DONT_ENUM | Attribute::DONT_DELETE;
    static const std::vector<Declaration> table{
        Declaration::method("loadClip", load_clip, DD),
        Declaration::method("getProgress", get_progress, DD),
        Declaration::method("unloadClip", unload_clip, DD),
    };
    return table;
}

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    // Called and constructed alike: `new` keeps the fresh object.
    return mc.alloc<FunctionObject>(Executable::of_native(constructor), nullptr);
}

}  // namespace vindle::avm1::movie_clip_loader
