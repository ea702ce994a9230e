#pragma once
// The script engines' side of movie loads. Loads are reported to AVM1 through the
// MovieClipLoader that started them ("broadcastMessage") and to AS3 through events
// at the Loader's LoaderInfo; both engines also keep state the loads change (the
// LoaderInfo's load state, a clip's AVM1 prototype and variables, application
// domains). The loaders reach them through `UpdateContext::loader_hooks`; a null
// pointer means no engine is linked in: loads then report to no script, and AS3
// loads keep no LoaderInfo state.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/display_object/display_object.hpp"
#include "core/loader/error.hpp"
#include "core/movie/tag_utils.hpp"
#include "core/strings/avm_string/avm_string.hpp"
#include "gc/gc.hpp"

namespace vindle {
struct UpdateContext;
namespace display_object {
class MovieClip;
}
}  // namespace vindle

namespace vindle::loader {

// An AVM1 value as the loads pass them to scripts: undefined, an object, a
// number or a string.
struct Avm1Undefined {
    friend bool operator==(const Avm1Undefined&, const Avm1Undefined&) = default;
};
using Avm1Value = std::variant<Avm1Undefined, gc::Gc<gc::Object>, double, std::string>;

// The root's AVM1 variables kept across a replacement of the root movie: each
// name with its stored value (undefined as a null object), in the order the
// engine listed them.
using Avm1Variables = std::vector<std::pair<common::AvmString, gc::Gc<gc::Object>>>;

class LoaderScriptHooks {
public:
    virtual ~LoaderScriptHooks() = default;

    // Whether these hooks speak for the AS3 engine. Hooks of an AVM1-only player
    // answer false: AS3 loads then behave as with no engine at all.
    virtual bool has_avm2() const { return true; }

    // ---- AVM1
    // broadcaster.broadcastMessage(args...), run with `active_clip` as the active
    // clip. Errors thrown by handlers stay inside the engine.
    virtual void avm1_broadcast_message(UpdateContext& context, gc::Gc<gc::Object> broadcaster,
                                        DisplayObject active_clip, std::vector<Avm1Value> args) = 0;
    // Defines MovieClip.prototype of the AVM1 globals of `swf_version` as the
    // object's __proto__ (DONT_ENUM, DONT_DELETE); nothing when it does not resolve.
    virtual void avm1_set_movie_clip_prototype(UpdateContext& context, gc::Gc<gc::Object> object,
                                               uint8_t swf_version) = 0;
    // Moves the clip to the front of the AVM1 execution list.
    virtual void avm1_move_to_front_of_exec_list(UpdateContext& context, display_object::MovieClip& clip) = 0;
    // Clears the clip's AVM1 properties after its contents were unloaded in place.
    virtual void avm1_clear_properties(UpdateContext& context, display_object::MovieClip& clip) = 0;
    // Defines a string property (no attributes) on an AVM1 object.
    virtual void avm1_define_string_property(UpdateContext& context, gc::Gc<gc::Object> object,
                                             std::string_view name, std::string_view value) = 0;
    // The variables of the root's AVM1 object (hidden names included, stored
    // values), read in an activation named "unknown" with the root as base clip.
    virtual Avm1Variables avm1_save_root_variables(UpdateContext& context, DisplayObject root) = 0;
    // Sets them on the new root's AVM1 object, in order (activation "unknown").
    virtual void avm1_restore_root_variables(UpdateContext& context, DisplayObject root,
                                             const Avm1Variables& variables) = 0;

    // ---- AS3: events at a LoaderInfo
    // A plain "open" event (not bubbling, not cancelable).
    virtual void avm2_dispatch_open(UpdateContext& context, gc::Gc<gc::Object> loader_info) = 0;
    // ProgressEvent("progress", false, false, loaded, total).
    virtual void avm2_dispatch_progress(UpdateContext& context, gc::Gc<gc::Object> loader_info,
                                        uint64_t loaded, uint64_t total) = 0;
    // HTTPStatusEvent("httpStatus", false, false, status, redirected).
    virtual void avm2_dispatch_http_status(UpdateContext& context, gc::Gc<gc::Object> loader_info,
                                           uint16_t status, bool redirected) = 0;
    // IOErrorEvent("ioError", false, false, message, 0).
    virtual void avm2_dispatch_io_error(UpdateContext& context, gc::Gc<gc::Object> loader_info,
                                        std::string_view message) = 0;
    // Fires "init" and, once every frame is loaded, "httpStatus" and "complete";
    // true when "complete" has been dispatched.
    virtual bool avm2_fire_init_and_complete_events(UpdateContext& context,
                                                    gc::Gc<gc::Object> loader_info) = 0;

