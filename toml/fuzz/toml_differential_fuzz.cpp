// Our TOML reader against toml++: both accept or refuse the same documents, and
// where both accept they read the same values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

// toml++ is only the oracle here: an input that trips one of its own
// assertions says nothing about our reader, so the assertion marks the oracle's
// answer as void instead of ending the run, and the input is passed over.
namespace {
thread_local bool oracle_lost = false;
}
#define TOML_ASSERT(expr) (static_cast<bool>(expr) ? void(0) : void(oracle_lost = true))
#include <toml++/toml.h>

#include "toml/toml.hpp"

namespace {

namespace vt = vindle::toml;

bool same(const vt::Item& a, const toml::node& b);

// A line break inside a multi-line string may be kept as written or made "\n"
// (TOML leaves that to the reader; toml++ makes CRLF "\n", ours keeps it).
bool same_text(std::string_view a, std::string_view b) {
    auto next = [](std::string_view s, size_t& i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        return s[i++];
    };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
        if (next(a, i) != next(b, j)) return false;
    return i == a.size() && j == b.size();
}

bool same_table(const vt::Table& a, const toml::table& b) {
    if (a.size() != b.size()) return false;
    for (const auto& e : a.entries()) {
        const toml::node* n = b.get(e.key);
        if (!n || !same(e.item, *n)) return false;
    }
    return true;
}

bool same(const vt::Item& a, const toml::node& b) {
    switch (a.kind()) {
        case vt::Kind::String: return b.is_string() && same_text(*a.as_string(), b.as_string()->get());
        case vt::Kind::Integer: return b.is_integer() && *a.as_integer() == b.as_integer()->get();
        case vt::Kind::Float: {
            if (!b.is_floating_point()) return false;
            double x = *a.as_float(), y = b.as_floating_point()->get();
            return (std::isnan(x) && std::isnan(y)) || x == y;
        }
        case vt::Kind::Boolean: return b.is_boolean() && *a.as_bool() == b.as_boolean()->get();
        case vt::Kind::Datetime: {
            const auto* d = a.as_datetime();
            if (d->date && d->time) {
                if (!b.is_date_time()) return false;
                auto v = b.as_date_time()->get();
                return v.date.year == d->date->year && v.date.month == d->date->month &&
                       v.date.day == d->date->day && v.time.hour == d->time->hour &&
                       v.time.minute == d->time->minute && v.time.second == d->time->second &&
                       v.time.nanosecond == d->time->nanosecond &&
                       v.offset.has_value() == d->offset_minutes.has_value() &&
                       (!v.offset || v.offset->minutes == *d->offset_minutes);
            }
            if (d->date) {
                if (!b.is_date()) return false;
                auto v = b.as_date()->get();
                return v.year == d->date->year && v.month == d->date->month && v.day == d->date->day;
            }
            if (!b.is_time()) return false;
            auto v = b.as_time()->get();
            return v.hour == d->time->hour && v.minute == d->time->minute && v.second == d->time->second &&
                   v.nanosecond == d->time->nanosecond;
        }
        case vt::Kind::Array: {
            if (!b.is_array()) return false;
            const auto& arr = *b.as_array();
            const auto& el = *a.as_array();
            if (arr.size() != el.size()) return false;
            for (size_t i = 0; i < el.size(); ++i)
                if (!same(el[i], arr[i])) return false;
            return true;
        }
        case vt::Kind::InlineTable:
        case vt::Kind::Table: return b.is_table() && same_table(*a.as_table(), *b.as_table());
        case vt::Kind::ArrayOfTables: {
            if (!b.is_array()) return false;
            const auto& arr = *b.as_array();
            const auto& ts = *a.as_array_of_tables();
            if (arr.size() != ts.size()) return false;
            for (size_t i = 0; i < ts.size(); ++i)
                if (!arr[i].is_table() || !same_table(ts[i], *arr[i].as_table())) return false;
            return true;
        }
        case vt::Kind::None: return false;
    }
    return false;
}

// toml++ 3.3's table of non-ASCII blanks falls through to "unreachable" (undefined
// behaviour) for these code points, wherever they stand: for inputs holding one
// only our reader runs.
bool oracle_cannot_read(std::string_view text) {
    constexpr std::pair<char32_t, char32_t> BAD[] = {
        {0xA1, 0x499}, {0x2C5E, 0x2FFF}, {0x3001, 0x3057}, {0xFB26, 0xFEFE}};
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        size_t n = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        if (n == 0 || i + n >= text.size()) continue;
        char32_t c = b & (0x3F >> n);
        bool ok = true;
        for (size_t k = 1; k <= n; ++k) {
            const auto t = static_cast<uint8_t>(text[i + k]);
            if ((t & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (t & 0x3F);
        }
        if (!ok) continue;
        for (const auto& [lo, hi] : BAD)
            if (c >= lo && c <= hi) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto ours = vt::Document::parse(text);
    if (oracle_cannot_read(text)) return 0;
    // toml++ skips a leading UTF-8 byte-order mark; our reader refuses it (a
    // known difference of policy, not of reading).
    if (text.starts_with("\xEF\xBB\xBF")) return 0;
    bool theirs_ok = true;
    toml::table theirs;
    oracle_lost = false;
    try {
        theirs = toml::parse(text);
    } catch (const toml::parse_error&) {
        theirs_ok = false;
    }
    if (oracle_lost) return 0;
    if (ours.has_value() != theirs_ok) {
        std::fprintf(stderr, "validity differs: ours %s, toml++ %s\n",
                     ours ? "accepts" : ours.error().to_string().c_str(), theirs_ok ? "accepts" : "refuses");
        std::abort();
    }
    if (ours && !same_table(ours->root(), theirs)) {
        std::fprintf(stderr, "values differ\n");
        std::abort();
    }
    return 0;
}
