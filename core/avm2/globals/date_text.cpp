/*
 * Turns a date-time into text by expanding a pattern, and turns text back into a time value.
 * Formatting walks the pattern once and writes each item through a small stack buffer that spills
 * into the result string. Parsing cuts the text at whitespace and offers each token to a chain of
 * rules, which fill one shared `ParseState` and refuse most repeats through its flags. After the
 * last token the collected components go to `date_calendar::calculate`, in the zone the text named
 * or else the caller's. The month and weekday tables serve both directions.
 */
#include "core/avm2/globals/date_text.hpp"

#include <array>
#include <cstdlib>
#include <vector>

#include "core/backend/locale.hpp"

namespace vindle::avm2::date_text {

namespace {

using date_calendar::Component;
using date_calendar::DateTime;

// Indexed by `date_calendar::weekday`, so Sunday has to stay first.
constexpr std::array<std::string_view, 7> WEEKDAYS{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// The position is the zero-based month: `format` indexes with `civil.month - 1`, and `parse_mon`
// returns the index itself.
constexpr std::array<std::string_view, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The text being written: a buffer on the stack, flushed to the string
// when an item might not fit.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    // The tail of the text reaches the string here, so the string is complete only once the writer
    // is gone.
    ~Writer() { flush(); }

    // Room for the longest item (a sign and a 19-digit number).
    void reserve() {
        // The put functions don't check the buffer's end, so this must run before each item. With
        // 72 bytes used, 72 + 24 is exactly 96 and still fits; at 73 the buffer is flushed first.
        if (n_ + 24 > sizeof buf_) flush();
    }
    void put(char c) { buf_[n_++] = c; }
    void put(std::string_view s) {
        for (char c : s) put(c);
    }
    void two_digits(uint32_t v) {
        buf_[n_] = static_cast<char>('0' + v / 10 % 10);
        buf_[n_ + 1] = static_cast<char>('0' + v % 10);
        n_ += 2;
    }
    // The decimal digits of `v`, no padding.
    void decimal(uint64_t v) {
        // The largest 64-bit value has 20 digits. They come out lowest first and are copied back
        // reversed; the do-while makes zero print as "0".
        char digits[20];
        size_t k = 0;
        do {
            digits[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (k > 0) buf_[n_++] = digits[--k];
    }

private:
    void flush() {
        out_.append(buf_, n_);
        n_ = 0;
    }
    std::string& out_;
    char buf_[96];
    size_t n_ = 0;
};

bool equals_ascii(std::u16string_view token, std::string_view ascii) {
    if (token.size() != ascii.size()) return false;
    for (size_t i = 0; i < token.size(); ++i)
        if (token[i] != static_cast<unsigned char>(ascii[i])) return false;
    return true;
}

bool starts_with_ascii(std::u16string_view token, std::string_view ascii) {
    return token.size() >= ascii.size() && equals_ascii(token.substr(0, ascii.size()), ascii);
}

// An unsigned decimal integer of at most 32 bits: ASCII digits, optionally
// after one plus sign.
std::optional<uint32_t> parse_number(std::u16string_view s) {
    // One sign is dropped, so "+7" gives 7, while "+" alone leaves nothing and is refused.
    if (!s.empty() && s[0] == u'+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char16_t c : s) {
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + (c - u'0');
        // Checking after each digit keeps `v` below 2^32 before the next multiplication, so the
        // 64-bit sum can't overflow however long the token is.
        if (v > 0xFFFF'FFFFu) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

// Empty pieces are kept, so "1//2" gives three parts and a text without the separator gives one.
// The parts are views into `s` and own nothing.
std::vector<std::u16string_view> split(std::u16string_view s, char16_t sep) {
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        if (at == std::u16string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

bool is_separator(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

struct ParseState {
    date_calendar::Components components;
    bool year_set = false, month_set = false, day_set = false, time_set = false, zone_set = false;
    int32_t offset = 0;
};

// NotMine passes the token to the next rule, while Failed ends the whole parse.
enum class Outcome : uint8_t { Accepted, NotMine, Failed };

// month/day/year, monthname/day/year or year/month/day.
Outcome slash_date(std::u16string_view token, ParseState& st) {
    const auto parts = split(token, u'/');
    if (parts.size() != 3) return Outcome::NotMine;
    const size_t a = parts[0].size(), b = parts[1].size(), c = parts[2].size();
    std::optional<uint32_t> month, day, year;
    bool numeric_month = true;
    // The lengths of the parts alone choose the form: "03/14/2020" is month first, "Mar/14/2020" a
    // named month, "2020/03/14" year first.
    if (a == 2 && b == 2 && c == 4) {
        month = parse_number(parts[0]);
        day = parse_number(parts[1]);
        year = parse_number(parts[2]);
    } else if (a == 3 && b == 2 && c == 4) {
        month = parse_mon(parts[0]);
        numeric_month = false;
        day = parse_number(parts[1]);
        year = parse_number(parts[2]);
    } else if (a == 4 && b == 2 && c == 2) {
        year = parse_number(parts[0]);
        month = parse_number(parts[1]);
        day = parse_number(parts[2]);
    } else {
        return Outcome::NotMine;
    }
    // A numeric month of 0 must stop here, because the unsigned `*month - 1` below would wrap.
    // `parse_mon` already counts from 0, so its 0 is January and is allowed.
    if (!month || !day || !year || (numeric_month && *month == 0)) return Outcome::NotMine;
    if (st.year_set || st.month_set || st.day_set) return Outcome::Failed;
    st.components[Component::Year] = *year;
    st.components[Component::Month] = numeric_month ? *month - 1 : *month;
    st.components[Component::Day] = *day;
    st.year_set = st.month_set = st.day_set = true;
    return Outcome::Accepted;
}

Outcome time_of_day(std::u16string_view token, ParseState& st) {
    const auto parts = split(token, u':');
    if (parts.size() != 3) return Outcome::NotMine;
    std::array<uint32_t, 3> v{};
    for (size_t i = 0; i < 3; ++i) {
        if (parts[i].size() != 2) return Outcome::NotMine;
        const auto n = parse_number(parts[i]);
        if (!n) return Outcome::NotMine;
        v[i] = *n;
    }
    if (st.time_set) return Outcome::Failed;
    st.components[Component::Hour] = v[0];
    st.components[Component::Minute] = v[1];
    st.components[Component::Second] = v[2];
    st.time_set = true;
    return Outcome::Accepted;
}

Outcome zone(std::u16string_view token, ParseState& st) {
    if (!starts_with_ascii(token, "GMT") && !starts_with_ascii(token, "UTC")) return Outcome::NotMine;
    if (st.zone_set) return Outcome::Failed;
    st.zone_set = true;
    st.offset = 0;
    if (token.size() == 3) return Outcome::Accepted;
    // After the three letters comes either nothing or a sign and four digits: "GMT+0130" gives
    // 3600 + 30 * 60 = 5400 seconds, and "GMT+1" fails the parse.
    if (token.size() != 8) return Outcome::Failed;
    const char16_t sign = token[3];
    if (sign != u'+' && sign != u'-') return Outcome::Failed;
    const auto hours = parse_number(token.substr(4, 2));
    const auto minutes = parse_number(token.substr(6, 2));
    if (!hours || !minutes) return Outcome::Failed;
    // Two characters each: at most 99 hours and 99 minutes.
    const int32_t magnitude = static_cast<int32_t>(*hours * 3600 + *minutes * 60);
    // Keeps the offset under one day: "GMT+2359" is 86340 and passes, "GMT+2400" is 86400 and
    // fails.
    if (magnitude > 86399) return Outcome::Failed;
    st.offset = sign == u'-' ? -magnitude : magnitude;
    return Outcome::Accepted;
}

Outcome number(std::u16string_view token, ParseState& st) {
    const auto n = parse_number(token);
    if (!n) return Outcome::NotMine;
    // Size decides what a bare number means: 0 to 69 is the day, 70 to 99 a year of the 1900s (95
    // gives 1995), and from 100 on the year as written.
    if (*n <= 69) {
        if (st.day_set) return Outcome::Failed;
        st.components[Component::Day] = *n;
        st.day_set = true;
        return Outcome::Accepted;
    }
    if (st.year_set) return Outcome::Failed;
    st.components[Component::Year] = *n < 100 ? *n + 1900.0 : double(*n);
    st.year_set = true;
    return Outcome::Accepted;
}

bool token(std::u16string_view t, ParseState& st) {
    for (auto rule : {slash_date, time_of_day}) {
        const Outcome o = rule(t, st);
        if (o != Outcome::NotMine) return o == Outcome::Accepted;
    }
    // A weekday name is accepted and dropped; it isn't compared with the date.
    for (std::string_view w : WEEKDAYS)
        if (equals_ascii(t, w)) return true;
    if (auto m = parse_mon(t)) {
        st.components[Component::Month] = *m;
        st.month_set = true;
        return true;
    }
    for (auto rule : {zone, number}) {
        const Outcome o = rule(t, st);
        if (o != Outcome::NotMine) return o == Outcome::Accepted;
    }
    return false;
}

}  // namespace

std::string format(const DateTime& fields, int32_t offset, std::string_view pattern) {
    const auto civil = fields.civil();
    // Second 45296 of the day splits into 12, 34 and 56.
    const uint32_t hour = fields.second / 3600;
    const uint32_t minute = fields.second / 60 % 60;
    const uint32_t second = fields.second % 60;
    std::string text;
    {
        // The inner block ends the writer's life, and so flushes it, before `text` is returned.
        Writer out(text);
        for (size_t i = 0; i < pattern.size(); ++i) {
            out.reserve();
            const char c = pattern[i];
            // A percent sign that ends the pattern has no item after it and is copied as it
            // stands.
            if (c != '%' || i + 1 >= pattern.size()) {
                out.put(c);
                continue;
            }
            char item = pattern[++i];
            const bool no_pad = item == '-' && i + 1 < pattern.size();
            if (no_pad) item = pattern[++i];
            switch (item) {
                case 'a': out.put(WEEKDAYS[date_calendar::weekday(fields.day)]); break;
                case 'b': out.put(MONTHS[civil.month - 1]); break;
                case 'd':
                    if (no_pad)
                        out.decimal(civil.day);
                    else
                        out.two_digits(civil.day);
                    break;
                case 'T':
                    out.two_digits(hour);
                    out.put(':');
                    out.two_digits(minute);
                    out.put(':');
                    out.two_digits(second);
                    break;
                // Hours 0 and 12 both show as 12; hour 15 shows as 03.
                case 'I': out.two_digits(hour % 12 == 0 ? 12 : hour % 12); break;
                case 'M': out.two_digits(minute); break;
                case 'S': out.two_digits(second); break;
                case 'p': out.put(hour < 12 ? "AM" : "PM"); break;
                case 'z': {
                    // Whole minutes, 30 seconds rounding away from zero.
                    const int64_t magnitude = (std::abs(int64_t{offset}) + 30) / 60;
                    out.put(offset < 0 ? '-' : '+');
                    const int64_t hours = magnitude / 60;
                    if (hours < 10) out.put('0');
                    out.decimal(static_cast<uint64_t>(hours));
                    out.two_digits(static_cast<uint32_t>(magnitude % 60));
                    break;
                }
                case 'Y':
                    // Years 0 to 9999 carry no sign; 12000 is written "+12000" and -5 as "-5".
                    if (civil.year < 0 || civil.year > 9999) out.put(civil.year < 0 ? '-' : '+');
                    out.decimal(civil.year < 0 ? 0 - static_cast<uint64_t>(civil.year)
                                               : static_cast<uint64_t>(civil.year));
                    break;
                default:
                    // Puts back what was consumed, so an unknown item such as "%-q" comes out
                    // unchanged.
                    out.put('%');
                    if (no_pad) out.put('-');
                    out.put(item);
                    break;
            }
        }
    }
    return text;
}

std::optional<uint32_t> parse_mon(std::u16string_view t) {
    for (uint32_t m = 0; m < MONTHS.size(); ++m)
        if (equals_ascii(t, MONTHS[m])) return m;
    return std::nullopt;
}

std::optional<double> parse_full_date(std::u16string_view text, const LocalTimeZone& local_zone) {
    ParseState st;
    size_t i = 0;
    while (i < text.size()) {
        if (is_separator(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !is_separator(text[end])) ++end;
        if (!token(text.substr(i, end - i), st)) return std::nullopt;
        i = end;
    }
    // Year, month and day are all required, so empty text gives none; the time and the zone may be
    // left out.
    if (!st.year_set || !st.month_set || !st.day_set) return std::nullopt;
    // `calculate` takes an absent component from the base, so missing time parts are set to zero
    // explicitly.
    for (Component c : {Component::Hour, Component::Minute, Component::Second, Component::Millisecond})
        if (!st.components[c]) st.components[c] = 0.0;
    // A zone in the text wins over the caller's. A bare "GMT" sets `zone_set` with offset 0, which
    // keeps it distinct from naming no zone.
    const LocalTimeZone zone = st.zone_set ? LocalTimeZone{LocalTimeZone::Fixed{st.offset}} : local_zone;
    const auto base = date_calendar::local_year_zero(zone);
    const auto result = date_calendar::calculate(st.components, base, &zone);
    if (!result) return std::nullopt;
    return date_calendar::time_value(*result);
}

}  // namespace vindle::avm2::date_text
