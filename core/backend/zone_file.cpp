/*
 * Turns the bytes of a compiled time zone file into a table of transitions, and answers which UTC
 * offset holds at an instant and for how long. Parsing checks the counts and sizes first, then
 * reads the table, then the rule text in the footer, whose changes lay_out_footer adds to the
 * table up to a fixed year. Look-ups use before_ ahead of the first transition, the table between
 * the first and the last, and from the last on the footer's rule, or the last offset when there is
 * none. The look-ups do no checks of their own on the table, so they depend on the order and
 * ranges that parsing enforces.
 */
#include "core/backend/zone_file.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <limits>

#include "base/civil_days.hpp"

namespace vindle {
namespace {

constexpr int64_t DAY = 86400;

// Division rounded down, for a positive b. Plain division rounds toward zero and would put second
// -1 on day 0; here it falls on day -1, the last day of 1969.
constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0 && a < 0) ? 1 : 0); }

// The Gregorian year of a day count since 1970.
int64_t year_of_day(int64_t z) {
    // Counts from 1 March of year 0 instead of 1970, so that a leap day comes last in its year.
    // Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of the era and day 306 of that
    // year, which ends up as 1970.
    z += 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes out the leap days passed so far in the 400-year era, so that dividing by 365 gives
    // whole years.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so 10 and 11 are January and February, which belong to the
    // next calendar year.
    const int64_t mp = (5 * doy + 2) / 153;
    return yoe + era * 400 + (mp >= 10 ? 1 : 0);
}

bool is_leap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

uint32_t days_in_month(int64_t year, uint32_t month) {
    static constexpr uint8_t DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A reader over the rule text.
struct Text {
    std::string_view s;
    size_t at = 0;

    bool done() const { return at >= s.size(); }
    // Past the end this gives a character no rule contains, so the loops over digits and letters
    // stop there without a bounds check.
    char peek() const { return done() ? '\0' : s[at]; }
    bool eat(char c) {
        if (peek() != c) return false;
        ++at;
        return true;
    }
    // A decimal number of at most `max`.
    std::optional<uint32_t> number(uint32_t max) {
        if (!is_digit(peek())) return std::nullopt;
        uint32_t v = 0;
        while (is_digit(peek())) {
            v = v * 10 + static_cast<uint32_t>(s[at++] - '0');
            // Checked after each digit, so v is never above max when multiplied and a long run of
            // digits cannot overflow it.
            if (v > max) return std::nullopt;
        }
        return v;
    }
    // A zone abbreviation: three or more letters, or <...> of letters,
    // digits and signs.
    bool name() {
        size_t n = 0;
        if (eat('<')) {
            while (!done() && (is_alpha(peek()) || is_digit(peek()) || peek() == '+' || peek() == '-'))
                ++at, ++n;
            // The brackets are not counted: "<+03>" has a length of 3 and passes. The name itself
            // is not kept.
            return eat('>') && n >= 3;
        }
        while (is_alpha(peek())) ++at, ++n;
        return n >= 3;
    }
    // [+-]hh[:mm[:ss]] as seconds, hours up to `max_hours`.
    std::optional<int32_t> clock(uint32_t max_hours) {
        const bool negative = peek() == '-';
        if (peek() == '-' || peek() == '+') ++at;
        const auto h = number(max_hours);
        if (!h) return std::nullopt;
        uint32_t m = 0, sec = 0;
        if (eat(':')) {
            const auto mm = number(59);
            if (!mm) return std::nullopt;
            m = *mm;
            if (eat(':')) {
                const auto ss = number(59);
                if (!ss) return std::nullopt;
                sec = *ss;
            }
        }
        // "-9:30" gives 32400 + 1800, negated to -34200. The sign covers the minutes and seconds
        // too.
        const auto v = static_cast<int32_t>(*h * 3600 + m * 60 + sec);
        return negative ? -v : v;
    }
};

uint32_t be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

int64_t be64(const uint8_t* p) { return static_cast<int64_t>(uint64_t{be32(p)} << 32 | be32(p + 4)); }

struct Header {
    uint32_t isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt;
    // The size of the data block after the header, for `time_size`-byte times.
    uint64_t data_size(uint64_t time_size) const {
        // Summed in 64 bits, because the counts come straight from the file and could wrap a
        // 32-bit total. One transition, two types and 8 name characters with 4-byte times take 4 +
        // 1 + 12 + 8 = 25 bytes.
        return uint64_t{timecnt} * time_size + timecnt + uint64_t{typecnt} * 6 + charcnt +
               uint64_t{leapcnt} * (time_size + 4) + isstdcnt + isutcnt;
    }
};

constexpr size_t HEADER_SIZE = 44;

std::optional<Header> header_at(std::span<const uint8_t> b) {
    if (b.size() < HEADER_SIZE || b[0] != 'T' || b[1] != 'Z' || b[2] != 'i' || b[3] != 'f')
        return std::nullopt;
    // The six counts fill the last 24 of the 44 header bytes, in the order of Header's fields.
    const uint8_t* c = b.data() + 20;
    return Header{be32(c), be32(c + 4), be32(c + 8), be32(c + 12), be32(c + 16), be32(c + 20)};
}

// The offsets a zone file may give: the database's own stay within a day and
// a few hours either way.
bool plausible_offset(int64_t v) { return v >= -89999 && v <= 93599; }

}  // namespace

