/*
 * Converts parsed FLV script data into AVM1 values by recursion. to_avm1_value handles the single
 * value and hands objects and ECMA arrays to object_of, which calls it back for each entry. New
 * objects and dates take their prototype or constructor from the globals of the activation's
 * version, so the same data can behave differently from movie to movie.
 */
#include "core/avm1/flv.hpp"

#include <vector>

#include "base/fatal.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/runtime.hpp"

namespace vindle::avm1 {

namespace {

// Both zeros compare equal to 0.0 and come back as +0; NaN compares unequal and passes through.
double flv_no_negative_zero(double d) { return d == 0.0 ? 0.0 : d; }

Value object_of(const std::vector<flv::Variable>& entries, Activation& a) {
    Object proto(a.avm1().global_env(a.swf_version).object_proto.get());
    Object o = obj::new_impl(a.strings(), Value(proto), NativeObject::none());
    // Entries are written in order, so a repeated name keeps its last value: a=1, a=2 leaves a=2.
    for (const flv::Variable& e : entries) {
        AvmString name = AvmString::new_utf8_bytes(a.gc(), e.name);
        Value v = FlvValueAvm1Ext::to_avm1_value(e.data, a);
        // A plain object without setters or watchers: the write cannot fail.
        (void)obj::set(a, o, name, v);
    }
    return Value(o);
}

}  // namespace

Value FlvValueAvm1Ext::to_avm1_value(const flv::Value& value, Activation& a) {
    // The case numbers are positions in the variant's type list. Reordering that list would make
    // std::get throw here.
    switch (value.value.index()) {
        case 0: return Value(flv_no_negative_zero(std::get<flv::Value::Number>(value.value).value));
        case 1: return Value::boolean(std::get<flv::Value::Boolean>(value.value).value);
        case 2:
            return Value(AvmString::new_utf8_bytes(a.gc(), std::get<flv::Value::String>(value.value).value));
        case 3: return object_of(std::get<flv::Value::Object>(value.value).properties, a);
        case 5: return Value::null();
        case 6: return Value();
        case 8: return object_of(std::get<flv::Value::EcmaArray>(value.value).properties, a);
        case 9: {
            std::vector<Value> values;
            for (const flv::Value& v : std::get<flv::Value::StrictArray>(value.value).values)
                values.push_back(to_avm1_value(v, a));
            return Value(ArrayBuilder(a).with(values));
        }
        case 10: {
            const double t = flv_no_negative_zero(std::get<flv::Value::Date>(value.value).unix_time);
            Object global = a.global_object();
            auto date = obj::get_data(global, a.str("Date"), a.swf_version);
            // A script may have deleted or replaced Date; without a function there, the date
            // becomes undefined.
            if (!date || date->kind() != ValueKind::Object || !fn::as_function(date->as_object_raw()))
                return Value();
            const Value args[] = {Value(t)};
            auto r = fn::construct(a, date->as_object_raw(), args);
            if (!r) fatal("Constructing a Date from a number failed");
            return *r;
        }
        case 11:
            return Value(
                AvmString::new_utf8_bytes(a.gc(), std::get<flv::Value::LongString>(value.value).value));
        default: return Value();  // MovieClip, Reference
    }
}

}  // namespace vindle::avm1
