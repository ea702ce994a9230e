// The engine's answers to a clip's questions about its AVM1 object: property
// reads ("hitArea", "focusEnabled", "trackAsMenu", ...), the tests for the
// "onPress"-like methods that put a clip in button mode, and the property list
// and deletion that unloading uses.

#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/error.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm1/runtime.hpp"
#include "core/context.hpp"
#include "core/context_menu.hpp"
#include "core/display_object/avm1_button.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/script/avm1_clip_hooks.hpp"

namespace vindle::avm1 {

namespace {

// Holds no data of its own. The property methods take the clip's script object, open a fresh
// Activation on it and run one object operation there. A clip without an object, or a context
// without a runtime, gets a neutral answer (undefined, false or an empty list) instead of an
// error.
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
        // The script error itself is dropped here: the caller learns that the read failed, not
        // why.
        if (!v) return std::unexpected(display_object::Avm1ReadError{});
        switch (v->kind()) {
            case ValueKind::Undefined: return V{V::Undefined{}};
            case ValueKind::Null: return V{V::Null{}};
            case ValueKind::Bool: return V{v->as_bool_raw()};
            case ValueKind::Number: return V{v->as_number_raw()};
            case ValueKind::String: return V{wstr::WString::from_wstr(v->as_string_raw().as_wstr())};
            case ValueKind::Object: {
                // An object that stands for a display object is handed over as that display
                // object. For the rest the caller gets a bare Object mark, with no way back to the
                // object's contents.
                if (DisplayObject d = obj::as_display_object(v->as_object_raw())) return V{d};
                return V{V::Object{}};
            }
            case ValueKind::MovieClip: {
                // A MovieClip value is a reference, so it has to be resolved to an object first.
                // One that leads to no display object reads as undefined.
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

    std::vector<wstr::WString> own_property_names(UpdateContext& context,
                                                  display_object::MovieClip& clip) override {
        std::vector<wstr::WString> out;
        Object object = object_of(clip);
        if (!object || context.avm1 == nullptr) return out;
        // The version comes from the clip itself here, whereas delete_property gets it from its
        // caller.
        Activation a = open(context, clip, object, "[Unload]", clip.base().swf_version());
        // The names go into a list of their own before the caller acts on them, so deleting
        // properties afterwards does not disturb this walk.
        for (const AvmString& k : obj::get_keys(a, object, true))
            out.push_back(wstr::WString::from_wstr(k.as_wstr()));
        return out;
    }

    bool delete_property(UpdateContext& context, display_object::MovieClip& clip, wstr::WStr name,
                         uint8_t swf_version) override {
        Object object = object_of(clip);
        if (!object || context.avm1 == nullptr) return false;
        Activation a = open(context, clip, object, "[Unload]", swf_version);
        return obj::remove(a, object, AvmString::make(a.gc(), name));
    }

    gc::Gc<gc::Object> make_avm1movie_object(UpdateContext&, display_object::MovieClip&) override {
        return {};
    }

    // Looks through the script-visible array at Mouse._listeners for an object that has the named
    // property. A failed read or a non-object on the way there answers false, so scripts that have
    // replaced Mouse or its list cause no error.
    bool mouse_listener_has(UpdateContext& context, wstr::WStr name) override {
        if (context.avm1 == nullptr) return false;
        ActivationId id;
        id.name = "[Touch Scroll]";
        Activation a = Activation::from_stub(context, std::move(id));
        auto mouse = obj::get(a, a.global_object(), a.str("Mouse"));
        if (!mouse) return false;
        Object m = mouse->object_or_null();
        if (!m) return false;
        auto listeners = obj::get(a, m, a.str("_listeners"));
        if (!listeners) return false;
        Object list = listeners->object_or_null();
        if (!list) return false;
        auto len = obj::length(a, list);
        if (!len) return false;
        const AvmString key = AvmString::make(a.gc(), name);
        for (int32_t i = 0; i < *len; ++i) {
            Object listener = obj::get_element(a, list, i).object_or_null();
            // Elements that are no objects are passed over, and the first match ends the search.
            if (listener && obj::has_property(a, listener, key)) return true;
        }
        return false;
    }

    // Fills state and builtins from the script's menu object. The early returns before the menu is
    // found leave both as they came in. Once it is found, the order is onSelect, then the built-in
    // flags, then the custom items.
    void add_context_menu_items(UpdateContext& context, DisplayObject target, ContextMenuState& state,
                                ContextMenuBuiltInItems& builtins) override {
        if (context.avm1 == nullptr || !context.stage) return;
        DisplayObject root = context.stage->root_clip();
        if (!root || root->is_avm2_object()) return;
        if (!target) target = root;
        Activation a = open_for(context, target, "[Context Menu]");
        // The menu: the target's own, a parent's, else the root's.
        Object menu;
        // Climbs from the target until a "menu" read yields an object. A failed read, or a value
        // that is no object, does not end the search, so the parent is asked next. The Stage
        // itself is never asked.
        for (DisplayObject o = target; o && o.kind() != DisplayObjectKind::Stage && !menu; o = o->parent()) {
            Object so = menu_owner_object(o);
            if (!so) continue;
            auto v = obj::get(a, so, a.str("menu"));
            if (v) menu = v->object_or_null();
        }
        if (!menu) return;
        // onSelect runs before the items are read, so changes it makes to this menu object show in
        // the result. Giving the clip a different menu has no effect on this pass, since the
        // object is already held. A failing handler is logged and the menu is still built.
        const Value args[2] = {target_value(target), Value(menu)};
        if (auto on_select = obj::get(a, menu, a.str("onSelect")); on_select)
            if (Object f = on_select->object_or_null(); f && fn::is_callable(f))
                if (auto r = fn::call(a, f, Value(), args); !r)
                    Avm1::log().warn("Context menu: onSelect failed ({})", debug_string(r.error()));
        // The built-in items the menu keeps.
        if (auto b = obj::get(a, menu, a.str("builtInItems")); b) {
            if (Object flags = b->object_or_null()) {
                // A flag can be switched off here but not on, because the old value is part of the
                // "and". With loop already false, a menu that says true leaves it false. A missing
                // or unreadable flag keeps the old value.
                auto flag = [&](std::string_view name, bool& out) {
                    auto v = obj::get(a, flags, a.str(name));
                    if (v && !v->is_undefined()) out = out && v->as_bool(a.swf_version);
                };
                flag("forward_back", builtins.forward_and_back);
                flag("loop", builtins.loop);
                flag("play", builtins.play);
                flag("print", builtins.print);
                flag("quality", builtins.quality);
                flag("rewind", builtins.rewind);
                flag("save", builtins.save);
                flag("zoom", builtins.zoom);
            }
        }
        // The custom items, shown first.
        auto list_value = obj::get(a, menu, a.str("customItems"));
        Object list = list_value ? list_value->object_or_null() : Object();
        if (!list) return;
        auto len = obj::length(a, list);
        if (!len) return;
        for (int32_t i = 0; i < *len; ++i) {
            Object item = obj::get_element(a, list, i).object_or_null();
            if (!item) continue;
            // A failed read counts as an absent property, so one bad getter does not cost the item
            // its place.
            auto read = [&](std::string_view name) {
                return obj::get(a, item, a.str(name)).value_or(Value());
            };
            const Value visible = read("visible");
            // An item with no "visible" property is shown, just as one with no "enabled" property
            // is enabled below. Only a value that is present and false in this SWF version hides
            // it.
            if (!visible.is_undefined() && !visible.as_bool(a.swf_version)) continue;
            auto caption = read("caption").coerce_to_string(a);
            // An item whose caption cannot be turned into a string is left out, and the loop goes
            // on with the next.
            if (!caption) continue;
            const Value enabled = read("enabled");
            ContextMenuItem shown{caption->to_utf8(),
                                  enabled.is_undefined() || enabled.as_bool(a.swf_version),
                                  read("separatorBefore").as_bool(a.swf_version), false};
            ContextMenuCallback callback{ContextMenuCallback::Kind::Avm1};
            // The callback stays in the menu state after this call returns, so the item and its
            // function are stashed with the collector instead of being kept as plain handles.
            callback.item = a.gc().stash(gc::Gc<gc::Object>(item.gc()));
            if (Object f = read("onSelect").object_or_null())
                callback.function = a.gc().stash(gc::Gc<gc::Object>(f.gc()));
            // One entry goes into each list for a shown item, so a custom item and its callback
            // are added in step. Skipped items have left the loop before either push.
            state.items.push_back(std::move(shown));
            state.callbacks.push_back(std::move(callback));
        }
    }

    // Runs a chosen item's onSelect with the target and the item as arguments. An item stored
    // without a function ends at the first test.
    void run_context_menu_item(UpdateContext& context, DisplayObject target, gc::Gc<gc::Object> item,
                               gc::Gc<gc::Object> function) override {
        if (context.avm1 == nullptr || !target || !function) return;
        Activation a = open_for(context, target, "[Context Menu Callback]");
        Object f(gc::static_gc_cast<ObjectData>(function));
        // add_context_menu_items stores any object found under onSelect, so whether it can be
        // called is decided here.
        if (!fn::is_callable(f)) return;
        const Value args[2] = {target_value(target),
                               item ? Value(Object(gc::static_gc_cast<ObjectData>(item))) : Value()};
        if (auto r = fn::call(a, f, Value(), args); !r)
            Avm1::log().warn("Context menu: the item's callback failed ({})", debug_string(r.error()));
    }

private:
    // The AVM1 object of a button, clip or video (what a "menu" is read from).
    static Object menu_owner_object(DisplayObject o) {
        if (auto b = o.as<display_object::Avm1Button>())
            if (gc::Gc<gc::Object> obj = b->avm1_object()) return Object(gc::static_gc_cast<ObjectData>(obj));
        return script_object_of(o);
    }
    static Value target_value(DisplayObject target) {
        Object o = menu_owner_object(target);
        return o ? Value(o) : Value();
    }
    // Differs from open in its last argument: the global object of the target's version, not the
    // clip's own object. The version is the target's too. context.avm1 is dereferenced without a
    // test, so callers check it first.
    static Activation open_for(UpdateContext& context, DisplayObject target, std::string_view name) {
        Avm1& avm1 = *context.avm1;
        const uint8_t version = target->base().swf_version();
        ActivationId id;
        id.name = std::string(name);
        GlobalEnv& env = avm1.global_env(version);
        return Activation(context, std::move(id), version, env.scope.get(), avm1.constant_pool.get(), target,
                          Value(Object(env.global.get())));
    }
    static Object object_of(display_object::MovieClip& clip) {
        gc::Gc<gc::Object> o = clip.avm1_object();
        return o ? Object(gc::static_gc_cast<ObjectData>(o)) : Object();
    }
    // The caller must have found both context.avm1 and object to be non-null. The name arrives as
    // a view and is copied into the id.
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

// One instance serves all callers. It is built on the first call and lives until the program ends.
display_object::Avm1ClipHooks& clip_property_hooks() {
    static PropertyHooks hooks;
    return hooks;
}

}  // namespace vindle::avm1
