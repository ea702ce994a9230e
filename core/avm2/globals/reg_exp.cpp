// RegExp's natives: the pattern and flags set by the constructor, the flag
// and lastIndex accessors, exec and test, and RegExp(...) called as a function.

#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/array_storage.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/regexp_object.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2::globals::reg_exp {

using common::AvmString;

namespace {

// Sets up RegExp objects and runs their searches for scripts. `init` fills in the source and
// flags, either copied from another RegExp or converted from the arguments. `exec` and `test`
// share `search`, which reads and moves lastIndex when the global flag is set, so successive calls
// on one object continue from each other's matches. The accessors read and write the same data,
// and a receiver that is not a RegExp gives undefined throughout. Mutable access is taken for
// short stretches, after argument conversions have finished.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

RegExpObjectData* regexp_data(const Value& v) {
    return v.is_object() ? v.as_object().as<RegExpObjectData>() : nullptr;
}

Result<Value> flag(const Value& receiver, uint8_t bit) {
    RegExpObjectData* d = regexp_data(receiver);
    if (!d) return Value::undefined();
    return Value::boolean((d->regexp()->flags() & bit) != 0);
}

// The subject of exec and test: a null argument is matched as "null".
AvmString subject_of(Activation& activation, std::span<const Value> args) {
    Value s = arg(args, 0);
    // No conversion is made: a missing argument, a number or an object is matched as the text
    // "null" too.
    if (s.is_string()) return s.as_string();
    return activation.strings().common().str_null;
}

// The search of exec and test: from lastIndex with the global flag, else from 0.
Result<std::optional<Utf16Match>> search(Activation& activation, RegExpObjectData& d, AvmString subject) {
    auto r = d.regexp_mut(activation.gc());
    size_t start = 0;
    if (r->global()) {
        // Has to come before the cast, which would turn -1 into a huge start position. The search
        // reports no match, and lastIndex stays negative.
        if (r->last_index() < 0) return std::optional<Utf16Match>();
        start = static_cast<size_t>(r->last_index());
    }
    auto m = VINDLE_TRY(RegExp::find_utf16_match(activation, *r, subject, start));
    // With /a/g on "banana", the first call matches units 1 to 2 and stores 2, and the next
    // matches 3 to 4 and stores 4. Without a match this step is skipped, so lastIndex is not put
    // back to 0 here. Without the global flag it is neither read nor written.
    if (m && r->global()) r->set_last_index(static_cast<int32_t>(m->range.end));
    return m;
}

}  // namespace

Result<Value> init(Activation& activation, Value receiver, std::span<const Value> args) {
    RegExpObjectData* d = regexp_data(receiver);
    if (!d) return Value::undefined();
    Value pattern = arg(args, 0);
    Value flags_arg = arg(args, 1);
    if (RegExpObjectData* other = regexp_data(pattern)) {
        // A RegExp brings its own flags, so giving flags beside it is an error. An explicit
        // undefined counts as not given.
        if (!flags_arg.is_undefined()) return fail(make_error_no_args_runtime(activation, 1100, type_error));
        AvmString source;
        uint8_t flags;
        {
            // Source and flags are copied out in a scope of their own, so the access to `other`
            // ends before the receiver is opened for writing: both may be the same object.
            // lastIndex is not copied.
            auto o = other->regexp();
            source = o->source();
            flags = o->flags();
        }
        auto r = d->regexp_mut(activation.gc());
        r->set_source(source);
        r->set_flags(flags);
        return Value::undefined();
    }
    // A missing or undefined pattern gives the empty source, not the text "undefined".
    AvmString source = activation.strings().common().str_empty;
    if (!pattern.is_undefined()) source = VINDLE_TRY(pattern.coerce_to_string<Error>(activation));
    // The source is stored before the flags are converted. If that conversion fails, the new
    // source stays in place beside the old flags.
    d->regexp_mut(activation.gc())->set_source(source);
    uint8_t flags = 0;
    if (!flags_arg.is_undefined()) {
        AvmString text = VINDLE_TRY(flags_arg.coerce_to_string<Error>(activation));
        // Letters may come in any order and may repeat, and unknown ones are skipped without an
        // error: "gig?" gives GLOBAL and IGNORE_CASE.
        for (uint16_t u : text.as_wstr()) {
            switch (u) {
                case 'g': flags |= RegExpFlags::GLOBAL; break;
                case 'i': flags |= RegExpFlags::IGNORE_CASE; break;
                case 'm': flags |= RegExpFlags::MULTILINE; break;
                case 's': flags |= RegExpFlags::DOTALL; break;
                case 'x': flags |= RegExpFlags::EXTENDED; break;
                default: break;
            }
        }
    }
    d->regexp_mut(activation.gc())->set_flags(flags);
    return Value::undefined();
}

