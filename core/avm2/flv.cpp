#include "core/avm2/flv.hpp"

#include <cmath>
#include <limits>

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/date_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2 {

namespace {

common::AvmString text(Activation& activation, std::span<const uint8_t> bytes) {
    return common::AvmString::new_utf8_bytes(activation.gc(), bytes);
}

Value object_of(const std::vector<flv::Variable>& properties, Activation& activation) {
    Object object = ScriptObject::new_object(activation.gc(), activation.avm2().classes().object);
    for (const flv::Variable& v : properties) {
        // A plain object's table only fails to grow when memory runs out;
        // the property is then left out rather than the stream stopped.
        (void)object.set_dynamic_property(text(activation, v.name),
                                          FlvValueAvm2Ext::to_avm2_value(v.data, activation), activation);
    }
    return Value::object(object);
}

// The whole seconds of `unix_time`, truncated toward zero and saturated.
int64_t whole_seconds(double unix_time) {
    if (std::isnan(unix_time)) return 0;
    if (unix_time >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (unix_time <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(unix_time);
}

}  // namespace

Value FlvValueAvm2Ext::to_avm2_value(const flv::Value& value, Activation& activation) {
    return std::visit(
        [&](const auto& v) -> Value {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, flv::Value::Number>) {
                return Value::number(v.value);
            } else if constexpr (std::is_same_v<T, flv::Value::Boolean>) {
                return Value::boolean(v.value);
            } else if constexpr (std::is_same_v<T, flv::Value::String> ||
                                 std::is_same_v<T, flv::Value::LongString>) {
                return Value::string(text(activation, v.value));
            } else if constexpr (std::is_same_v<T, flv::Value::Object> ||
                                 std::is_same_v<T, flv::Value::EcmaArray>) {
                return object_of(v.properties, activation);
            } else if constexpr (std::is_same_v<T, flv::Value::StrictArray>) {
                ArrayStorage storage;
                for (const flv::Value& element : v.values)
                    if (!storage.push(to_avm2_value(element, activation))) break;
                return Value::object(array_from_storage(activation, std::move(storage)));
            } else if constexpr (std::is_same_v<T, flv::Value::Date>) {
                // Seconds split into days and seconds of the day by floor
                // division; an instant a Date cannot hold gives an invalid date.
                const double ms = static_cast<double>(whole_seconds(v.unix_time)) * 1000.0;
                return Value::object(
                    DateObject::from_date_time(activation, activation.avm2().classes().date, ms));
            } else if constexpr (std::is_same_v<T, flv::Value::Null>) {
                return Value::null();
            } else {
                return Value::undefined();  // Undefined, MovieClip, Reference
            }
        },
        value.value);
}

}  // namespace vindle::avm2
