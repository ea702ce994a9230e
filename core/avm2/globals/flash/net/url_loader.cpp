// URLLoader.load: the URLRequest becomes the core request and the host runs
// the data load, which reports to the loader through the AS3 loader hooks.

#include "core/loader/url_loader.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/display/loader.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/backend/navigator.hpp"
#include "core/context.hpp"

namespace vindle::avm2::globals::flash::net::url_loader {

Result<Value> load(Activation& activation, Value receiver, std::span<const Value> args) {
    const Value request = args.empty() ? Value::null() : args[0];
    if (!request.is_object()) return fail(make_error_2007(activation, "request"));
    Request converted =
        VINDLE_TRY(display::loader::request_from_url_request(activation, request.as_object()));
    UpdateContext* context = activation.context;
    if (context == nullptr || context->navigator == nullptr || !receiver.is_object())
        return Value::undefined();
    context->navigator->spawn_future(
        loader::load_data_into_url_loader(*context, receiver.as_object().gc_object(), std::move(converted)));
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::net::url_loader
