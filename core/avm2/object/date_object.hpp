#pragma once
// `DateObject`: a Date; holds a UTC time value in milliseconds, or none for an
// invalid date (what the allocator alone makes).

#include <optional>

#include "core/avm2/object/script_object.hpp"

namespace vindle::avm2 {

class DateObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::DateObject;
    using ScriptObjectData::ScriptObjectData;
    const std::optional<double>& date_time() const { return date_time_; }
    void set_date_time(std::optional<double> t) { date_time_ = t; }

private:
    std::optional<double> date_time_;
};

Result<avm2::Object> date_allocator(Activation& activation, ClassObject class_object);

class DateObject {
public:
    // A Date of `date_class` (the class Date) holding `utc_ms`.
    static avm2::Object from_date_time(Activation& activation, ClassObject date_class, double utc_ms);
};

}  // namespace vindle::avm2