// Reads a rule such as "CET-1CEST,M3.5.0,M10.5.0/3": standard name and offset, then optionally a
// summer name, its offset and the two changes. Here standard_ becomes 3600 and summer_ 7200. Any
// part that does not fit makes the whole rule fail.
std::optional<PosixZoneRule> PosixZoneRule::parse(std::string_view s) {
    Text t{s};
    PosixZoneRule r;
    if (!t.name()) return std::nullopt;
    const auto standard = t.clock(24);
    if (!standard) return std::nullopt;
    // The text counts hours west of Greenwich.
    r.standard_ = -*standard;
    if (t.done()) return r;
    if (!t.name()) return std::nullopt;
    r.has_summer_ = true;
    // Summer time is an hour ahead of standard time unless the text gives its own offset.
    r.summer_ = r.standard_ + 3600;
    if (!t.done() && t.peek() != ',') {
        const auto summer = t.clock(24);
        if (!summer) return std::nullopt;
        r.summer_ = -*summer;
    }
    // Once a summer name is present both changes are required; a rule that ends after the name
    // fails at the comma.
    for (Change* c : {&r.start_, &r.end_}) {
        if (!t.eat(',')) return std::nullopt;
        if (t.eat('M')) {
            const auto m = t.number(12);
            if (!m || *m < 1 || !t.eat('.')) return std::nullopt;
            const auto w = t.number(5);
            if (!w || *w < 1 || !t.eat('.')) return std::nullopt;
            const auto d = t.number(6);
            if (!d) return std::nullopt;
            *c = Change{Change::Kind::MonthWeekDay, *d, *w, *m};
        } else if (t.eat('J')) {
            const auto d = t.number(365);
            if (!d || *d < 1) return std::nullopt;
            *c = Change{Change::Kind::Julian1, *d};
        } else {
            const auto d = t.number(365);
            if (!d) return std::nullopt;
            *c = Change{Change::Kind::Julian0, *d};
        }
        if (t.eat('/')) {
            // The time is signed and may run to 167 hours, so a change can fall days before or
            // after the date named. Without a "/" the time stays as Change sets it.
            const auto time = t.clock(167);
            if (!time) return std::nullopt;
            c->time = *time;
        }
    }
    if (!t.done()) return std::nullopt;
    return r;
}

