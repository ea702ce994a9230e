// The AVM1 Sound class: library sounds attached by export name, MP3 files
// loaded by URL, their playing instances in the AudioManager, and the volume,
// pan and mix of the Sound's transform target (its loaded sound, its owner
// clip, or the whole player).
#include "core/avm1/globals/media/sound.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "base/expected.hpp"
#include "base/log.hpp"
#include "base/numeric.hpp"
#include "base/task.hpp"
#include "core/audio/audio_manager.hpp"
#include "core/audio/sound_load.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/runtime.hpp"
#include "core/backend/navigator.hpp"
#include "core/context.hpp"
#include "core/display_object/stage.hpp"
#include "core/library.hpp"
#include "core/loader/asset_load.hpp"
#include "core/loader/error.hpp"
#include "core/player.hpp"
#include "core/script/audio_hooks.hpp"

namespace vindle::avm1::sound {

namespace {

// A_V6 holds the A_ALL bits plus one version bit; in the table the last seven members carry it and
// the first nine carry A_ALL alone.
constexpr uint16_t A_ALL = Attribute::DONT_ENUM | Attribute::DONT_DELETE | Attribute::READ_ONLY;
constexpr uint16_t A_V6 = A_ALL | Attribute::VISIBLE_FROM_6;

std::shared_ptr<spdlog::logger> log() {
    static auto l = logger("vindle_core::avm1::sound");
    return l;
}

// A missing argument reads as a default Value, so callers can index past the end without checking
// the count first.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value(); }

// Milliseconds from the backend: to the nearest whole number (halves away
// from zero), clamped to 0..4294967295.
std::optional<uint32_t> whole_ms(std::optional<double> ms) {
    // NaN has to be turned away before the cast: std::clamp passes it through, and converting NaN
    // to an integer is undefined. 1234.5 gives 1235 and -3 gives 0.
    if (!ms || std::isnan(*ms)) return std::nullopt;
    return static_cast<uint32_t>(std::clamp(std::round(*ms), 0.0, 4294967295.0));
}

// setVolume and setPan: truncation; NaN and values outside the signed 32-bit
// range give its lowest value.
int32_t percent_of(double v) {
    // The range is tested before the cast because converting an out-of-range double to int32_t is
    // undefined. 99.9 gives 99, -0.5 gives 0 and 3000000000 gives -2147483648.
    if (std::isnan(v) || v < -2147483648.0 || v >= 2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::trunc(v));
}

// The owner clip a Sound's path names, looked up from the target clip (or the
// root of the base clip); none when it names nothing or the lookup fails.
std::optional<DisplayObject> resolve_owner(Activation& a, const SoundObject& s) {
    if (!s.owner) return std::nullopt;
    auto r = a.resolve_target_display_object(a.target_clip_or_root(), Value(s.owner), true);
    // Three layers are peeled here: a failed lookup, an empty result and a null display object. An
    // error raised by the lookup is dropped, so callers see it as an owner that was not found.
    if (!r || !*r || !**r) return std::nullopt;
    return **r;
}

// Whether the owner, when this member must resolve it, resolves.
bool owner_resolves(Activation& a, const SoundObject& s) {
    // A Sound without an owner path, or one that has begun loadSound, passes without any lookup.
    // An owner that has gone away therefore does not block a loaded sound.
    if (!s.owner || s.external) return true;
    return resolve_owner(a, s).has_value();
}

// ---- the transform target ----

enum class TargetKind : uint8_t { External, Display, Global, Missing };
// The setters work out one Target and use it for both the read and the write, so both steps act on
// the same clip even though the owner is stored as a path. The display member is filled in just
// for the Display kind.
struct Target {
    TargetKind kind = TargetKind::Missing;
    DisplayObject display;
};

// The loaded sound wins over the owner, and the owner over the whole player. A named owner that
// does not resolve gives Missing and never falls through to Global; otherwise a Sound whose clip
// is gone would change the volume of the entire player.
Target transform_target(Activation& a, const SoundObject& s) {
    if (s.external) return {TargetKind::External, {}};
    if (s.owner) {
        if (auto d = resolve_owner(a, s)) return {TargetKind::Display, *d};
        return {};
    }
    return {TargetKind::Global, {}};
}

// The transform comes back as a copy, so a change takes effect only once it goes through
// write_target. Missing is the one kind that gives nullopt, which the members answer with a
// default Value.
std::optional<SoundTransform> read_target(Activation& a, const SoundObject& s, const Target& t) {
    switch (t.kind) {
        case TargetKind::External: return s.external->transform;
        case TargetKind::Display: return t.display->base().sound_transform;
        case TargetKind::Global:
            return a.context.global_sound_transform ? *a.context.global_sound_transform : SoundTransform{};
        case TargetKind::Missing: break;
    }
    return std::nullopt;
}

void resend(UpdateContext& context) {
    if (context.audio_manager != nullptr) context.audio_manager->resend_transforms(context);
}

// Stores a new transform in the target and lets the playing sounds hear it.
// `through_object_setter` is setTransform's way for clips and the player.
void write_target(Activation& a, SoundObject& s, const Target& t, const SoundTransform& v,
                  bool through_setters) {
    UpdateContext& c = a.context;
    switch (t.kind) {
        // The transform is kept in the ExternalSound even when nothing is playing, because
        // start_with hands it to the next instance. The resend is skipped when the manager answers
        // false for this handle.
        case TargetKind::External:
            s.external->transform = v;
            if (s.sound && c.audio_manager != nullptr &&
                c.audio_manager->set_transform_of_sounds_with_handle(*s.sound, v))
                resend(c);
            break;
        case TargetKind::Display:
            // setVolume and setPan come with false, setTransform with true. The direct path writes
            // the clip's field itself, so it also has to mark the transforms dirty before the
            // resend below.
            if (through_setters) {
                set_display_object_sound_transform(c, t.display, v);
            } else {
                t.display->base().sound_transform = v;
                if (c.audio_manager != nullptr) c.audio_manager->set_transforms_dirty();
            }
            resend(c);
            break;
        case TargetKind::Global:
            if (through_setters) {
                c.set_global_sound_transform(v);
            } else if (c.global_sound_transform != nullptr) {
                *c.global_sound_transform = v;
            }
            resend(c);
            break;
        // The setters return before this point when the owner is missing, since read_target then
        // has nothing to give them.
        case TargetKind::Missing: break;
    }
}

// ---- members ----

Result<Value> get_volume(Activation& a, Object self, std::span<const Value>) {
    SoundObject* s = of(self);
    if (!s) return Value();
    auto t = read_target(a, *s, transform_target(a, *s));
    if (!t) return Value();
    return Value(static_cast<double>(t->volume));
}

Result<Value> get_pan(Activation& a, Object self, std::span<const Value>) {
    SoundObject* s = of(self);
    if (!s) return Value();
    auto t = read_target(a, *s, transform_target(a, *s));
    if (!t) return Value();
    // Widening to 64 bits keeps std::abs and the subtraction from overflowing when a field holds
    // the lowest 32-bit value.
    const int64_t ll = t->left_to_left;
    const int64_t rr = t->right_to_right;
    // The pan is not stored but worked out from the two straight channels. After setPan(-30) ll is
    // 100 and rr is 70, so the result is 70 - 100 = -30; after setPan(30) ll is 70, giving 100 -
    // 70 = 30. Values beyond 100 do not come back: setPan(250) leaves ll at -150, which reads as
    // 100 - 150 = -50.
    const int64_t pan = ll == 100 ? std::abs(rr) - 100 : 100 - std::abs(ll);
    return Value(static_cast<double>(pan));
}

Result<Value> get_transform(Activation& a, Object self, std::span<const Value>) {
    SoundObject* s = of(self);
    if (!s) return Value();
    auto t = read_target(a, *s, transform_target(a, *s));
    if (!t) return Value();
    // A new object is built on every call, so script that edits it changes nothing in the sound
    // until it passes the object to setTransform.
    Object out =
        obj::new_impl(a.strings(), Value(Object(a.avm1().global_env(a.swf_version).object_proto.get())),
                      NativeObject::none());
    const std::pair<std::string_view, int32_t> fields[] = {{"ll", t->left_to_left},
                                                           {"lr", t->left_to_right},
                                                           {"rr", t->right_to_right},
                                                           {"rl", t->right_to_left}};
    for (const auto& [name, v] : fields)
        VINDLE_TRY_VOID(obj::set(a, out, a.str(name), Value(static_cast<double>(v))));
    return Value(out);
}

// The percentage argument of setVolume and setPan (0 when missing).
Result<int32_t> percent_arg(Activation& a, std::span<const Value> args) {
    // With no argument at all the result is 0, so setVolume() silences the target and setPan()
    // centres it.
    if (args.empty()) return 0;
    auto v = VINDLE_TRY(args[0].coerce_to_f64(a));
    return percent_of(v);
}

// The argument is converted before the target is looked up, so script run by the conversion has
// finished by then, and it runs even if the owner turns out to be missing. Only the volume of the
// copied transform changes; the four channel fields are written back as they were.
Result<Value> set_volume(Activation& a, Object self, std::span<const Value> args) {
    SoundObject* s = of(self);
    if (!s) return Value();
    auto volume = percent_arg(a, args);
    if (!volume) return fail(volume.error());
    const Target target = transform_target(a, *s);
    auto t = read_target(a, *s, target);
    if (!t) return Value();
    t->volume = *volume;
    write_target(a, *s, target, *t, false);
    return Value();
}

Result<Value> set_pan(Activation& a, Object self, std::span<const Value> args) {
    SoundObject* s = of(self);
    if (!s) return Value();
    auto pan = VINDLE_TRY(percent_arg(a, args));
    const Target target = transform_target(a, *s);
    auto t = read_target(a, *s, target);
    if (!t) return Value();
    // In 32-bit wrapping arithmetic: the pan is not clamped.
    const uint32_t p = static_cast<uint32_t>(pan);
    // One side stays at 100 and the other is reduced. A pan of 30 gives ll 70 and rr 100; a pan of
    // -30 gives ll 100 and rr 70, because 100u + p wraps around to 70. Unsigned arithmetic is used
    // since signed overflow would be undefined: the lowest 32-bit pan gives rr -2147483548.
    t->left_to_left = pan < 0 ? 100 : static_cast<int32_t>(100u - p);
    t->right_to_right = pan < 0 ? static_cast<int32_t>(100u + p) : 100;
    // Setting a pan clears both cross channels, so a left/right swap made earlier with
    // setTransform is lost, while the volume is kept.
    t->left_to_right = 0;
    t->right_to_left = 0;
    write_target(a, *s, target, *t, false);
    return Value();
}

Result<Value> set_transform(Activation& a, Object self, std::span<const Value> args) {
    SoundObject* s = of(self);
    if (!s) return Value();
    auto o = VINDLE_TRY(arg(args, 0).coerce_to_object_or_bare(a));
    const Target target = transform_target(a, *s);
    auto t = read_target(a, *s, target);
    if (!t) return Value();
    // The work starts from the current transform, so keys absent from the object keep their
    // values, and so does the volume, which has no key here. Nothing is stored until the loop has
    // finished: an error in any getter or conversion leaves the target untouched.
    SoundTransform v = *t;
    struct Key {
        std::string_view name;
        int32_t SoundTransform::*field;
        bool wrapping_number;  // ToNumber and wrapping, else coerce_to_i32
        bool plain_get;
    };
    // The table order is the order in which properties are read and converted. Script can observe
    // it through getters and valueOf, so reordering the rows changes behaviour. The flags keep the
    // differing read and conversion of each key.
    static constexpr Key KEYS[] = {{"ll", &SoundTransform::left_to_left, true, false},
                                   {"rl", &SoundTransform::right_to_left, true, false},
                                   {"lr", &SoundTransform::left_to_right, false, false},
                                   {"rr", &SoundTransform::right_to_right, false, true}};
    for (const Key& k : KEYS) {
        const AvmString name = a.str(k.name);
        // Inherited properties do not count; a key has to be on the object itself.
        if (!obj::has_own_property(o, a.swf_version, name)) continue;
        Value value;
        if (k.plain_get) {
            auto r = VINDLE_TRY(obj::get(a, o, name));
            value = r;
        } else {
            auto r = VINDLE_TRY(obj::get_opt(a, o, name, false));
            value = r.value_or(Value());
        }
        if (k.wrapping_number) {
            auto n = VINDLE_TRY(value.coerce_to_f64(a));
            // Large numbers wrap instead of saturating: 4294967396, which is 2^32 + 100, is stored
            // as 100.
            v.*k.field = static_cast<int32_t>(wrapping_u32(n));
        } else {
            auto n = VINDLE_TRY(value.coerce_to_i32(a));
            v.*k.field = n;
        }
    }
    write_target(a, *s, target, v, true);
    return Value();
}

// The movie whose library a name is looked up in: the owner's, or that of
// the root of the base clip.
std::optional<common::SwfMovie> library_movie(Activation& a, const SoundObject& s) {
    if (s.owner) {
        // A named owner that does not resolve ends the search; the root's library is not tried in
        // its place.
        auto d = resolve_owner(a, s);
        if (!d) return std::nullopt;
        return (*d)->movie();
    }
    DisplayObject root = a.base_clip ? a.base_clip->avm1_root() : DisplayObject();
    // When the base clip has no AVM1 root, the base clip itself supplies the movie.
    if (!root) root = a.base_clip;
    if (!root) return std::nullopt;
    return root->movie();
}

// Gives nullopt when there is no library, when the movie has none registered, or when the name is
// not exported. attachSound and the named form of stop share this lookup.
std::optional<SoundHandle> exported_sound(Activation& a, const common::SwfMovie& movie, AvmString name) {
    if (a.context.library == nullptr) return std::nullopt;
    auto lib = a.context.library->library_for_movie_mut(a.gc(), movie);
    if (!lib) return std::nullopt;
    auto c = lib->character_by_export_name(name.as_wstr());
    if (!c) return std::nullopt;
    return c->second.sound_handle();
}

Result<Value> attach_sound(Activation& a, Object self, std::span<const Value> args) {
    SoundObject* s = of(self);
    if (!s) {
        log()->warn("Sound.attachSound: this is not a Sound");
        return Value();
    }
    auto name = VINDLE_TRY(arg(args, 0).coerce_to_string(a));
    // The name has already been converted by now, so its toString runs even though a Sound that
    // has used loadSound ignores the attach.
    if (s->external) return Value();
    auto movie = library_movie(a, *s);
    if (!movie) return Value();
    auto handle = exported_sound(a, *movie, name);
    if (!handle) {
        log()->warn("Sound.attachSound: Sound '{}' not found", name.to_utf8());
        return Value();
    }
    // Besides storing the handle, set_sound makes sure the position and duration properties exist
    // on the object.
    set_sound(a, self, *handle);
    // The duration is fetched once here and kept, so get_duration answers without the backend. The
    // position goes back to 0 because the old value belonged to the previous sound. Instances that
    // are already playing are left alone.
    s->duration = a.context.audio ? whole_ms(a.context.audio->get_sound_duration(*handle)) : std::nullopt;
    s->position = 0;
    return Value();
}

// The caller must have checked that s.sound is set, because it is dereferenced below without a
// test; start does so just before the call.
Result<Value> start_with(Activation& a, Object self, SoundObject& s, double offset, double loops_in) {
    // 1. The loop count.
    uint16_t loops = 1;
    // The value is clamped before the cast so that it fits 16 bits, and zero becomes one. NaN
    // gives 1, 0.5 gives 1, -2 gives 1, 3.9 gives 3 and 70000 gives 65535.
    if (!std::isnan(loops_in)) {
        const double l = std::trunc(std::clamp(loops_in, 0.0, 65535.0));
        loops = l == 0.0 ? 1 : static_cast<uint16_t>(l);
    }
    UpdateContext& c = a.context;
    // 2. A streaming loaded sound plays once at a time.
    if (s.external && s.external->streaming && s.instance) {
        c.stop_sound(*s.instance);
    }
    // 3. The owner, when there is one.
    DisplayObject owner;
    // A loaded sound is started without an owner clip even if a path was given to the constructor.
    if (s.owner && !s.external)
        if (auto d = resolve_owner(a, s)) owner = *d;
    // 4. The sound info.
    swf::SoundInfo info;
    info.event = swf::SoundEvent::Start;
    // The offset is in seconds and is turned into samples at 44100 per second: 1.5 becomes 66150.
    // Zero, negative and NaN offsets fail the comparison and leave in_sample unset; infinity is
    // clamped to 4294967295.
    if (offset > 0)
        info.in_sample = static_cast<uint32_t>(std::clamp(std::trunc(offset * 44100.0), 0.0, 4294967295.0));
    info.num_loops = loops;
    // 5. Play.
    if (c.audio_manager == nullptr) return Value();
    // Only a loaded sound brings its own transform. For the other kinds the volume and pan live in
    // the owner clip or the player, so nothing is passed.
    std::optional<SoundTransform> own;
    if (s.external) own = s.external->transform;
    // The stored instance is replaced only when the manager reports a start; a refused start
    // leaves the previous value in place.
    if (auto started =
            c.audio_manager->start_sound(c, *s.sound, info, owner, gc::Gc<gc::Object>(self.gc()), own))
        s.instance = *started;
    return Value();
}

Result<Value> start(Activation& a, Object self, std::span<const Value> args) {
    SoundObject* s = of(self);
    if (!s) {
        log()->warn("Sound.start: Invalid sound");
        return Value();
    }
    // This comes before the arguments are converted, so a missing owner means their valueOf never
    // runs.
    if (!owner_resolves(a, *s)) return Value();
    double offset = 0;
    if (!args.empty()) {
        auto v = VINDLE_TRY(args[0].coerce_to_f64(a));
        offset = v;
    }
    double loops = 1;
    // For a streaming sound the loop argument is not even converted, and the count stays at 1.
    if (args.size() >= 2 && !(s->external && s->external->streaming)) {
        auto v = VINDLE_TRY(args[1].coerce_to_f64(a));
        loops = v;
    }
    // Script may have changed the object while converting.
    s = of(self);
    if (!s) return Value();
    // Checked after the conversions, so a sound attached by script during them is the one that
    // plays.
    if (!s->sound) {
        log()->warn("Sound.start: No sound is attached");
        return Value();
    }
    return start_with(a, self, *s, offset, loops);
}

// What stops depends on the call. A name stops that library sound, a loaded Sound stops its own
// handle, an owner stops everything on its clip, and a Sound with none of these stops the whole
// player.
Result<Value> stop(Activation& a, Object self, std::span<const Value> args) {
    SoundObject* s = of(self);
    if (!s) {
        log()->warn("Sound.stop: this is not a Sound");
        return Value();
    }
    // Cancels the automatic start of a streaming load still under way. It precedes the argument
    // handling, so a call with a name cancels it too.
    if (s->external) s->external->start_when_loaded = false;
    UpdateContext& c = a.context;
    if (!args.empty()) {
        auto name = VINDLE_TRY(args[0].coerce_to_string(a));
        if (s->external) return Value();
        auto movie = library_movie(a, *s);
        if (!movie) return Value();
        auto handle = exported_sound(a, *movie, name);
        if (!handle) {
            log()->warn("Sound.stop: Sound '{}' not found", name.to_utf8());
            return Value();
        }
        // The stop goes by handle, so it also reaches instances of the same library sound that
        // other Sound objects started.
        if (c.audio_manager != nullptr) c.audio_manager->stop_sounds_with_handle(c, *handle);
        return Value();
    }
    if (s->external) {
        if (s->sound && c.audio_manager != nullptr) c.audio_manager->stop_sounds_with_handle(c, *s->sound);
        s->instance.reset();
        return Value();
    }
    if (s->owner) {
        // An owner that does not resolve stops nothing. Going on to the code below instead would
        // silence the whole player.
        if (auto d = resolve_owner(a, *s)) {
            if (c.audio_manager != nullptr) c.audio_manager->stop_sounds_with_display_object(c, *d);
            s->instance.reset();
        }
        return Value();
    }
    if (c.audio_manager != nullptr) {
        // The manager is preferred; the backend is told directly only when there is no manager.
        c.audio_manager->stop_all_sounds(c);
    } else if (c.audio != nullptr) {
        c.audio->stop_all_sounds();
    }
    return Value();
}

Result<Value> get_duration(Activation& a, Object self, std::span<const Value>) {
    SoundObject* s = of(self);
    if (!s) {
        log()->warn("Sound.duration: this is not a Sound");
        return Value();
    }
    if (!owner_resolves(a, *s)) return Value();
    // Until a duration has been set by attachSound or by a finished load, script gets a default
    // Value and not 0.
    if (!s->duration) return Value();
    return Value(static_cast<double>(*s->duration));
}

Result<Value> get_position(Activation& a, Object self, std::span<const Value>) {
    SoundObject* s = of(self);
    if (!s) {
        log()->warn("Sound.position: this is not a Sound");
        return Value();
    }
    if (!s->sound) return Value();
    if (!owner_resolves(a, *s)) return Value();
    // The position is whatever the audio manager last reported through Hooks, or 0 straight after
    // attachSound; it is not queried from the backend here.
    return Value(static_cast<double>(s->position));
}

Result<Value> get_bytes_loaded(Activation& a, Object, std::span<const Value>) {
    a.context.encounter_stub(Stub::avm1_method("Sound", "getBytesLoaded"));
    return Value(1.0);
}

Result<Value> get_bytes_total(Activation& a, Object, std::span<const Value>) {
    a.context.encounter_stub(Stub::avm1_method("Sound", "getBytesTotal"));
    return Value(1.0);
}

// Serves setDuration and setPosition. The arguments are ignored without conversion, so no script
// runs.
Result<Value> does_nothing(Activation&, Object, std::span<const Value>) { return Value(); }

// ---- loadSound ----

using FullResult = std::expected<FullResponse, FullResponseError>;

// A refusal made here has the same type as a failed fetch, so load_sound_avm1_data can take either
// without telling them apart.
FullResult failed(std::string url, std::string why) {
    return std::unexpected(FullResponseError{std::move(url), loader::Error::fetch_error(std::move(why))});
}

// Why a local file may not be read as a sound; nothing when it may. Only a
// regular file within the size cap is handed to the navigator: opening a FIFO
// or reading a device would hold up the player.
std::optional<std::string> local_file_refusal(const url::Url& url) {
    auto path = file_url_to_path(url);
    if (!path) return "Could not turn url into file path";
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted. errno must be read at
    // once, before another call can overwrite it.
    if (::stat(path->c_str(), &st) != 0)
        return loader::io_error_text(std::error_code(errno, std::system_category()));
    if (!S_ISREG(st.st_mode)) return "Not a regular file";
    // A file of exactly the cap is still accepted. local_body checks the size again after reading,
    // since the file can grow in between.
    if (static_cast<uint64_t>(st.st_size) > MAX_LOCAL_SOUND_BYTES) return "File too large for a sound";
    return std::nullopt;
}

// The whole response of a local fetch; tells `done` when it has it, so a load
// that could not finish inside loadSound is completed from the executor.
Task<FullResult> local_body(Task<FetchResult> fetch, std::shared_ptr<OneshotSender<bool>> done) {
    FullResult r = co_await wait_for_full_response(std::move(fetch));
    // The url is copied into the argument of failed before r is overwritten, so the error keeps
    // the address of the response it replaces.
    if (r && r->body.size() > MAX_LOCAL_SOUND_BYTES) r = failed(r->url, "File too large for a sound");
    // There is no sender when the navigator has no executor. The signal goes out just before this
    // task returns, which is why the receiving side still asks the task itself whether it is done.
    if (done) done->send(true);
    co_return r;
}

// The rest of a local load that waited for its host (a question to the user):
// finished in an update once the body is there.
LoadTask finish_local_load(SharedPlayerRef player, std::shared_ptr<Task<FullResult>> body,
                           OneshotReceiver<bool> done, gc::DynamicRoot<gc::Object> sound,
                           uint32_t generation) {
    (void)co_await std::move(done);
    // The awaited value is ignored and the task is asked directly, because a result may be taken
    // only from a finished task. If it has not finished, the load ends quietly and the sound is
    // left as it was.
    if (!body->done()) co_return std::expected<void, loader::Error>();
    FullResult response = body->take_result();
    std::expected<void, loader::Error> result;
    // The player is locked only for the delivery, not during the wait. The sound is fetched from
    // its root inside the update, as a bare collector pointer could not be held across the
    // suspension.
    player->lock()->update([&](UpdateContext& context) {
        result = load_sound_avm1_data(context, sound.fetch(context.gc()), response, generation);
    });
    co_return result;
}

// Tries to finish the load before loadSound returns. A refusal, an immediate response and a fetch
// that cannot wait are all delivered here through load_sound_avm1_data; only a fetch that suspends
// while an executor exists is left for finish_local_load.
void load_local(Activation& a, Object self, const url::Url& url, uint32_t generation) {
    UpdateContext& c = a.context;
    const std::string text = url.as_str();
    gc::Gc<gc::Object> sound(self.gc());
    if (auto why = local_file_refusal(url)) {
        (void)load_sound_avm1_data(c, sound, failed(text, *why), generation);
        return;
    }
    Executor* executor = c.navigator->task_executor();
    std::shared_ptr<OneshotSender<bool>> sender;
    std::optional<OneshotReceiver<bool>> receiver;
    // Without an executor nothing could wake a waiting load, so no channel is made and the fetch
    // has to complete in the single resume below.
    if (executor != nullptr) {
        auto [tx, rx] = oneshot<bool>(*executor);
        sender = std::make_shared<OneshotSender<bool>>(std::move(tx));
        receiver.emplace(std::move(rx));
    }
    auto body =
        std::make_shared<Task<FullResult>>(local_body(c.navigator->fetch(Request::get(text)), sender));
    // The task is driven by hand: this runs it up to its first real suspension, and a fetch that
    // never suspends is already done on return.
    body->resume();
    if (body->done()) {
        FullResult response = body->take_result();
        (void)load_sound_avm1_data(c, sound, response, generation);
        return;
    }
    // The host could not answer at once: the load finishes later instead of
    // holding up the player.
    if (!receiver) {
        // The suspended fetch is destroyed first, so it cannot complete after the failure has been
        // reported.
        body.reset();
        (void)load_sound_avm1_data(c, sound, failed(text, "The file could not be read at once"), generation);
        return;
    }
    // The sound is stashed as a root so the collector keeps it alive during the wait. The
    // generation travels with it so the delivery can be matched to the load that asked for it.
    c.navigator->spawn_future(finish_local_load(c.player_handle(), std::move(body), std::move(*receiver),
                                                a.gc().stash(sound), generation));
}

Result<Value> load_sound(Activation& a, Object self, std::span<const Value> args) {
    SoundObject* s = of(self);
    if (!s) return Value();
    if (!owner_resolves(a, *s)) return Value();
    if (args.empty()) return Value();
    auto url = VINDLE_TRY(args[0].coerce_to_string(a));
    const bool streaming = arg(args, 1).as_bool(a.swf_version);
    // Converting the url may have run script that changed this object, so the state pointer is
    // fetched again before use.
    s = of(self);
    if (!s) return Value();
    UpdateContext& c = a.context;
    uint32_t generation = 0;
    if (s->external) {
        if (s->sound && c.audio_manager != nullptr) c.audio_manager->stop_sounds_with_handle(c, *s->sound);
        const bool was_loading = s->external->loading;
        // The first load of a Sound has generation 0 and the next has 1. A slow earlier load that
        // ends late still carries the old number and can be told apart from the current one.
        generation = s->external->generation + 1;
        // A load that is being replaced is reported to script as failed. An error thrown by onLoad
        // leaves this method before the new load is set up.
        if (was_loading) {
            Value no(Value::boolean(false));
            VINDLE_TRY_VOID(fn::call_method(a, self, a.str("onLoad"), std::span(&no, 1), CallReason::Call));
            s = of(self);
            if (!s) return Value();
        }
    }
    // The state is built afresh, so a volume or pan set on the earlier loaded sound does not carry
    // over. A streaming sound is marked to start by itself once loaded; any other waits for a call
    // to start.
    ExternalSound e;
    e.generation = generation;
    e.streaming = streaming;
    e.start_when_loaded = streaming;
    e.loading = true;
    s->external = e;
    if (c.navigator == nullptr) return Value();
    const std::string text = url.to_utf8();
    auto resolved = c.navigator->resolve_url(text);
    // The resolved address serves only to recognise local files and to load them. Everything else,
    // including a url that does not resolve, is requested with the text as script gave it.
    if (resolved && resolved->scheme() == "file") {
        load_local(a, self, *resolved, generation);
        return Value();
    }
    c.navigator->spawn_future(load_sound_avm1(c.player_handle(), Request::get(text),
                                              a.gc().stash(gc::Gc<gc::Object>(self.gc())), generation));
    return Value();
}

Result<Value> position_getter(Activation& a, Object self, std::span<const Value> args) {
    return get_position(a, self, args);
}
Result<Value> duration_getter(Activation& a, Object self, std::span<const Value> args) {
    return get_duration(a, self, args);
}

// The owner is kept as a path and not as a clip, so each member looks it up again and finds
// whichever clip has that path at the time. A missing, null or undefined argument leaves the path
// empty and makes the Sound control the whole player.
Result<Value> constructor(Activation& a, Object self, std::span<const Value> args) {
    if (!self) return Value();
    AvmString owner;
    if (!args.empty() && !args[0].is_nullish()) {
        auto path = VINDLE_TRY(args[0].coerce_to_string(a));
        owner = path;
        a.gc().barrier(owner.repr().get());
    }
    auto p = a.gc().alloc<SoundObject>();
    p->owner = owner;
    NativeObject n = NativeObject::of(NativeKind::Sound);
    n.state = p;
    obj::set_native(a.gc(), self, n);
    return Value(self);
}

Result<Value> call_does_nothing(Activation&, Object, std::span<const Value>) { return Value(); }

// The table is a function-local static, so the span handed out by proto_declarations stays valid
// for the rest of the program. The array size has to follow the number of entries.
const std::array<Declaration, 16>& proto_table() {
    static const std::array<Declaration, 16> t = {
        Declaration::method("getPan", get_pan, A_ALL),
        Declaration::method("getTransform", get_transform, A_ALL),
        Declaration::method("getVolume", get_volume, A_ALL),
        Declaration::method("setPan", set_pan, A_ALL),
        Declaration::method("setTransform", set_transform, A_ALL),
        Declaration::method("setVolume", set_volume, A_ALL),
        Declaration::method("stop", stop, A_ALL),
        Declaration::method("attachSound", attach_sound, A_ALL),
        Declaration::method("start", start, A_ALL),
        Declaration::method("getDuration", get_duration, A_V6),
        Declaration::method("setDuration", does_nothing, A_V6),
        Declaration::method("getPosition", get_position, A_V6),
        Declaration::method("setPosition", does_nothing, A_V6),
        Declaration::method("loadSound", load_sound, A_V6),
        Declaration::method("getBytesLoaded", get_bytes_loaded, A_V6),
        Declaration::method("getBytesTotal", get_bytes_total, A_V6),
    };
    return t;
}

// ---- the engine's side of the audio manager and of sound loads ----

Object object_of(gc::Gc<gc::Object> o) { return o ? Object(gc::static_gc_cast<ObjectData>(o)) : Object(); }

// Loads and the audio manager call in from outside any running script, yet setting properties and
// calling methods need an activation. Callers must have checked that context.avm1 is not null.
Activation loader_activation(UpdateContext& context) {
    ActivationId id;
    id.name = "[Loader]";
    return Activation::from_stub(context, std::move(id));
}

// Has no state of its own: whatever a callback changes is kept in the SoundObject it is given or
// in the context. Objects that are not Sounds are tolerated, since of returns null for them. The
// AVM2 callbacks do nothing here.
class Hooks final : public audio_manager::AudioScriptHooks {
public:
    void avm1_set_sound_position(UpdateContext&, gc::Gc<gc::Object> sound, uint32_t position) override {
        if (SoundObject* s = of(object_of(sound))) s->position = position;
    }
    void avm1_queue_sound_complete(UpdateContext& context, gc::Gc<gc::Object> sound) override {
        if (context.action_queue == nullptr || context.stage == nullptr) return;
        DisplayObject level0 = context.stage->root_clip();
        if (!level0) return;
        ActionTypes<PlayerActionTypes>::Method call{
            sound, common::AvmString::new_utf8(context.gc(), "onSoundComplete"), {}};
        // onSoundComplete is queued on the root clip and not called on the spot, so script does
        // not run in the middle of the audio update. Without a root clip the event is dropped.
        context.action_queue->queue_action(context.gc(), level0, std::move(call), false);
    }
    void avm2_sound_complete(UpdateContext&, gc::Gc<gc::Object>) override {}

