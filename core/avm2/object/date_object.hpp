#pragma once
// `DateObject`: a Date; holds a UTC date-time (day, second of the day,
// nanosecond), or none for an invalid date (what the allocator alone makes).

#include <cstdint>
#include <optional>

#include "core/avm2/globals/date_calendar.hpp"
#include "core/avm2/object/script_object.hpp"

namespace vindle::avm2 {

class DateObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::DateObject;
    using ScriptObjectData::ScriptObjectData;
    const std::optional<date_calendar::DateTime>& date_time() const { return date_time_; }
    void set_date_time(std::optional<date_calendar::DateTime> t) {
        date_time_ = t;
        local_form_.zone_key = LocalForm::NONE_KEPT;
        local_form_.one_hour = false;
    }
    // The local form of the date-time in a host zone (its offset there, the
    // local date-time and its calendar date) and the zone it was found in:
    // the zone's rules, which answer the same for the life of the process,
    // and its standard offset (both in `zone_key`) and one-hour flag. Dropped
    // when the date-time changes.
    struct LocalForm {
        // The key of a zone of rules other than 0 and a standard offset: the
        // two in one word, so that a zone fetched is checked by one compare.
        static constexpr uint64_t zone_key_of(uint32_t rules, int32_t standard) {
            return uint64_t{rules} << 32 | static_cast<uint32_t>(standard);
        }
        // No form kept: a key of rules 0, which no zone whose answers may be
        // kept has (and of a standard offset no zone has), with the flag
        // clear.
        static constexpr uint64_t NONE_KEPT = uint32_t{0x8000'0000};
        uint64_t zone_key = NONE_KEPT;
        bool one_hour = false;
        int32_t offset = 0;
        date_calendar::DateTime local;
        date_calendar::CivilDate civil{};
    };
    LocalForm& local_form() { return local_form_; }
    // The time value in milliseconds since 1970, none for an invalid date.
    std::optional<double> time_value() const {
        if (!date_time_) return std::nullopt;
        return date_calendar::time_value(*date_time_);
    }

private:
    std::optional<date_calendar::DateTime> date_time_;
    LocalForm local_form_;
};

Result<avm2::Object> date_allocator(Activation& activation, ClassObject class_object);

class DateObject {
public:
    // A Date of `date_class` (the class Date) at the time value `utc_ms`
    // (invalid when it names no supported instant).
    static avm2::Object from_date_time(Activation& activation, ClassObject date_class, double utc_ms);
};

}  // namespace vindle::avm2
