// The Date class's natives: the constructor's work, Date.UTC and Date.parse,
// the getters and the private setters (which see exactly the arguments a
// script passed), the six string forms, the class called as a function and
// the class's own prototype (an invalid Date).

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <limits>
#include <string>

#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/frame_entry.hpp"
#include "core/avm2/globals/date_calendar.hpp"
#include "core/avm2/globals/date_text.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/date_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/vtable.hpp"
#include "core/backend/avm2_zone.hpp"
#include "core/backend/locale.hpp"

namespace vindle::avm2::globals::date {

namespace {

using date_calendar::Component;
using date_calendar::Components;
using date_calendar::DateTime;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The host's clock and zone, for an engine given no backend of its own;
// there before any code runs, so that no use asks whether it is made yet.
constinit SystemLocaleBackend system_locale;

// The zone is fetched anew by every operation (the host's as
// `local_time_zone_avm2` gives it, fetched in registers).
LocalTimeZone zone_of(Activation& activation) {
    if (LocaleBackend* own = activation.avm2().locale) [[unlikely]]
        return own->local_time_zone_avm2();
    const SystemLocaleBackend::Avm2Zone z = avm2_zone::now();
    return LocalTimeZone{LocalTimeZone::System{z.standard, true, z.host}};
}

DateObjectData& date_of(Value receiver) {
    DateObjectData* d = receiver.is_object() ? receiver.as_object().as<DateObjectData>() : nullptr;
    if (d == nullptr) fatal("a Date native called on a receiver that is not a Date");
    return *d;
}

Value number(std::optional<DateTime> dt) { return Value::number(dt ? date_calendar::time_value(*dt) : NaN); }

std::u16string units_of(common::AvmString s) {
    const wstr::WStr w = s.as_wstr();
    std::u16string out;
    out.reserve(w.len());
    for (size_t i = 0; i < w.len(); ++i) out.push_back(static_cast<char16_t>(w[i]));
    return out;
}

// (The host's clock called directly when the engine has no backend of its
// own.)
std::optional<DateTime> now(Activation& activation) {
    LocaleBackend* own = activation.avm2().locale;
    const UtcDateTime t =
        own != nullptr ? own->get_current_date_time() : system_locale.get_current_date_time();
    return date_calendar::from_nanoseconds(t.time_since_epoch().count());
}

// The calculator over script arguments: components set from the values a
// script passed, in order, each converted to a Number (a conversion error
// comes back and stops the rest).
class DateAdjustment {
public:
    DateAdjustment(Activation& activation, std::optional<LocalTimeZone> zone)
        : activation_(activation), zone_(std::move(zone)) {}

    Result<void> set(Component c, const Value& v) {
        components_[c] = VINDLE_TRY(v.coerce_to_number(activation_));
        return {};
    }
    Result<void> set_all(std::initializer_list<Component> fields, std::span<const Value> args) {
        size_t i = 0;
        for (Component c : fields) {
            if (i >= args.size()) break;
            VINDLE_TRY(set(c, args[i++]));
        }
        return {};
    }
    // The builder operation of the millisecond: absent keeps it.
    Result<void> millisecond(std::optional<Value> v) {
        if (v) VINDLE_TRY(set(Component::Millisecond, *v));
        return {};
    }
    Components& components() { return components_; }

