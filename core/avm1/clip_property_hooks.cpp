// The engine's answers to a clip's questions about its AVM1 object: property
// reads ("hitArea", "focusEnabled", "trackAsMenu", ...), the tests for the
// "onPress"-like methods that put a clip in button mode, and the property list
// and deletion that unloading uses.

#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm1/runtime.hpp"
#include "core/display_object/avm1_clip_hooks.hpp"
#include "core/display_object/movie_clip.hpp"

namespace vindle::avm1 {

namespace {

class PropertyHooks final : public display_object::Avm1ClipHooks {
public:
    std::expected<display_object::Avm1Value, display_object::Avm1ReadError> get_property(
        UpdateContext& context, display_object::MovieClip& clip, wstr::WStr name, std::string_view activation,
        uint8_t swf_version) override {
        using V = display_object::Avm1Value;
        Object object = object_of(clip);
        if (!object || context.avm1 == nullptr) return V{V::Undefined{}};
        Activation a = open(context, clip, object, activation, swf_version);
        auto v = obj::get(a, object, AvmString::make(a.gc(), name));
        if (!v) return std::unexpected(display_object::Avm1ReadError{});
        switch (v->kind()) {
            case ValueKind::Undefined: return V{V::Undefined{}};
            case ValueKind::Null: return V{V::Null{}};
            case ValueKind::Bool: return V{v->as_bool_raw()};
            case ValueKind::Number: return V{v->as_number_raw()};
            case ValueKind::String: return V{wstr::WString::from_wstr(v->as_string_raw().as_wstr())};
            case ValueKind::Object: {
                if (DisplayObject d = obj::as_display_object(v->as_object_raw())) return V{d};
                return V{V::Object{}};
            }
            case ValueKind::MovieClip: {
                Object o = v->as_object(a);
                if (DisplayObject d = o ? obj::as_display_object(o) : DisplayObject{}) return V{d};
                return V{V::Undefined{}};
            }
        }
        return V{V::Undefined{}};
    }

    bool has_property(UpdateContext& context, display_object::MovieClip& clip, wstr::WStr name,
                      std::string_view activation, uint8_t swf_version) override {
        Object object = object_of(clip);
        if (!object || context.avm1 == nullptr) return false;
        Activation a = open(context, clip, object, activation, swf_version);
        return obj::has_property(a, object, AvmString::make(a.gc(), name));
    }

    double string_to_number(wstr::WStr text, uint8_t swf_version) override {
        return string_to_f64(text, swf_version);
    }

    std::vector<wstr::WString> own_property_names(UpdateContext& context, display_object::MovieClip& clip) override {
        std::vector<wstr::WString> out;
        Object object = object_of(clip);
        if (!object || context.avm1 == nullptr) return out;
        Activation a = open(context, clip, object, "[Unload]", clip.base().swf_version());
        for (const AvmString& k : obj::get_keys(a, object, true)) out.push_back(wstr::WString::from_wstr(k.as_wstr()));
        return out;
    }

    bool delete_property(UpdateContext& context, display_object::MovieClip& clip, wstr::WStr name,
                         uint8_t swf_version) override {
        Object object = object_of(clip);
        if (!object || context.avm1 == nullptr) return false;
        Activation a = open(context, clip, object, "[Unload]", swf_version);
        return obj::remove(a, object, AvmString::make(a.gc(), name));
    }

    gc::Gc<gc::Object> make_avm1movie_object(UpdateContext&, display_object::MovieClip&) override { return {}; }

private:
    static Object object_of(display_object::MovieClip& clip) {
        gc::Gc<gc::Object> o = clip.avm1_object();
        return o ? Object(gc::static_gc_cast<ObjectData>(o)) : Object();
    }
    static Activation open(UpdateContext& context, display_object::MovieClip& clip, Object object,
                           std::string_view name, uint8_t version) {
        Avm1& avm1 = *context.avm1;
        ActivationId id;
        id.name = std::string(name);
        return Activation(context, std::move(id), version, avm1.global_env(version).scope.get(),
                          avm1.constant_pool.get(), clip.handle(), Value(object));
    }
};

}  // namespace

display_object::Avm1ClipHooks& clip_property_hooks() {
    static PropertyHooks hooks;
    return hooks;
}

}  // namespace vindle::avm1