// The instant in UTC of a change in the given year. `offset` is the one in force just before the
// change, since the rule gives local time: 02:00 at offset 3600 is 01:00 UTC. Callers therefore
// pass the standard offset for the start of summer time and the summer offset for its end.
int64_t PosixZoneRule::change_at(const Change& c, int64_t year, int32_t offset) {
    int64_t day = days_from_civil(year, 1, 1);
    switch (c.kind) {
        // J60 is 1 March in every year: a leap year gives 60 - 1 + 1 = 60 days after 1 January,
        // past 31 and 29 days.
        case Change::Kind::Julian1:
            // 1 to 365, 29 February never counted.
            day += c.day - 1 + (c.day >= 60 && is_leap(year) ? 1 : 0);
            break;
        // Counted from 0 with the leap day included: 59 is 29 February in a leap year and 1 March
        // otherwise.
        case Change::Kind::Julian0: day += c.day; break;
        case Change::Kind::MonthWeekDay: {
            const int64_t first = days_from_civil(year, c.month, 1);
            // Day 0 was a Thursday, which is 4. Adding 11 rather than 4 keeps the sum positive for
            // days before 1970, where the remainder can be -6.
            const auto first_weekday = static_cast<uint32_t>((first % 7 + 11) % 7);  // 0 for Sunday
            uint32_t d = (c.day + 7 - first_weekday) % 7;
            const uint32_t length = days_in_month(year, c.month);
            // Week 5 means the last such weekday, so the steps stop at the month's end. In March
            // 2024, which began on a Friday, the first Sunday has d = 2, and four steps of 7 reach
            // 30, the 31st.
            for (uint32_t i = 1; i < c.week && d + 7 < length; ++i) d += 7;
            day = first + d;
            break;
        }
    }
    return day * DAY + c.time - offset;
}

int32_t PosixZoneRule::offset_at(int64_t utc) const {
    if (!has_summer_) return standard_;
    const int64_t year = year_of_day(floor_div(utc, DAY));
    const int64_t start = change_at(start_, year, standard_);
    const int64_t end = change_at(end_, year, summer_);
    // South of the equator summer time spans the new year.
    const bool summer = start > end ? (utc < end || utc >= start) : (utc >= start && utc < end);
    return summer ? summer_ : standard_;
}