    std::optional<AudioScriptHooks::ExternalSound> avm1_external_sound(UpdateContext&,
                                                                       gc::Gc<gc::Object> sound) override {
        SoundObject* s = of(object_of(sound));
        if (!s || !s->external) return std::nullopt;
        // The generation lets a finishing load see whether it is still the current one, and the
        // flag tells it whether to start the sound; stop may have cleared that flag in the
        // meantime.
        return AudioScriptHooks::ExternalSound{s->external->generation, s->external->start_when_loaded};
    }
    void avm1_set_loading(UpdateContext&, gc::Gc<gc::Object> sound, bool loading) override {
        if (SoundObject* s = of(object_of(sound)); s && s->external) s->external->loading = loading;
    }
    void avm1_set_sound(UpdateContext& context, gc::Gc<gc::Object> sound, SoundHandle handle) override {
        if (context.avm1 == nullptr) return;
        Activation a = loader_activation(context);
        set_sound(a, object_of(sound), handle);
    }
    void avm1_set_duration(UpdateContext&, gc::Gc<gc::Object> sound,
                           std::optional<uint32_t> duration) override {
        if (SoundObject* s = of(object_of(sound))) s->duration = duration;
    }
    // Builds the id3 object from the frames in order. Returns false without a runtime or as soon
    // as a property operation fails; in the latter case the partly built object is dropped and the
    // Sound gets no id3 from it.
    bool avm1_fill_id3(UpdateContext& context, gc::Gc<gc::Object> sound,
                       const std::vector<audio::Id3Frame>& frames) override {
        if (context.avm1 == nullptr) return false;
        Activation a = loader_activation(context);
        Object self = object_of(sound);
        Object id3 = obj::new_without_proto(a.gc());
        for (const audio::Id3Frame& f : frames) {
            const AvmString id = a.str(f.id);
            const AvmString text = a.str(f.text);
            Value value(text);
            // Comment frames sharing an id are gathered in an array. The first finds no list,
            // makes an empty one, stores its text at index 0 and sets the length to 1; the second
            // finds that list, writes index 1 and sets the length to 2.
            if (f.kind == audio::Id3Frame::Kind::Comment) {
                Object list;
                if (auto current = obj::get_opt(a, id3, id, false); current && *current)
                    list = (*current)->object_or_null();
                if (!list) list = ArrayBuilder(a).empty();
                auto len = obj::get(a, list, a.strings().common().str_length);
                if (!len) return false;
                auto n = len->coerce_to_f64(a);
                if (!n) return false;
                // A length that is not a finite number counts as 0, so the text goes to the first
                // slot.
                const uint32_t index = std::isfinite(*n) ? wrapping_u32(*n) : 0;
                if (!obj::set(a, list, a.str(std::to_string(index)), value)) return false;
                if (!obj::set(a, list, a.strings().common().str_length,
                              Value(static_cast<double>(index) + 1)))
                    return false;
                value = Value(list);
            }
            // Some frame ids have a second property name as well. It receives the plain text even
            // for a comment, so with several comments it holds the last one and not the list.
            if (std::string_view extra = audio_manager::id3_extra_property(f.id); !extra.empty())
                if (!obj::set(a, id3, a.str(extra), Value(text))) return false;
            if (!obj::set(a, id3, id, value)) return false;
        }
        const AvmString name = a.str("id3");
        // An id3 property that the object already has is left alone, and the call still counts as
        // a success.
        if (!obj::has_own_property(self, a.swf_version, name)) {
            if (!obj::set(a, self, name, Value(id3))) return false;
            // The attributes include READ_ONLY, so they are applied after the value has been
            // stored.
            obj::set_attributes(self, name, A_ALL, 0);
        }
        return true;
    }
    void avm1_call_method(UpdateContext& context, gc::Gc<gc::Object> sound, std::string_view method,
                          bool argument) override {
        if (context.avm1 == nullptr) return;
        Activation a = loader_activation(context);
        Value v(Value::boolean(argument));
        (void)fn::call_method(a, object_of(sound), a.str(method), std::span(&v, 1), CallReason::Call);
    }
    // Goes through the same start as script does, without arguments, so it plays from the
    // beginning once. Text comes back only when start raised an error; a Sound with nothing
    // attached is logged there and gives nullopt here.
    std::optional<std::string> avm1_start(UpdateContext& context, gc::Gc<gc::Object> sound) override {
        if (context.avm1 == nullptr) return std::nullopt;
        Activation a = loader_activation(context);
        auto r = start(a, object_of(sound), {});
        if (!r) return to_string(r.error());
        return std::nullopt;
    }

