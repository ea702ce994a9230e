/*
 * Runs script to turn a menu object into entries of the host's menu model. Items, flags and
 * captions are fetched through general property access, and a read that fails counts as undefined,
 * so one broken property costs a default or a single item and not the whole menu. For each
 * accepted item one entry goes into the state's items and one into its callbacks, so the two lists
 * grow in step. The callback keeps the item that a later selection is sent to.
 */
#include "core/avm2/context_menu_items.hpp"

#include <string>
#include <string_view>

#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/events.hpp"
#include "core/avm2/input_events.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2::context_menu_items {

namespace {

// The search starts at the player's own class domain and climbs only to parents, so a class of the
// same name that a movie exports into its own domain is not picked up. A failed lookup, or a value
// that is no class, gives a null ClassObject.
ClassObject ui_class(Activation& activation, std::string_view name) {
    Namespace ns = Namespace::package(activation.gc(), activation.strings().intern_static("flash.ui"),
                                      ApiVersion::VM_INTERNAL);
    auto value = Domain::get_defined_value(activation, activation.avm2().playerglobals_domain,
                                           QName(ns, activation.strings().intern_static(name)));
    if (!value || !value->is_object()) return ClassObject();
    auto cls = ClassObject::from_object(value->as_object());
    return cls ? *cls : ClassObject();
}

bool instance_of(Activation& activation, Object o, std::string_view class_name) {
    ClassObject cls = ui_class(activation, class_name);
    return o && cls && o.is_of_type(*cls.inner_class_definition());
}

// A public property; an error reads as undefined and is logged.
Value read(Activation& activation, Object o, std::string_view name) {
    Multiname m = Multiname::new_qname(activation.avm2().namespaces.public_vm_internal(),
                                       common::AvmString::new_utf8(activation.gc(), name));
    Result<Value> v = get_property(activation, Value::object(o), m);
    if (v) return *v;
    logger("vindle_core::avm2")
        ->warn("Context menu: reading {} failed: {}", name, v.error().to_string(activation));
    return Value::undefined();
}

// `otherwise` covers a missing property and a failed read alike, since `read` turns both into
// undefined. Null is not undefined: it coerces to false.
bool flag(Activation& activation, Object o, std::string_view name, bool otherwise) {
    const Value v = read(activation, o, name);
    return v.is_undefined() ? otherwise : v.coerce_to_boolean();
}

void send(Activation& activation, Object to, std::string_view type, vindle::DisplayObject mouse_target,
          vindle::DisplayObject owner) {
    Object event = input_events::context_menu_event(
        activation, {.type = type, .mouse_target = mouse_target, .owner = owner});
    events::dispatch_event(activation, to, event, false);
}

}  // namespace

void add_items(Activation& activation, Object menu, vindle::DisplayObject mouse_target,
               vindle::DisplayObject owner, ContextMenuState& state, ContextMenuBuiltInItems& builtins) {
    if (!instance_of(activation, menu, "ContextMenu")) return;
    send(activation, menu, "menuSelect", mouse_target, owner);

    const Value flags_value = read(activation, menu, "builtInItems");
    if (flags_value.is_object()) {
        const Object flags = flags_value.as_object();
        // Can only switch an entry off. One that is already false stays false, and its flag is
        // then not even read.
        auto narrow = [&](std::string_view name, bool& kept) {
            kept = kept && flag(activation, flags, name, true);
        };
        narrow("forwardAndBack", builtins.forward_and_back);
        narrow("loop", builtins.loop);
        narrow("play", builtins.play);
        narrow("print", builtins.print);
        narrow("quality", builtins.quality);
        narrow("rewind", builtins.rewind);
        narrow("save", builtins.save);
        narrow("zoom", builtins.zoom);
    }

    const Value list_value = read(activation, menu, "customItems");
    if (!list_value.is_object()) return;
    const Object list = list_value.as_object();
    Result<double> length = read(activation, list, "length").coerce_to_number(activation);
    // Written as a negated comparison so that NaN, which an undefined length coerces to, is turned
    // away too.
    if (!length || !(*length > 0)) return;
    // The cap is applied before the cast, because converting a double too large for uint32_t is
    // undefined. A length of 5000 gives 4096 and 2.5 gives 2.
    const uint32_t count = *length > 4096 ? 4096 : static_cast<uint32_t>(*length);
    for (uint32_t i = 0; i < count; ++i) {
        // The length was read once, so if script shortens the list meanwhile, the missing indexes
        // read as undefined and are skipped.
        const Value item_value = read(activation, list, std::to_string(i));
        if (!item_value.is_object() || !instance_of(activation, item_value.as_object(), "ContextMenuItem"))
            continue;
        const Object item = item_value.as_object();
        if (!flag(activation, item, "visible", true)) continue;
        Result<common::AvmString> caption = read(activation, item, "caption").coerce_to_string(activation);
        // Skipping has to happen before either push, or items and callbacks would stop matching by
        // index.
        if (!caption) continue;
        state.items.push_back(ContextMenuItem{caption->to_utf8(), flag(activation, item, "enabled", true),
                                              flag(activation, item, "separatorBefore", false), false});
        ContextMenuCallback callback{ContextMenuCallback::Kind::Avm2};
        callback.item = activation.gc().stash(item.gc_object());
        // For this kind of callback `function` carries the owner display object, and it stays
        // unset when there is no owner.
        if (owner) callback.function = activation.gc().stash(gc::Gc<gc::Object>(owner.gc()));
        state.callbacks.push_back(std::move(callback));
    }
}

void select_item(Activation& activation, Object item, vindle::DisplayObject mouse_target,
                 vindle::DisplayObject owner) {
    // Anything but a ContextMenuItem is ignored without an event. The item's visible and enabled
    // properties are not read again.
    if (!instance_of(activation, item, "ContextMenuItem")) return;
    send(activation, item, "menuItemSelect", mouse_target, owner);
}

}  // namespace vindle::avm2::context_menu_items