// The span holds from `from` up to but not including `until`. It is also cut at the new year, so
// two neighbouring spans may have the same offset.
OffsetSpan PosixZoneRule::span_at(int64_t utc) const {
    if (!has_summer_)
        return {standard_, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
    const int64_t year = year_of_day(floor_div(utc, DAY));
    const int64_t start = change_at(start_, year, standard_);
    const int64_t end = change_at(end_, year, summer_);
    const bool summer = start > end ? (utc < end || utc >= start) : (utc >= start && utc < end);
    // Within the year the answer turns only at the two changes (which may
    // lie outside it).
    OffsetSpan span{summer ? summer_ : standard_, days_from_civil(year, 1, 1) * DAY,
                    days_from_civil(year + 1, 1, 1) * DAY};
    for (const int64_t change : {start, end}) {
        // A change exactly at utc has already happened, so it starts the span rather than ending
        // it.
        if (change <= utc)
            span.from = std::max(span.from, change);
        else
            span.until = std::min(span.until, change);
    }
    return span;
}

std::unique_ptr<ZoneFile> ZoneFile::parse(std::span<const uint8_t> b) {
    auto h = header_at(b);
    if (!h) return nullptr;
    const uint8_t version = b[4];
    size_t at = HEADER_SIZE;
    size_t time_size = 4;
    if (version >= '2') {
        // Past the 32-bit block to the 64-bit one.
        const uint64_t skip = h->data_size(4);
        // header_at has made sure of 44 bytes, so the subtraction cannot go below zero.
        if (skip > b.size() - at) return nullptr;
        at += skip;
        h = header_at(b.subspan(at));
        if (!h) return nullptr;
        at += HEADER_SIZE;
        time_size = 8;
    }
    // Leap-second files count seconds differently: the C library reads them.
    if (h->leapcnt != 0 || h->typecnt == 0 || h->typecnt > 256) return nullptr;
    // These optional flags come one per type or not at all.
    if (h->isstdcnt != 0 && h->isstdcnt != h->typecnt) return nullptr;
    if (h->isutcnt != 0 && h->isutcnt != h->typecnt) return nullptr;
    // With the whole block known to fit, the pointers below can step through times, indices and
    // types without further bounds checks.
    if (h->data_size(time_size) > b.size() - at) return nullptr;

    std::unique_ptr<ZoneFile> z(new ZoneFile);
    // Numbered from 1 in the order parsed, no number twice (past 2^32 - 1
    // files parsed, their answers are no longer kept).
    static std::atomic<uint64_t> parsed{0};
    // Only uniqueness matters, which the atomic addition gives by itself, so relaxed order is
    // enough. A file refused further down has used up its number too.
    const uint64_t n = parsed.fetch_add(1, std::memory_order_relaxed) + 1;
    z->rules_id_ = n <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(n) : 0;
    const uint8_t* times = b.data() + at;
    const uint8_t* indices = times + size_t{h->timecnt} * time_size;
    const uint8_t* types = indices + h->timecnt;
    std::vector<int32_t> type_offsets(h->typecnt);
    std::vector<bool> type_summer(h->typecnt);
    for (uint32_t i = 0; i < h->typecnt; ++i) {
        const auto offset = static_cast<int32_t>(be32(types + 6 * i));
        // A type is six bytes: a signed offset, the summer flag, which may only be 0 or 1, and a
        // name index that is not used here.
        if (!plausible_offset(offset) || types[6 * i + 4] > 1) return nullptr;
        type_offsets[i] = offset;
        type_summer[i] = types[6 * i + 4] != 0;
    }
    z->transitions_.reserve(h->timecnt);
    z->offsets_.reserve(h->timecnt);
    for (uint32_t i = 0; i < h->timecnt; ++i) {
        const int64_t t = time_size == 8 ? be64(times + 8 * i) : static_cast<int32_t>(be32(times + 4 * i));
        // Times must strictly rise, as the search in transition_before needs sorted entries.
        if (!z->transitions_.empty() && t <= z->transitions_.back()) return nullptr;
        if (indices[i] >= h->typecnt) return nullptr;
        z->transitions_.push_back(t);
        z->offsets_.push_back(type_offsets[indices[i]]);
    }
    // Before the first transition: the first type that is not summer time,
    // or the first type when all are.
    size_t first = 0;
    while (first < type_summer.size() && type_summer[first]) ++first;
    z->before_ = type_offsets[first == type_summer.size() ? 0 : first];

    at += h->data_size(time_size);
    if (time_size == 8) {
        // The footer: the rule past the last transition between newlines.
        if (at >= b.size() || b[at] != '\n') return nullptr;
        const auto* begin = reinterpret_cast<const char*>(b.data() + at + 1);
        const auto* end = reinterpret_cast<const char*>(b.data() + b.size());
        const auto* nl = std::find(begin, end, '\n');
        if (nl == end) return nullptr;
        const std::string_view rule(begin, static_cast<size_t>(nl - begin));
        // An empty rule leaves footer_ unset, and the last offset then holds without end.
        if (!rule.empty()) {
            z->footer_ = PosixZoneRule::parse(rule);
            if (!z->footer_) return nullptr;
            // Summer time with no transitions before it is not a shape the
            // database makes (a fixed zone's rule repeats its one type).
            if (z->transitions_.empty() && z->footer_->has_summer()) return nullptr;
        }
    }
    // Has to run before the buckets are made, because it may add transitions and they must cover
    // the table up to its new end.
    z->lay_out_footer();

    if (z->transitions_.size() >= 2) {
        // Subtracted as unsigned, since the distance between two 64-bit times may not fit a signed
        // one.
        const uint64_t span =
            static_cast<uint64_t>(z->transitions_.back()) - static_cast<uint64_t>(z->transitions_.front());
        const uint64_t count = (span >> BUCKET_BITS) + 1;
        if (count <= (1u << 16)) {
            z->buckets_.resize(count);
            uint32_t i = 0;
            for (uint64_t k = 0; k < count; ++k) {
                const int64_t start = z->transitions_.front() + static_cast<int64_t>(k << BUCKET_BITS);
                while (i + 1 < z->transitions_.size() && z->transitions_[i + 1] <= start) ++i;
                // Each bucket keeps the last transition at or before its start. Since i only moves
                // forward, one pass over the transitions fills them all. A table needing more than
                // 65536 buckets gets none and is searched by halves.
                z->buckets_[k] = i;
            }
        }
    }
    return z;
}

void ZoneFile::lay_out_footer() {
    if (!footer_ || !footer_->has_summer() || transitions_.empty()) return;
    const int64_t end = days_from_civil(LAID_OUT_UNTIL_YEAR + 1, 1, 1) * DAY;
    int64_t t = transitions_.back();
    // A last transition ages before the years laid out leaves the rule to
    // answer (its years would be too many to lay out).
    if (t >= end || t < days_from_civil(LAID_OUT_UNTIL_YEAR - 1000, 1, 1) * DAY) return;
    // From the last transition on the rule answers, that instant included.
    OffsetSpan span = footer_->span_at(t);
    // The file's own offset for the last transition gives way to the rule's, so the table still
    // agrees with the rule once that entry is no longer the last.
    offsets_.back() = span.offset;
    while (span.until < end) {
        const OffsetSpan next = footer_->span_at(span.until);
        // Spans also end at the new year, where the offset usually stays the same; only real
        // changes become transitions.
        if (next.offset != offsets_.back()) {
            transitions_.push_back(span.until);
            offsets_.push_back(next.offset);
        }
        span = next;
    }
}

std::unique_ptr<ZoneFile> ZoneFile::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    // The database's files are a few kilobytes; a larger one is not a zone.
    constexpr size_t LIMIT = 1 << 20;
    std::vector<uint8_t> bytes;
    char buffer[4096];
    // The final short read sets the stream's fail state but still delivers bytes, so gcount
    // decides whether a tail remains to be added.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        if (bytes.size() > LIMIT) return nullptr;
    }
    return parse(bytes);
}