    uint8_t avm2_sound_load_state(UpdateContext&, gc::Gc<gc::Object>) override { return 0; }
    void avm2_set_sound(UpdateContext&, gc::Gc<gc::Object>, SoundHandle) override {}
    void avm2_dispatch_open(UpdateContext&, gc::Gc<gc::Object>) override {}
    void avm2_dispatch_progress(UpdateContext&, gc::Gc<gc::Object>, uint64_t, uint64_t) override {}
    void avm2_read_and_call_id3_event(UpdateContext&, gc::Gc<gc::Object>, std::span<const uint8_t>) override {
    }
    void avm2_dispatch_complete(UpdateContext&, gc::Gc<gc::Object>) override {}
    void avm2_dispatch_io_error(UpdateContext&, gc::Gc<gc::Object>, std::string_view, int32_t) override {}
};

}  // namespace

// The kind is tested before the cast because the state pointer carries no type of its own. The
// collector owns the result, and script can replace an object's native state, so fetch it again
// after anything that may run script.
SoundObject* of(Object o) {
    if (!o) return nullptr;
    const NativeObject& n = obj::native(o);
    if (n.kind != NativeKind::Sound || !n.state) return nullptr;
    return static_cast<SoundObject*>(n.state.get());
}

void set_sound(Activation& a, Object self, SoundHandle handle) {
    SoundObject* s = of(self);
    if (!s) return;
    s->sound = handle;
    const AvmString position = a.str("position");
    const AvmString duration = a.str("duration");
    // The two properties are added to the object itself the first time it gets a sound, and later
    // calls stop here. If either is missing, both are installed again.
    if (obj::has_property(a, self, position) && obj::has_property(a, self, duration)) return;
    // The getters take their prototype from the Function that the global object holds at this
    // moment. If that is no longer an object, they are built without one.
    std::optional<Value> fn_proto;
    if (auto f = obj::get_data(a.global_object(), a.strings().common().str_Function, a.swf_version);
        f && f->kind() == ValueKind::Object)
        fn_proto = obj::get_data(f->as_object_raw(), a.strings().common().str_prototype, a.swf_version);
    auto getter = [&](NativeFunction f) {
        auto payload = a.gc().alloc<FunctionObject>(Executable::of_native(f), nullptr);
        return fn::build(a.strings(), payload, fn_proto, Object());
    };
    const uint16_t attrs = Attribute::DONT_ENUM | Attribute::DONT_DELETE;
    // The getters are passed with an empty setter. Unlike the prototype methods, these properties
    // do not carry READ_ONLY.
    obj::add_property(a.gc(), self, position, getter(position_getter), Object(), attrs);
    obj::add_property(a.gc(), self, duration, getter(duration_getter), Object(), attrs);
}

std::span<const Declaration> proto_declarations() { return proto_table(); }

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    // The first function answers a plain call of Sound and does nothing; the second runs for new
    // and attaches the native state.
    return mc.alloc<FunctionObject>(Executable::of_native(call_does_nothing), constructor);
}

// One shared instance is created on first use and lives until the program ends, so callers may
// keep the reference.
audio_manager::AudioScriptHooks& hooks() {
    static Hooks h;
    return h;
}

}  // namespace vindle::avm1::sound