Result<Value> get_dotall(Activation&, Value receiver, std::span<const Value>) {
    return flag(receiver, RegExpFlags::DOTALL);
}
Result<Value> get_extended(Activation&, Value receiver, std::span<const Value>) {
    return flag(receiver, RegExpFlags::EXTENDED);
}
Result<Value> get_global(Activation&, Value receiver, std::span<const Value>) {
    return flag(receiver, RegExpFlags::GLOBAL);
}
Result<Value> get_ignore_case(Activation&, Value receiver, std::span<const Value>) {
    return flag(receiver, RegExpFlags::IGNORE_CASE);
}
Result<Value> get_multiline(Activation&, Value receiver, std::span<const Value>) {
    return flag(receiver, RegExpFlags::MULTILINE);
}

Result<Value> get_last_index(Activation&, Value receiver, std::span<const Value>) {
    RegExpObjectData* d = regexp_data(receiver);
    if (!d) return Value::undefined();
    return Value::integer(d->regexp()->last_index());
}

Result<Value> set_last_index(Activation& activation, Value receiver, std::span<const Value> args) {
    RegExpObjectData* d = regexp_data(receiver);
    if (!d) return Value::undefined();
    // Converted before the RegExp is opened for writing, because converting an object can run
    // script code that uses this same RegExp. A negative value is stored as it is and makes a
    // global search find nothing.
    int32_t i = VINDLE_TRY(arg(args, 0).coerce_to_i32<Error>(activation));
    d->regexp_mut(activation.gc())->set_last_index(i);
    return Value::undefined();
}

Result<Value> get_source(Activation&, Value receiver, std::span<const Value>) {
    RegExpObjectData* d = regexp_data(receiver);
    if (!d) return Value::undefined();
    return Value::string(d->regexp()->source());
}

// The result is an array holding the whole match, then one item per group, plus the properties
// index and input and one property per named group. No match gives null.
Result<Value> exec(Activation& activation, Value receiver, std::span<const Value> args) {
    RegExpObjectData* d = regexp_data(receiver);
    if (!d) return Value::undefined();
    AvmString s = subject_of(activation, args);
    auto m = VINDLE_TRY(search(activation, *d, s));
    if (!m) return Value::null();
    auto& strings = activation.strings();
    std::vector<Value> items;
    items.reserve(1 + m->groups.size());
    items.push_back(Value::string(strings.substring(s, m->range.start, m->range.end)));
    // A group that took no part in the match still fills its place, as undefined, so item n stays
    // group n.
    for (const auto& g : m->groups)
        items.push_back(g ? Value::string(strings.substring(s, g->start, g->end)) : Value::undefined());
    Object array = array_from_storage(activation, ArrayStorage::from_args(items));
    // `group_names` runs parallel to `groups`, and an unnamed group has an empty name. A named
    // group that took no part becomes the empty string here, although its array item is undefined.
    for (size_t g = 0; g < m->group_names.size(); ++g) {
        if (m->group_names[g].empty()) continue;
        const auto& r = m->groups[g];
        Value text = Value::string(r ? strings.substring(s, r->start, r->end) : strings.common().str_empty);
        VINDLE_TRY_VOID(array.set_dynamic_property(AvmString::new_utf8(activation.gc(), m->group_names[g]),
                                                   text, activation));
    }
    VINDLE_TRY_VOID(array.set_dynamic_property(
        strings.common().str_index, Value::number(static_cast<double>(m->range.start)), activation));
    VINDLE_TRY_VOID(array.set_dynamic_property(strings.common().str_input, Value::string(s), activation));
    return Value::object(array);
}

// Shares `search` with `exec`, so with the global flag a successful test moves lastIndex as well.
Result<Value> test(Activation& activation, Value receiver, std::span<const Value> args) {
    RegExpObjectData* d = regexp_data(receiver);
    if (!d) return Value::undefined();
    AvmString s = subject_of(activation, args);
    auto m = VINDLE_TRY(search(activation, *d, s));
    return Value::boolean(m.has_value());
}

Result<Value> call_handler(Activation& activation, Value, std::span<const Value> args) {
    // RegExp(re) returns the same object. With a second argument present a new object is
    // constructed, even when that argument is undefined.
    if (args.size() == 1 && regexp_data(args[0])) return args[0];
    ClassObject co = activation.avm2().classes().reg_exp;
    return co.construct_with_args(activation, args);
}

}  // namespace vindle::avm2::globals::reg_exp