    // ---- AS3: LoaderInfo state
    virtual void avm2_set_http_status(UpdateContext& context, gc::Gc<gc::Object> loader_info, uint16_t status,
                                      bool redirected) = 0;
    virtual void avm2_set_content_type(UpdateContext& context, gc::Gc<gc::Object> loader_info,
                                       ContentType type) = 0;
    virtual void avm2_set_errored(UpdateContext& context, gc::Gc<gc::Object> loader_info) = 0;
    // Load state "not yet loaded" with a movie, the content (may be null) and a flag.
    virtual void avm2_set_not_yet_loaded(UpdateContext& context, gc::Gc<gc::Object> loader_info,
                                         common::SwfMovie movie, DisplayObject content, bool flag) = 0;
    // Load state "loaded" with the movie and the content.
    virtual void avm2_set_loaded(UpdateContext& context, gc::Gc<gc::Object> loader_info,
                                 common::SwfMovie movie, DisplayObject content) = 0;
    // From now on the LoaderInfo's content and url properties answer.
    virtual void avm2_expose_content(UpdateContext& context, gc::Gc<gc::Object> loader_info) = 0;
    // The display object of the LoaderInfo's Loader; null when it has no Loader.
    virtual DisplayObject avm2_loader_display_object(UpdateContext& context,
                                                     gc::Gc<gc::Object> loader_info) = 0;

    // ---- AS3: domains and content
    // The stage domain of the AS3 VM (the root movie's domain).
    virtual gc::Gc<gc::Object> avm2_stage_domain(UpdateContext& context) = 0;
    // The domain of the ApplicationDomain in a LoaderContext's applicationDomain
    // slot; null when it holds none.
    virtual gc::Gc<gc::Object> avm2_application_domain_of(UpdateContext& context,
                                                          gc::Gc<gc::Object> loader_context) = 0;
    // A new child domain of `parent` (Domain::movie_domain).
    virtual gc::Gc<gc::Object> avm2_movie_domain(UpdateContext& context, gc::Gc<gc::Object> parent) = 0;
    // A BitmapData of those pixels (32-bit colours, alpha in the top byte, red in
    // the low byte) wrapped in an AS3 BitmapData object, and a new
    // flash.display.Bitmap around it; gives the Bitmap's display object.
    virtual DisplayObject avm2_construct_bitmap(UpdateContext& context, uint32_t width, uint32_t height,
                                                bool transparent, std::vector<uint32_t> colors) = 0;
    // Makes a clip of an AVM1 movie an AVM1 movie inside AS3.
    virtual void avm2_set_avm1movie(UpdateContext& context, display_object::MovieClip& clip) = 0;

    // ---- AS3: URLLoader loads. Without an AS3 engine these do nothing.
    // The loader's dataFormat converted to a string.
    virtual std::string avm2_url_loader_data_format(UpdateContext&, gc::Gc<gc::Object> /*loader*/) {
        return "text";
    }
    // bytesLoaded and bytesTotal: `count` as an int when `as_int`, else as a Number.
    virtual void avm2_url_loader_set_byte_counts(UpdateContext&, gc::Gc<gc::Object> /*loader*/,
                                                 uint64_t /*count*/, bool /*as_int*/) {}
    // data = a ByteArray holding exactly the bytes (position 0, default byte order
    // and object encoding), the collector charged for them.
    virtual void avm2_url_loader_set_binary(UpdateContext&, gc::Gc<gc::Object> /*loader*/,
                                            std::vector<uint8_t> /*bytes*/) {}
    // data = the text.
    virtual void avm2_url_loader_set_text(UpdateContext&, gc::Gc<gc::Object> /*loader*/,
                                          std::string /*text*/) {}
    // data = new URLVariables(text); when the construction throws, the error is
    // dropped and data is left as it was.
    virtual void avm2_url_loader_set_variables(UpdateContext&, gc::Gc<gc::Object> /*loader*/,
                                               std::string /*text*/) {}
    // A plain event of `type` (not bubbling, not cancelable).
    virtual void avm2_dispatch_plain_event(UpdateContext&, gc::Gc<gc::Object> /*target*/,
                                           std::string_view /*type*/) {}
    // IOErrorEvent("ioError", false, false, message, error_id).
    virtual void avm2_dispatch_io_error_with_id(UpdateContext&, gc::Gc<gc::Object> /*target*/,
                                                std::string_view /*message*/, int32_t /*error_id*/) {}
};

// The hooks that AS3 operations go through: null when there are none or when
// they do not speak for the AS3 engine.
inline LoaderScriptHooks* avm2_hooks(LoaderScriptHooks* hooks) {
    return hooks != nullptr && hooks->has_avm2() ? hooks : nullptr;
}

}  // namespace vindle::loader
