// The URLLoader side of the AS3 loader hooks (see url_loader_hooks.hpp).
#include "core/avm2/url_loader_hooks.hpp"

#include <utility>

#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"

namespace vindle::avm2 {

namespace {

namespace slots = layout::flash::net::url_loader;

// Reads the stage domain through context.avm2, so callers must first make sure that the pointer is
// not null.
Activation url_loader_host_activation(UpdateContext& context) {
    return player_activation(context, context.avm2->stage_domain);
}

// The shared way of writing a loader's property. With no AVM2 or a null loader it does nothing. A
// failed write has no script caller to throw to, so it is logged and the load goes on.
void set_slot(UpdateContext& context, gc::Gc<gc::Object> loader, uint32_t slot, const Value& value) {
    Object o = Object::from_gc_object(loader);
    if (context.avm2 == nullptr || !o) return;
    Activation activation = url_loader_host_activation(context);
    if (auto r = o.set_slot(slot, value, activation); !r)
        logger("vindle_core::avm2")
            ->error("URLLoader slot write failed: {}", r.error().to_string(activation));
}

}  // namespace

// Falls back to "text" when there is no AVM2, no loader, or when the conversion to a string fails.
// A null property does not take that path, since its conversion succeeds and gives the string
// "null". For an object, the conversion can run script code.
std::string Avm2UrlLoaderHooks::avm2_url_loader_data_format(UpdateContext& context,
                                                            gc::Gc<gc::Object> loader) {
    Object o = Object::from_gc_object(loader);
    if (context.avm2 == nullptr || !o) return "text";
    Activation activation = url_loader_host_activation(context);
    const Value& format = o.get_slot(slots::data_format.index());
    auto text = format.coerce_to_string(activation);
    if (!text) return "text";
    return text->to_utf8();
}

// Writes the same count to both properties, so script sees the load as complete. An Integer keeps
// only the low 32 bits of the count, while a Number is exact up to 2^53.
void Avm2UrlLoaderHooks::avm2_url_loader_set_byte_counts(UpdateContext& context, gc::Gc<gc::Object> loader,
                                                         uint64_t count, bool as_int) {
    const Value v =
        as_int ? Value::integer(static_cast<int32_t>(count)) : Value::number(static_cast<double>(count));
    set_slot(context, loader, slots::bytes_loaded.index(), v);
    set_slot(context, loader, slots::bytes_total.index(), v);
}

// The ByteArray is built and filled before it is stored in data, so script never finds a partly
// filled one there. If it cannot be constructed, data keeps its former value.
void Avm2UrlLoaderHooks::avm2_url_loader_set_binary(UpdateContext& context, gc::Gc<gc::Object> loader,
                                                    std::vector<uint8_t> bytes) {
    if (context.avm2 == nullptr) return;
    Activation activation = url_loader_host_activation(context);
    auto made = activation.avm2().classes().byte_array.construct_with_args(activation, {});
    if (!made || !made->is_object()) return;
    auto* data = made->as_object().as<ByteArrayObjectData>();
    if (data == nullptr) return;
    context.report_external_bytes(bytes.size());
    data->storage_mut()->replace_bytes(common::ByteArrayBytes(bytes.begin(), bytes.end()));
    set_slot(context, loader, slots::data.index(), *made);
}

// An empty body still stores a string, so data becomes "" and not null.
void Avm2UrlLoaderHooks::avm2_url_loader_set_text(UpdateContext& context, gc::Gc<gc::Object> loader,
                                                  std::string text) {
    if (context.avm2 == nullptr) return;
    Activation activation = url_loader_host_activation(context);
    set_slot(context, loader, slots::data.index(),
             Value::string(common::AvmString::new_utf8(activation.gc(), text)));
}

// The class is looked up in the player's own domain and not in the stage's, which the activation
// uses. If it is not found or is not a class, the function returns and data is left alone.
void Avm2UrlLoaderHooks::avm2_url_loader_set_variables(UpdateContext& context, gc::Gc<gc::Object> loader,
                                                       std::string text) {
    if (context.avm2 == nullptr) return;
    Activation activation = url_loader_host_activation(context);
    Namespace ns = Namespace::package(activation.gc(), activation.strings().intern_static("flash.net"),
                                      ApiVersion::AllVersions);
    auto cls = Domain::get_defined_value(activation, activation.avm2().playerglobals_domain,
                                         QName(ns, activation.strings().intern_static("URLVariables")));
    if (!cls || !cls->is_object()) return;
    auto co = ClassObject::from_object(cls->as_object());
    if (!co) return;
    // The body goes to the constructor as its single argument, which URLVariables decodes into
    // properties: "a=1&b=2" gives a the value "1" and b the value "2".
    const Value args[] = {Value::string(common::AvmString::new_utf8(activation.gc(), text))};
    // A body the constructor refuses leaves data as it was.
    auto made = co->construct_with_args(activation, args);
    if (!made) return;
    set_slot(context, loader, slots::data.index(), *made);
}

}  // namespace vindle::avm2
