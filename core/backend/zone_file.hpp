#pragma once
// A host time zone read from a compiled zone file (the TZif files of the
// system's zone database, versions 1 to 4): its transitions and, past the
// last of them, the POSIX TZ rule of its footer. It answers as the C
// library's localtime_r does for the same file, without a call into the C
// library per instant.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backend/locale.hpp"

namespace vindle {

// A POSIX TZ rule such as "CET-1CEST,M3.5.0,M10.5.0/3": a standard offset
// and, optionally, a summer offset with the two changes of every year.
class PosixZoneRule {
public:
    // None for text this reader does not take (a missing change rule
    // included: the C library would then fall back to rules of its own).
    static std::optional<PosixZoneRule> parse(std::string_view text);

    // The offset (seconds east of UTC) in force at `utc` seconds since 1970.
    int32_t offset_at(int64_t utc) const;
    // The same offset with the span of the UTC year around `utc` it holds
    // over (the rule decides each UTC year by that year's two changes).
    OffsetSpan span_at(int64_t utc) const;
    bool has_summer() const { return has_summer_; }

private:
    struct Change {
        enum class Kind : uint8_t { Julian1, Julian0, MonthWeekDay } kind = Kind::MonthWeekDay;
        uint32_t day = 0;     // Jn: 1 to 365; n: 0 to 365; Mm.w.d: d, 0 to 6
        uint32_t week = 0;    // Mm.w.d: 1 to 5
        uint32_t month = 0;   // Mm.w.d: 1 to 12
        int32_t time = 7200;  // local seconds after midnight, -167 to 167 hours
    };
    // The UTC second of a change in `year`, given as local time at `offset`.
    static int64_t change_at(const Change& c, int64_t year, int32_t offset);

    int32_t standard_ = 0;
    int32_t summer_ = 0;
    bool has_summer_ = false;
    Change start_, end_;
};

class ZoneFile final : public HostTimeZone {
public:
    // None for bytes that are not a well-formed zone file this reader takes
    // (leap-second files, footers it cannot read, counts past the data).
    static std::unique_ptr<ZoneFile> parse(std::span<const uint8_t> bytes);
    // None when the file cannot be read or parsed.
    static std::unique_ptr<ZoneFile> read(const std::string& path);

    int32_t offset_at(std::chrono::sys_seconds utc) const override;
    OffsetSpan span_at(std::chrono::sys_seconds utc) const override;
    uint32_t rules_id() const override { return rules_id_; }

    // The footer's changes are laid out as transitions of the table through
    // the end of this UTC year, so that instants up to it are looked up
    // rather than reckoned from the rule.
    static constexpr int64_t LAID_OUT_UNTIL_YEAR = 2200;

private:
    ZoneFile() = default;
    // The footer's changes from the last transition through
    // LAID_OUT_UNTIL_YEAR appended to the table.
    void lay_out_footer();
    // The index of the last transition at or before `t` (which lies from
    // the first to before the last).
    size_t transition_before(int64_t t) const;

    std::vector<int64_t> transitions_;
    // The offset in force from each transition on.
    std::vector<int32_t> offsets_;
    // For instants from the first transition to the last, in steps of
    // 2^BUCKET_BITS seconds: the last transition at or before each step's
    // start. Empty when the span would need too many steps.
    static constexpr int BUCKET_BITS = 22;
    std::vector<uint32_t> buckets_;
    // The offset before the first transition (and with none).
    int32_t before_ = 0;
    std::optional<PosixZoneRule> footer_;
    uint32_t rules_id_ = 0;
};

// The path of the zone file the C library reads for a TZ value (unset for
// none), or none where it would not read a file this way (an empty TZ).
std::optional<std::string> zone_file_path(const char* tz, const char* tzdir);

}  // namespace vindle