    std::optional<DateTime> calculate(const DateTime& base) const {
        return date_calendar::calculate(components_, base, zone_ ? &*zone_ : nullptr);
    }
    // Stores the result in the Date and gives its time value; an invalid
    // Date stays invalid.
    Value apply(DateObjectData& date) const {
        if (!date.date_time()) return Value::number(NaN);
        auto result = calculate(*date.date_time());
        date.set_date_time(result);
        return number(result);
    }

private:
    Activation& activation_;
    std::optional<LocalTimeZone> zone_;
    Components components_;
};

constexpr std::initializer_list<Component> ALL_FIELDS = {
    Component::Year,   Component::Month,  Component::Day,        Component::Hour,
    Component::Minute, Component::Second, Component::Millisecond};

void apply_two_digit_year(Components& c) {
    if (c[Component::Year] && *c[Component::Year] < 100) *c[Component::Year] += 1900;
}

DateTime utc_year_zero() { return DateTime{date_calendar::days_from_civil(0, 1, 1), 0, 0}; }

Result<Value> set_fields(Activation& activation, Value receiver, std::span<const Value> args,
                         std::initializer_list<Component> fields, bool utc, bool full_year = false) {
    DateObjectData& d = date_of(receiver);
    std::optional<LocalTimeZone> zone;
    if (!utc) zone = zone_of(activation);
    if (full_year && !d.date_time())
        d.set_date_time(utc ? utc_year_zero() : date_calendar::local_year_zero(*zone));
    DateAdjustment adjustment(activation, zone);
    VINDLE_TRY(adjustment.set_all(fields, args));
    return adjustment.apply(d);
}

// The local form of a valid Date's date-time at `offset`, the offset in
// force at it in `zone`, kept in the Date with what it was found in.
[[gnu::always_inline]] inline const DateObjectData::LocalForm& keep_local_form(DateObjectData& d,
                                                                               const LocalTimeZone& zone,
                                                                               uint32_t rules,
                                                                               int32_t offset) {
    DateObjectData::LocalForm& f = d.local_form();
    const DateTime& utc = *d.date_time();
    f.offset = offset;
    f.local = date_calendar::shifted(utc, f.offset);
    f.civil = f.local.civil();
    // Kept for a zone whose answers may be kept (a host's of rules other
    // than 0).
    const auto* system = std::get_if<LocalTimeZone::System>(&zone.value);
    if (rules != 0 && system != nullptr) {
        f.zone_key = DateObjectData::LocalForm::zone_key_of(rules, system->standard);
        f.one_hour = system->one_hour;
    } else {
        f.zone_key = DateObjectData::LocalForm::NONE_KEPT;
        f.one_hour = false;
    }
    return f;
}

// The local form of a valid Date's date-time in `zone`, found anew and
// kept.
[[gnu::noinline]] const DateObjectData::LocalForm& find_local_form(DateObjectData& d,
                                                                   const LocalTimeZone& zone,
                                                                   uint32_t rules) {
    return keep_local_form(d, zone, rules, date_calendar::offset_at(zone, *d.date_time()));
}

// The rules of a host zone whose answers may be kept, else 0.
uint32_t rules_of(const LocalTimeZone& zone) {
    const auto* system = std::get_if<LocalTimeZone::System>(&zone.value);
    return system != nullptr ? system->host->rules_id() : 0;
}

// The local form of a valid Date's date-time in `zone`: the one kept in the
// Date when it was found in the same zone (rules, standard offset and
// one-hour flag), else found anew and kept.
inline const DateObjectData::LocalForm& local_form(DateObjectData& d, const LocalTimeZone& zone) {
    const DateObjectData::LocalForm& f = d.local_form();
    const auto* system = std::get_if<LocalTimeZone::System>(&zone.value);
    const uint32_t rules = rules_of(zone);
    if (rules != 0 && f.zone_key == DateObjectData::LocalForm::zone_key_of(rules, system->standard) &&
        f.one_hour == system->one_hour) [[likely]]
        return f;
    return find_local_form(d, zone, rules);
}

// The local form of a valid Date's date-time in the zone this operation
// fetches (`zone_of`'s): the backend's own, or the host's, which comes back
// in registers with its rules (no variant made and read back, no call to ask
// for the rules) and reads the kept form as `local_form` does.
[[gnu::noinline]] const DateObjectData::LocalForm& local_form_in_own_zone(DateObjectData& d,
                                                                          LocaleBackend& own) {
    return local_form(d, own.local_time_zone_avm2());
}
// The local form of a valid Date's date-time in the host's zone `z` (with
// the one-hour flag), found anew by asking the host for the offset and
// kept.
[[gnu::noinline]] const DateObjectData::LocalForm& find_local_form_in_host(DateObjectData& d,
                                                                           SystemLocaleBackend::Avm2Zone z) {
    const DateTime& utc = *d.date_time();
    const int32_t in_force =
        z.host->offset_at(std::chrono::sys_seconds(std::chrono::seconds(utc.seconds_since_epoch())));
    DateObjectData::LocalForm& f = d.local_form();
    f.offset = LocalTimeZone::System::read(in_force, z.standard, true);
    f.local = date_calendar::shifted(utc, f.offset);
    f.civil = f.local.civil();
    // Kept where the host's answers may be kept (rules other than 0).
    f.zone_key = z.rules != 0 ? DateObjectData::LocalForm::zone_key_of(z.rules, z.standard)
                              : DateObjectData::LocalForm::NONE_KEPT;
    f.one_hour = z.rules != 0;
    return f;
}
[[gnu::always_inline]] inline const DateObjectData::LocalForm& local_form_now(Activation& activation,
                                                                              DateObjectData& d) {
    if (LocaleBackend* own = activation.avm2().locale) [[unlikely]]
        return local_form_in_own_zone(d, *own);
    const SystemLocaleBackend::Avm2Zone z = avm2_zone::now();
    // The kept form's rules and standard offset by one compare (a fetch of
    // rules 0 matches no key), and its flag.
    const DateObjectData::LocalForm& f = d.local_form();
    if (f.zone_key == DateObjectData::LocalForm::zone_key_of(z.rules, z.standard) && f.one_hour) [[likely]]
        return f;
    return find_local_form_in_host(d, z);
}

// A date-time's fields, with its calendar date where it is known already.
struct Fields {
    const DateTime& dt;
    const date_calendar::CivilDate* civil;
    date_calendar::CivilDate date() const { return civil != nullptr ? *civil : dt.civil(); }
};

// A field of the local (or UTC) date-time (each getter its own copy, with
// its field worked out in place).
template <double (*field)(const Fields&)>
[[gnu::always_inline]] inline Value getter(Activation& activation, Value receiver, bool utc) {
    DateObjectData& d = date_of(receiver);
    const auto& dt = d.date_time();
    if (!dt) return Value::number(NaN);
    if (utc) return Value::number(field(Fields{*dt, nullptr}));
    const DateObjectData::LocalForm& f = local_form_now(activation, d);
    return Value::number(field(Fields{f.local, &f.civil}));
}

Value string_form(Activation& activation, Value receiver, std::string_view pattern, bool utc = false) {
    DateObjectData& d = date_of(receiver);
    const auto& dt = d.date_time();
    std::string text;
    if (!dt) {
        text = date_text::INVALID_DATE;
    } else if (utc) {
        text = date_text::format(*dt, 0, pattern);
    } else {
        const DateObjectData::LocalForm& f = local_form_now(activation, d);
        text = date_text::format(f.local, f.offset, pattern);
    }
    return Value::string(common::AvmString::new_utf8(activation.gc(), text));
}

double year_of(const Fields& f) { return static_cast<double>(f.date().year); }
double month_of(const Fields& f) { return f.date().month - 1.0; }
double day_of_month(const Fields& f) { return f.date().day; }
double weekday_of(const Fields& f) { return date_calendar::weekday(f.dt.day); }
double hours_of(const Fields& f) { return f.dt.second / 3600; }
double minutes_of(const Fields& f) { return f.dt.second / 60 % 60; }
double seconds_of(const Fields& f) { return f.dt.second % 60; }
double millis_of(const Fields& f) { return f.dt.nanosecond / 1'000'000; }

// Whether every value of `args` is an int or a Number, which a conversion
// to a Number gives back as it is.
bool numbers_only(std::span<const Value> args) {
    for (const Value& v : args)
        if (v.kind() != Value::Kind::Integer && v.kind() != Value::Kind::Number) return false;
    return true;
}

// A Date set from a plain local date-time (`date_calendar::plain_local`)
// in the host's zone `z` (with the one-hour flag): the instant by the
// zone's conversion from local time, which tells the offset in force there
// too. Where that is the offset the conversion took (all but the gaps and
// overlaps), the instant's local form is the date-time itself and its
// calendar date, kept (where the host's answers may be kept) with nothing
// worked out back from the instant; else the first local getter finds it.
[[gnu::always_inline]] inline void set_from_plain_local_in_host(DateObjectData& d,
                                                                const date_calendar::PlainLocal& p,
                                                                SystemLocaleBackend::Avm2Zone z) {
    const int64_t s = p.local.seconds_since_epoch();
    const LocalTimeZone::LocalOffsets o = LocalTimeZone::host_offsets_at_local(*z.host, z.standard, true, s);
    const std::optional<DateTime> utc = date_calendar::from_seconds(s - o.to_utc, p.local.nanosecond);
    d.set_date_time(utc);
    // (With the flag the offset in force is always told.)
    if (!utc || z.rules == 0 || o.in_force != o.to_utc) [[unlikely]]
        return;
    DateObjectData::LocalForm& f = d.local_form();
    f.offset = o.in_force;
    f.local = p.local;
    f.civil = p.civil;
    f.zone_key = DateObjectData::LocalForm::zone_key_of(z.rules, z.standard);
    f.one_hour = true;
}

// `init` for two or more arguments, all ints and Numbers: each taken as it
// is (as its conversion to a Number gives it), the fields not given filled
// in as `init` fills them (so that no base is read), with nothing to call
// for the conversions. Where the conversion from local time tells the offset
// in force at the instant, the Date keeps its local form at once (in a zone
// whose answers may be kept), sparing its first local getter the look-up.
//
// Ints that each lie inside their calendar range, in the host's zone, are
// taken as the local date-time they name (`set_from_plain_local_in_host`):
// no Number steps and no carries.
[[gnu::noinline]] void set_from_numbers(Activation& activation, DateObjectData& d,
                                        std::span<const Value> args) {
    LocaleBackend* own = activation.avm2().locale;
    if (own == nullptr) [[likely]] {
        // Ints only (the fields not given as `init` fills them in), read
        // without a branch for each.
        int32_t ints[7] = {0, 0, 1, 0, 0, 0, 0};
        uint32_t not_ints = 0;
        const auto take = [&](size_t i) {
            not_ints |= static_cast<uint32_t>(args[i].kind()) ^ static_cast<uint32_t>(Value::Kind::Integer);
            ints[i] = args[i].as_integer();
        };
        switch (std::min<size_t>(args.size(), 7)) {
            case 7: take(6); [[fallthrough]];
            case 6: take(5); [[fallthrough]];
            case 5: take(4); [[fallthrough]];
            case 4: take(3); [[fallthrough]];
            case 3: take(2); [[fallthrough]];
            default: take(1); take(0);
        }
        if (not_ints == 0) [[likely]] {
            if (ints[0] < 100) ints[0] += 1900;
            if (const auto plain = date_calendar::plain_local(ints)) [[likely]] {
                set_from_plain_local_in_host(d, *plain, avm2_zone::now());
                return;
            }
        }
    }
    const auto at = [&](size_t i, double absent) { return i < args.size() ? args[i].as_f64() : absent; };
    double fields[7] = {args[0].as_f64(), args[1].as_f64(), at(2, 1.0), at(3, 0.0),
                        at(4, 0.0),       at(5, 0.0),       at(6, 0.0)};
    if (fields[0] < 100) fields[0] += 1900;
    LocalTimeZone zone{LocalTimeZone::Fixed{0}};
    uint32_t rules = 0;
    if (own != nullptr) [[unlikely]] {
        zone = own->local_time_zone_avm2();
        rules = rules_of(zone);
    } else {
        const SystemLocaleBackend::Avm2Zone z = avm2_zone::now();
        zone.value = LocalTimeZone::System{z.standard, true, z.host};
        rules = z.rules;
    }
    const auto r = date_calendar::calculate_all_local(fields, zone);
    d.set_date_time(r.utc);
    if (r.offset_known && rules != 0) keep_local_form(d, zone, rules, r.offset);
}

}  // namespace

Result<Value> init(Activation& activation, Value receiver, std::span<const Value> args) {
    DateObjectData& d = date_of(receiver);
    if (args.empty() || args[0].is_undefined()) {
        d.set_date_time(now(activation));
        return Value::undefined();
    }
    if (args.size() == 1) {
        const Value& v = args[0];
        if (v.is_string()) {
            const auto t = date_text::parse_full_date(units_of(v.as_string()), zone_of(activation));
            d.set_date_time(date_calendar::from_time_value(t.value_or(NaN)));
        } else {
            d.set_date_time(date_calendar::from_time_value(VINDLE_TRY(v.coerce_to_number(activation))));
        }
        return Value::undefined();
    }
    if (numbers_only(args)) [[likely]] {
        set_from_numbers(activation, d, args);
        return Value::undefined();
    }
    const LocalTimeZone zone = zone_of(activation);
    DateAdjustment adjustment(activation, zone);
    VINDLE_TRY(adjustment.set_all(ALL_FIELDS, args));
    apply_two_digit_year(adjustment.components());
    // A field not given is the base's: local midnight on 1 January of year
    // 0. Filled in here, so that the calculation never looks up the base's
    // local form (each zone lookup is a C library call or more).
    Components& c = adjustment.components();
    if (!c[Component::Day]) c[Component::Day] = 1.0;
    for (Component k : {Component::Hour, Component::Minute, Component::Second, Component::Millisecond})
        if (!c[k]) c[k] = 0.0;
    d.set_date_time(utc_year_zero());
    adjustment.apply(d);
    return Value::undefined();
}

Result<Value> utc(Activation& activation, Value, std::span<const Value> args) {
    DateAdjustment adjustment(activation, std::nullopt);
    // The declared defaults fill the optional parameters.
    const double defaults[] = {NaN, NaN, 1, 0, 0, 0, 0};
    size_t i = 0;
    for (Component c : ALL_FIELDS) {
        if (i < args.size())
            VINDLE_TRY(adjustment.set(c, args[i]));
        else
            adjustment.components()[c] = defaults[i];
        ++i;
    }
    apply_two_digit_year(adjustment.components());
    return number(adjustment.calculate(utc_year_zero()));
}

Result<Value> parse(Activation& activation, Value, std::span<const Value> args) {
    const Value v = args.empty() ? Value::undefined() : args[0];
    const common::AvmString text = VINDLE_TRY(v.coerce_to_string(activation));
    const auto t = date_text::parse_full_date(units_of(text), zone_of(activation));
    return Value::number(t.value_or(NaN));
}

namespace {

// The frames the class's AS3 constructor runs `init` under (its own,
// apply's and then `init`'s), stood in for: each taken as a call takes it
// (the room check, its window, its count in the depth and its call stack
// entry), all given back on every exit.
class StandInFrames {
public:
    struct Frame {
        Method method;
        uint32_t window_len;
    };
    StandInFrames() = default;
    StandInFrames(const StandInFrames&) = delete;
    StandInFrames& operator=(const StandInFrames&) = delete;
    ~StandInFrames() {
        if (avm2_ == nullptr) return;
        for (uint32_t i = 0; i < count_; ++i) avm2_->call_stack.pop_pushed();
        avm2_->call_depth -= count_;
        // The windows were taken one above the other.
        if (first_window_ != nullptr) avm2_->stack.give_back(first_window_);
    }
    // False when one of them would not fit (a stack overflow), with the
    // frames before it still taken.
    bool enter(Avm2& avm2, std::span<const Frame> frames) {
        avm2_ = &avm2;
        // All at once where `fit_at_once` finds room (the native stack is
        // this function's for each), their windows one run; else one after
        // the other, so that one which does not fit fails with those before
        // it taken.
        if (fit_at_once(avm2, frames)) [[likely]] {
            uint32_t len = 0;
            for (const Frame& f : frames) len += f.window_len;
            if (Value* window = avm2.stack.take(len); window != nullptr && !frames.empty()) [[likely]] {
                first_window_ = window;
                last_window_ = window + (len - frames.back().window_len);
                if (avm2.call_stack.empty()) [[unlikely]]
                    avm2.restart_execution_clock();
                for (const Frame& f : frames) avm2.call_stack.push(f.method.data(), avm2.in_place_top);
                avm2.call_depth += static_cast<uint32_t>(frames.size());
                count_ = static_cast<uint32_t>(frames.size());
                return true;
            }
        }
        for (const Frame& f : frames) {
            if (!frame_entry::room_for_a_call(avm2)) return false;
            Value* window = avm2.stack.take(f.window_len);
            if (window == nullptr) return false;
            if (first_window_ == nullptr) first_window_ = window;
            last_window_ = window;
            ++avm2.call_depth;
            if (avm2.call_stack.empty()) [[unlikely]]
                avm2.restart_execution_clock();
            avm2.call_stack.push(f.method.data(), avm2.in_place_top);
            ++count_;
        }
        return true;
    }
    // Whether `enter` takes them all at once (its first way): the first
    // passes the room check, the last is still within the depth limit, and
    // their windows fit the value stack. Asked without taking them.
    [[gnu::always_inline]] static bool fit_at_once(Avm2& avm2, std::span<const Frame> frames) {
        size_t len = 0;
        for (const Frame& f : frames) len += f.window_len;
        return fit_at_once(avm2, frames.size(), len);
    }
    // The same for `count` frames whose windows take `len` values together.
    [[gnu::always_inline]] static bool fit_at_once(Avm2& avm2, size_t count, size_t len) {
        if (count == 0 || !frame_entry::room_for_a_call(avm2) ||
            avm2.call_depth + count > Avm2::MAX_CALL_DEPTH)
            return false;
        return len <= StackData::SIZE - avm2.stack.used();
    }
    // The innermost frame's window.
    Value* last_window() const { return last_window_; }

private:
    Avm2* avm2_ = nullptr;
    Value* first_window_ = nullptr;
    Value* last_window_ = nullptr;
    uint32_t count_ = 0;
};

// Whether `init` takes `args` as they are: none, a first one undefined, or
// numbers only (ints and Numbers, which its conversions give back as they
// are), so that it runs no script and raises no error.
bool runs_nothing(std::span<const Value> args) {
    return args.empty() || args[0].is_undefined() || numbers_only(args);
}

// What `init` does with arguments it takes as they are (`runs_nothing`),
// done in place: the clock for none or an undefined first, else (numbers
// here) a time value or the fields.
[[gnu::always_inline]] inline void init_as_they_are(Activation& activation, DateObjectData& d,
                                                    std::span<const Value> args) {
    if (args.empty() || args[0].is_undefined())
        d.set_date_time(now(activation));
    else if (args.size() == 1)
        d.set_date_time(date_calendar::from_time_value(args[0].as_f64()));
    else
        set_from_numbers(activation, d, args);
}

bool is_native_entry(const ClassBoundMethod* e, NativeMethodImpl native) {
    return e && e->scope && e->method && e->method->native == native;
}

// `native_method` past the id kept: the methods searched, the id of the one
// found kept.
[[gnu::noinline]] const ClassBoundMethod* find_native_method(const VTableData& vt, NativeMethodImpl native,
                                                             std::atomic<uint32_t>& cached_id) {
    for (size_t i = 0; i < vt.method_count(); ++i)
        if (const ClassBoundMethod* e = &vt.get_method(static_cast<uint32_t>(i));
            is_native_entry(e, native)) {
            cached_id.store(static_cast<uint32_t>(i), std::memory_order_relaxed);
            return e;
        }
    return nullptr;
}

// The method of `vt` whose native is `native`: its dispatch id is looked up
// once and checked on every use (in line). Null when it has none (or none
// bound to a scope).
[[gnu::always_inline]] inline const ClassBoundMethod* native_method(const VTableData& vt,
                                                                    NativeMethodImpl native,
                                                                    std::atomic<uint32_t>& cached_id) {
    // The entry at the id kept, read in place.
    if (const uint32_t id = cached_id.load(std::memory_order_relaxed); id < vt.method_count()) [[likely]] {
        const ClassBoundMethod* e = id >= vt.own_start ? &vt.own_methods[id - vt.own_start]
                                    : vt.base_methods && id < vt.base_methods->size()
                                        ? &(*vt.base_methods)[id]
                                        : nullptr;
        if (is_native_entry(e, native)) [[likely]]
            return e;
    }
    return find_native_method(vt, native, cached_id);
}

// `new Date(...)` and `Date()`: a new Date set by `init` from the arguments
// actually given, which is all the class's AS3 constructor does (it hands
// its `arguments` object to `init` by Function's apply). Run here, a
// construction makes no `arguments` object and no bound `init`, which no
// script can reach, and runs neither body; the frames of the constructor,
// of apply and of `init` are stood in for, so that `init` and what it calls
// (an argument's valueOf) run at the depth, and with the stack trace, they
// always had, and a construction that would overflow the stack still does.
// With arguments that `init` takes as they are (none, undefined first, or
// numbers), nothing runs under those frames: where all three would be taken
// at once, they are only checked for, and `init` runs in the caller's
// activation. The AS3 constructor runs as declared on its first
// construction (which verifies it) and while a method runner is installed
// (which sees every frame).
//
// The frames found for a class object are kept with its class
// (`ClassData::native_construction_plan`), so that the next construction of
// that class object under the same Function class checks them by two
// compares instead of looking its entries up again.
//
// `construct` takes the common case in line: the class's own allocator, the
// frames kept for this class object and arguments `init` takes as they are,
// all three frames fitting at once. Anything else is `construct_by_steps`,
// which starts over.
[[gnu::noinline]] Result<Value> construct_by_steps(Activation& activation, Value receiver,
                                                   std::span<const Value> args) {
    std::optional<ClassObject> co;
    if (receiver.is_object()) co = ClassObject::from_object(receiver.as_object());
    if (!co) fatal("Date's constructor called on a receiver that is not a class object");
    Avm2& avm2 = activation.avm2();
    gc::Gc<ClassData> cls = co->inner_class_definition();
    // The class's own allocator made in line (a Date of the class object's
    // prototype and instance vtable); any other called.
    Object made;
    if (cls->allocator == &date_allocator) [[likely]] {
        if (!(*co)->prototype()) fatal("Class object has no prototype yet");
        made = Object(activation.gc().alloc<DateObjectData>(ObjectKind::DateObject, cls, (*co)->prototype(),
                                                            (*co)->instance_vtable()));
    } else {
        made = VINDLE_TRY(cls->allocator(activation, *co));
    }
    const Method& ctor = cls->initializer;
    if (const ClassData::NativeConstructionPlan& plan = cls->native_construction_plan;
        avm2.method_runner == nullptr && plan.class_object == receiver.as_object() &&
        plan.function_class == avm2.system.function && runs_nothing(args) &&
        StandInFrames::fit_at_once(avm2, 3, plan.windows)) [[likely]] {
        DateObjectData& d = date_of(Value::object(made));
        init_as_they_are(activation, d, args);
        return Value::object(made);
    }
    static std::atomic<uint32_t> init_id{0}, apply_id{0};
    const ClassBoundMethod* init_entry = nullptr;
    const ClassBoundMethod* apply_entry = nullptr;
    if (avm2.method_runner == nullptr && ctor && ctor->verified && ctor->verified->call.ready) [[likely]] {
        const gc::Gc<VTableData> date_vt = (*co)->instance_vtable();
        const auto function_class = ClassObject::from_object(avm2.system.function);
        const gc::Gc<VTableData> function_vt =
            function_class ? (*function_class)->instance_vtable() : nullptr;
        if (date_vt && function_vt) [[likely]] {
            init_entry = native_method(*date_vt, &init, init_id);
            apply_entry = native_method(*function_vt, &globals::function::apply, apply_id);
        }
    }
    if (init_entry == nullptr || apply_entry == nullptr) [[unlikely]] {
        VINDLE_TRY(co->call_init(activation, Value::object(made), args));
        return Value::object(made);
    }
    const Method& init_method = init_entry->method;
    const Method& apply = apply_entry->method;
    const StandInFrames::Frame stood_in[] = {
        {ctor, ctor->verified->call.frame_len},
        {apply, static_cast<uint32_t>(apply->signature.size())},
        {init_method, static_cast<uint32_t>(init_method->signature.size())},
    };
    // Kept for the next constructions of this class object (see above).
    if (ClassData::NativeConstructionPlan& plan = cls->native_construction_plan;
        plan.class_object != receiver.as_object() || plan.function_class != avm2.system.function) {
        activation.gc().write_barrier(cls);
        plan.class_object = receiver.as_object();
        plan.function_class = avm2.system.function;
        plan.windows = stood_in[0].window_len + stood_in[1].window_len + stood_in[2].window_len;
    }
    // With arguments that `init` takes as they are, it runs no script and
    // raises no error, so nothing sees its frames or runs in them: where
    // they would all be taken at once, it runs in the caller's activation.
    // (No frame is entered, so the execution clock is left to the first
    // frame that is.)
    if (runs_nothing(args) && StandInFrames::fit_at_once(avm2, stood_in)) [[likely]] {
        DateObjectData& d = date_of(Value::object(made));
        init_as_they_are(activation, d, args);
        return Value::object(made);
    }
    StandInFrames frames;
    if (!frames.enter(avm2, stood_in)) return fail(make_error_1023(activation));
    // `init`'s activation as apply's call would make it: in the domain of
    // the constructor's scope.
    const ScopeChain& scope = *init_entry->scope;
    const gc::Gc<DomainData> ctor_domain = (*co)->instance_scope().domain();
    Activation act(avm2, activation.gc(), ctor_domain ? ctor_domain : activation.domain());
    act.context = activation.context;
    act.outer = scope;
    act.frame = frames.last_window();
    act.frame_len = static_cast<uint32_t>(init_method->signature.size());
    act.bound_superclass = init_entry->super_class_obj;
    act.scope_base = avm2.scope_stack.size();
    act.method = init_method;
    act.default_xml_namespace = activation.default_xml_namespace;
    VINDLE_TRY(init(act, Value::object(made), args));
    return Value::object(made);
}

[[gnu::flatten]] Result<Value> construct(Activation& activation, Value receiver,
                                         std::span<const Value> args) {
    if (receiver.is_object()) [[likely]] {
        const Object o = receiver.as_object();
        if (const std::optional<ClassObject> co = ClassObject::from_object(o)) [[likely]] {
            const gc::Gc<ClassData> cls = co->inner_class_definition();
            const Avm2& avm2 = activation.avm2();
            const ClassData::NativeConstructionPlan& plan = cls->native_construction_plan;
            if (cls->allocator == &date_allocator && (*co)->prototype() && avm2.method_runner == nullptr &&
                plan.class_object == o && plan.function_class == avm2.system.function && runs_nothing(args) &&
                StandInFrames::fit_at_once(activation.avm2(), 3, plan.windows)) [[likely]] {
                const gc::Gc<DateObjectData> made = activation.gc().alloc<DateObjectData>(
                    ObjectKind::DateObject, cls, (*co)->prototype(), (*co)->instance_vtable());
                init_as_they_are(activation, *made, args);
                return Value::object(Object(made));
            }
        }
    }
    return construct_by_steps(activation, receiver, args);
}

}  // namespace

Result<Value> call_handler(Activation& activation, Value receiver, std::span<const Value>) {
    std::optional<ClassObject> co;
    if (receiver.is_object()) co = ClassObject::from_object(receiver.as_object());
    if (!co) fatal("Date's call handler called on a receiver that is not a class object");
    return co->construct_with_args(activation, {});
}

Result<Value> init_custom_prototype(Activation& activation, Value receiver, std::span<const Value>) {
    auto co = receiver.is_object() ? ClassObject::from_object(receiver.as_object()) : std::nullopt;
    if (!co) fatal("initCustomPrototype called on a non-class");
    auto parts = script_object::instance_parts(*co);
    const ClassObject object_class = activation.avm2().classes().object;
    Object proto(activation.gc().alloc<DateObjectData>(ObjectKind::DateObject, parts.cls,
                                                       object_class->prototype(), parts.vtable));
    co->link_prototype(activation.gc(), proto);
    co->inner_class_definition()->native_constructor = construct;
    common::AvmString constructor(activation.strings().intern_static("constructor"));
    VINDLE_TRY(proto.set_dynamic_property(constructor, receiver, activation));
    proto.set_local_property_is_enumerable(activation.gc(), constructor, false);
    return Value::undefined();
}

// The time value given back is the millisecond count the date-time was made
// from (which is what it gives back), not worked out again from it.
Result<Value> _set_time(Activation&, Value receiver, std::span<const Value> args) {
    DateObjectData& d = date_of(receiver);
    const auto ms = date_calendar::truncate_component(args.empty() ? NaN : args[0].as_f64());
    const std::optional<DateTime> dt = ms ? date_calendar::from_milliseconds(*ms) : std::nullopt;
    d.set_date_time(dt);
    return Value::number(dt ? static_cast<double>(*ms) : NaN);
}

// clang-format off
Result<Value> _set_full_year(Activation& a, Value r, std::span<const Value> args) {
    return set_fields(a, r, args, {Component::Year, Component::Month, Component::Day}, false, true);
}
Result<Value> _set_month(Activation& a, Value r, std::span<const Value> args) {
    return set_fields(a, r, args, {Component::Month, Component::Day}, false);
}
Result<Value> _set_date(Activation& a, Value r, std::span<const Value> args) {
    return set_fields(a, r, args, {Component::Day}, false);
}
Result<Value> _set_hours(Activation& a, Value r, std::span<const Value> args) {
    return set_fields(a, r, args, {Component::Hour, Component::Minute, Component::Second, Component::Millisecond}, false);
}
Result<Value> _set_minutes(Activation& a, Value r, std::span<const Value> args) {
    return set_fields(a, r, args, {Component::Minute, Component::Second, Component::Millisecond}, false);
}
Result<Value> _set_seconds(Activation& a, Value r, std::span<const Value> args) {
    return set_fields(a, r, args, {Component::Second, Component::Millisecond}, false);
}
Result<Value> _set_milliseconds(Activation& a, Value r, std::span<const Value> args) {
    return set_fields(a, r, args, {Component::Millisecond}, false);
}
Result<Value> _set_utc_full_year(Activation& a, Value r, std::span<const Value> args) {
    return set_fields(a, r, args, {Component::Year, Component::Month, Component::Day}, true, true);
}
Result<Value> _set_utc_month(Activation& a, Value r, std::span<const Value> args) {
    return set_fields(a, r, args, {Component::Month, Component::Day}, true);
}
Result<Value> _set_utc_date(Activation& a, Value r, std::span<const Value> args) {
    return set_fields(a, r, args, {Component::Day}, true);
}
Result<Value> _set_utc_hours(Activation& a, Value r, std::span<const Value> args) {
    return set_fields(a, r, args, {Component::Hour, Component::Minute, Component::Second, Component::Millisecond}, true);
}
Result<Value> _set_utc_minutes(Activation& a, Value r, std::span<const Value> args) {
    return set_fields(a, r, args, {Component::Minute, Component::Second, Component::Millisecond}, true);
}
Result<Value> _set_utc_seconds(Activation& a, Value r, std::span<const Value> args) {
    return set_fields(a, r, args, {Component::Second, Component::Millisecond}, true);
}
Result<Value> _set_utc_milliseconds(Activation& a, Value r, std::span<const Value> args) {
    return set_fields(a, r, args, {Component::Millisecond}, true);
}

Result<Value> get_full_year(Activation& a, Value r, std::span<const Value>) { return getter<year_of>(a, r, false); }
Result<Value> get_month(Activation& a, Value r, std::span<const Value>) { return getter<month_of>(a, r, false); }
Result<Value> get_date(Activation& a, Value r, std::span<const Value>) { return getter<day_of_month>(a, r, false); }
Result<Value> get_day(Activation& a, Value r, std::span<const Value>) { return getter<weekday_of>(a, r, false); }
Result<Value> get_hours(Activation& a, Value r, std::span<const Value>) { return getter<hours_of>(a, r, false); }
Result<Value> get_minutes(Activation& a, Value r, std::span<const Value>) { return getter<minutes_of>(a, r, false); }
Result<Value> get_seconds(Activation& a, Value r, std::span<const Value>) { return getter<seconds_of>(a, r, false); }
Result<Value> get_milliseconds(Activation& a, Value r, std::span<const Value>) { return getter<millis_of>(a, r, false); }
Result<Value> get_utc_full_year(Activation& a, Value r, std::span<const Value>) { return getter<year_of>(a, r, true); }
Result<Value> get_utc_month(Activation& a, Value r, std::span<const Value>) { return getter<month_of>(a, r, true); }
Result<Value> get_utc_date(Activation& a, Value r, std::span<const Value>) { return getter<day_of_month>(a, r, true); }
Result<Value> get_utc_day(Activation& a, Value r, std::span<const Value>) { return getter<weekday_of>(a, r, true); }
Result<Value> get_utc_hours(Activation& a, Value r, std::span<const Value>) { return getter<hours_of>(a, r, true); }
Result<Value> get_utc_minutes(Activation& a, Value r, std::span<const Value>) { return getter<minutes_of>(a, r, true); }
Result<Value> get_utc_seconds(Activation& a, Value r, std::span<const Value>) { return getter<seconds_of>(a, r, true); }
Result<Value> get_utc_milliseconds(Activation& a, Value r, std::span<const Value>) { return getter<millis_of>(a, r, true); }
// clang-format on

Result<Value> get_time(Activation&, Value receiver, std::span<const Value>) {
    return number(date_of(receiver).date_time());
}

Result<Value> get_timezone_offset(Activation& activation, Value receiver, std::span<const Value>) {
    DateObjectData& d = date_of(receiver);
    if (!d.date_time()) return Value::number(NaN);
    return Value::number(-local_form_now(activation, d).offset / 60.0);
}

Result<Value> to_string(Activation& a, Value r, std::span<const Value>) {
    return string_form(a, r, date_text::TO_STRING);
}
Result<Value> to_date_string(Activation& a, Value r, std::span<const Value>) {
    return string_form(a, r, date_text::TO_DATE_STRING);
}
Result<Value> to_time_string(Activation& a, Value r, std::span<const Value>) {
    return string_form(a, r, date_text::TO_TIME_STRING);
}
Result<Value> to_locale_string(Activation& a, Value r, std::span<const Value>) {
    return string_form(a, r, date_text::TO_LOCALE_STRING);
}
Result<Value> to_locale_time_string(Activation& a, Value r, std::span<const Value>) {
    return string_form(a, r, date_text::TO_LOCALE_TIME_STRING);
}
Result<Value> to_utc_string(Activation& a, Value r, std::span<const Value>) {
    return string_form(a, r, date_text::TO_UTC_STRING, true);
}

}  // namespace vindle::avm2::globals::date