// (In line: `offset_at` runs it on every look-up.)
[[gnu::always_inline]] inline size_t ZoneFile::transition_before(int64_t t) const {
    // The index of the last transition at or before t. Needs first transition <= t < last
    // transition, which both callers check: the lower bound keeps the index from going below 0,
    // and the upper one stops the walk before the table's end.
    if (!buckets_.empty()) {
        size_t i = buckets_[static_cast<uint64_t>(t - transitions_.front()) >> BUCKET_BITS];
        while (transitions_[i + 1] <= t) ++i;
        return i;
    }
    const auto it = std::upper_bound(transitions_.begin(), transitions_.end(), t);
    return static_cast<size_t>(it - transitions_.begin()) - 1;
}

int32_t ZoneFile::offset_at(std::chrono::sys_seconds utc) const {
    const int64_t t = utc.time_since_epoch().count();
    if (transitions_.empty() || t < transitions_.front()) return before_;
    // The rule comes before the last stored offset, which only answers when the file has no rule.
    if (t >= transitions_.back()) return footer_ ? footer_->offset_at(t) : offsets_.back();
    return offsets_[transition_before(t)];
}

OffsetSpan ZoneFile::span_at(std::chrono::sys_seconds utc) const {
    constexpr int64_t MIN = std::numeric_limits<int64_t>::min(), MAX = std::numeric_limits<int64_t>::max();
    const int64_t t = utc.time_since_epoch().count();
    if (transitions_.empty()) return {before_, MIN, MAX};
    if (t < transitions_.front()) return {before_, MIN, transitions_.front()};
    if (t >= transitions_.back()) {
        if (!footer_) return {offsets_.back(), transitions_.back(), MAX};
        OffsetSpan span = footer_->span_at(t);
        // The rule's span may reach back before the last transition, where the table answers
        // instead, so its start is cut there.
        span.from = std::max(span.from, transitions_.back());
        return span;
    }
    const size_t i = transition_before(t);
    // t is before the last transition here, so entry i + 1 exists.
    return {offsets_[i], transitions_[i], transitions_[i + 1]};
}

// Picks the file for a TZ value: none set means the system's own zone, an empty one gives no path,
// and an absolute one is used as it is. With tzdir null or empty, ":Europe/Paris" loses its colon
// and becomes "/usr/share/zoneinfo/Europe/Paris".
std::optional<std::string> zone_file_path(const char* tz, const char* tzdir) {
    if (tz == nullptr) return std::string("/etc/localtime");
    if (*tz == ':') ++tz;
    if (*tz == '\0') return std::nullopt;
    if (*tz == '/') return std::string(tz);
    const std::string dir = tzdir != nullptr && *tzdir != '\0' ? tzdir : "/usr/share/zoneinfo";
    return dir + "/" + tz;
}

}  // namespace vindle
