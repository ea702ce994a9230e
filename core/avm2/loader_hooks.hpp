/*
 * Declares the bridge through which the movie loader reaches the AS3 engine while a movie loads.
 * Objects cross it as plain collected handles, which the methods turn back into LoaderInfo, domain
 * or display objects. State and events are separate calls: a setter changes what a LoaderInfo
 * reports, a dispatch runs the listeners, and the loader decides their order. The engine itself is
 * taken from the `UpdateContext` of each call.
 */
#pragma once
// The AS3 engine's side of movie loads: the events at a Loader's LoaderInfo,
// the LoaderInfo's load state, application domains and loaded content. The
// AVM1 calls go on to the hooks that were installed before (AVM1's).

#include "core/script/loader_hooks.hpp"

namespace vindle::avm2 {

// Keeps no load state of its own; that lives in the LoaderInfo objects. `inner` is a plain pointer
// that is not freed here, so the hooks behind it must stay alive for as long as this object may
// forward to them.
class Avm2LoaderHooks : public loader::LoaderScriptHooks {
public:
    // The hooks the AVM1 calls go to; null when there are none.
    loader::LoaderScriptHooks* inner = nullptr;

    // The answer is fixed and does not look at `context.avm2`; the methods that need the engine
    // test for it themselves.
    bool has_avm2() const override { return true; }

    void avm1_broadcast_message(UpdateContext& context, gc::Gc<gc::Object> broadcaster,
                                DisplayObject active_clip, std::vector<loader::Avm1Value> args) override;
    void avm1_set_movie_clip_prototype(UpdateContext& context, gc::Gc<gc::Object> object,
                                       uint8_t swf_version) override;
    void avm1_move_to_front_of_exec_list(UpdateContext& context, display_object::MovieClip& clip) override;
    void avm1_clear_properties(UpdateContext& context, display_object::MovieClip& clip) override;
    void avm1_define_string_property(UpdateContext& context, gc::Gc<gc::Object> object, std::string_view name,
                                     std::string_view value) override;
    // Saving and restoring form a pair: the value returned here is what the restore takes back.
    loader::Avm1Variables avm1_save_root_variables(UpdateContext& context, DisplayObject root) override;
    void avm1_restore_root_variables(UpdateContext& context, DisplayObject root,
                                     const loader::Avm1Variables& variables) override;

    void avm2_dispatch_open(UpdateContext& context, gc::Gc<gc::Object> loader_info) override;
    // `loaded` and `total` are 64-bit, so sizes past the range of an AS3 int still arrive as
    // Numbers.
    void avm2_dispatch_progress(UpdateContext& context, gc::Gc<gc::Object> loader_info, uint64_t loaded,
                                uint64_t total) override;
    void avm2_dispatch_http_status(UpdateContext& context, gc::Gc<gc::Object> loader_info, uint16_t status,
                                   bool redirected) override;
    void avm2_dispatch_io_error(UpdateContext& context, gc::Gc<gc::Object> loader_info,
                                std::string_view message) override;
    // The result comes straight from LoaderInfoObject.
    bool avm2_fire_init_and_complete_events(UpdateContext& context, gc::Gc<gc::Object> loader_info) override;

    void avm2_set_http_status(UpdateContext& context, gc::Gc<gc::Object> loader_info, uint16_t status,
                              bool redirected) override;
    void avm2_set_content_type(UpdateContext& context, gc::Gc<gc::Object> loader_info,
                               ContentType type) override;
    void avm2_set_errored(UpdateContext& context, gc::Gc<gc::Object> loader_info) override;
    void avm2_set_not_yet_loaded(UpdateContext& context, gc::Gc<gc::Object> loader_info,
                                 common::SwfMovie movie, DisplayObject content, bool flag) override;
    void avm2_set_loaded(UpdateContext& context, gc::Gc<gc::Object> loader_info, common::SwfMovie movie,
                         DisplayObject content) override;
    void avm2_expose_content(UpdateContext& context, gc::Gc<gc::Object> loader_info) override;
    // An empty result means that the LoaderInfo has no Loader, or that the Loader has no display
    // object.
    DisplayObject avm2_loader_display_object(UpdateContext& context, gc::Gc<gc::Object> loader_info) override;

    gc::Gc<gc::Object> avm2_stage_domain(UpdateContext& context) override;
    // Yields null unless the object is a LoaderContext with a domain set, so the caller has to
    // choose the fallback.
    gc::Gc<gc::Object> avm2_application_domain_of(UpdateContext& context,
                                                  gc::Gc<gc::Object> loader_context) override;
    gc::Gc<gc::Object> avm2_movie_domain(UpdateContext& context, gc::Gc<gc::Object> parent) override;
    // `colors` is taken by value, one 32-bit word a pixel.
    DisplayObject avm2_construct_bitmap(UpdateContext& context, uint32_t width, uint32_t height,
                                        bool transparent, std::vector<uint32_t> colors) override;
    void avm2_set_avm1movie(UpdateContext& context, display_object::MovieClip& clip) override;

    // The two methods from here on accept targets other than a LoaderInfo.
    void avm2_dispatch_plain_event(UpdateContext& context, gc::Gc<gc::Object> target,
                                   std::string_view type) override;
    void avm2_dispatch_io_error_with_id(UpdateContext& context, gc::Gc<gc::Object> target,
                                        std::string_view message, int32_t error_id) override;
};

// The AVM1Movie object of a clip that shows an ActionScript 1/2 movie inside an
// AS3 one; null without an AS3 engine.
gc::Gc<gc::Object> make_avm1movie_object(UpdateContext& context, display_object::MovieClip& clip);

}  // namespace vindle::avm2
