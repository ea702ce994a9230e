// The disk cache's rules on texts: keys, HTTP dates, URLs, the index file's
// lines, what headers allow, room making and the speed estimates.

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "frontend-utils/backends/navigator/cache.hpp"
#include "frontend-utils/backends/navigator/cache_text.hpp"
#include "url/url.hpp"

namespace vindle::frontend_utils::cache {

using namespace detail;

// 64-bit FNV-1a over the raw bytes, with no normalising first, so two spellings of one address get
// two keys. An empty URL gives the start value itself. Keys are written into the index by
// State::encode, so a different hash would no longer match the entries already on disk.
uint64_t key_of(std::string_view url) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : url) {
        // Without the cast a negative char would sign-extend and disturb the upper bits, so the
        // key would depend on whether char is signed.
        h ^= static_cast<uint8_t>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

// Zero-padded to 16 lower-case digits, the form encode also writes: 255 becomes 00000000000000ff.
std::string key_name(uint64_t key) { return fmt::format("{:016x}", key); }

uint64_t today(uint64_t unix_seconds) { return unix_seconds / 86400; }

// Judges only the first header of that name: a tab, control character or non-ASCII byte in it
// gives nothing, even if a later one would pass. An empty value counts as present.
std::optional<std::string> header_string(const HeaderList& headers, std::string_view name) {
    const std::string* v = first_header(headers, name);
    if (v == nullptr || !is_visible(*v, false)) return std::nullopt;
    return *v;
}

// Reads words by position from the form "Sun, 06 Nov 1994 08:49:37 GMT". The weekday isn't
// checked, words after the sixth are ignored, and month names and GMT are case-sensitive. Other
// date forms give nothing, which http_date_header reports just like a missing header.
std::optional<uint64_t> parse_http_date(std::string_view text) {
    if (!is_visible(text, true)) return std::nullopt;
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    if (words.size() < 6 || words[5] != "GMT") return std::nullopt;
    auto day = parse_u64(words[1], false);
    // is_decimal is needed beside parse_u64, which would accept "+6".
    if (!is_decimal(words[1]) || !day || *day < 1 || *day > 31) return std::nullopt;
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto month = std::find(std::begin(months), std::end(months), words[2]);
    if (month == std::end(months)) return std::nullopt;
    auto year = is_decimal(words[3]) ? parse_u64(words[3], false) : std::nullopt;
    // The lower bound keeps the day count from being negative when it is cast to unsigned below.
    if (!year || *year < 1970 || *year > 9999) return std::nullopt;
    auto hms = split(words[4], ':');
    if (hms.size() != 3 || !is_decimal(hms[0]) || !is_decimal(hms[1]) || !is_decimal(hms[2]))
        return std::nullopt;
    auto h = parse_u64(hms[0], false), m = parse_u64(hms[1], false), s = parse_u64(hms[2], false);
    // A second of 60 is allowed for leap seconds; 23:59:60 comes out as midnight of the next day.
    if (!h || !m || !s || *h >= 24 || *m >= 60 || *s > 60) return std::nullopt;
    int64_t days =
        days_from_civil(static_cast<int64_t>(*year), static_cast<unsigned>(month - std::begin(months) + 1),
                        static_cast<unsigned>(*day));
    // For 02 Jan 1970 00:00:10, days is 1 and the result 86410.
    return static_cast<uint64_t>(days) * 86400 + *h * 3600 + *m * 60 + *s;
}

// Cuts at the first ? or #, but leaves scheme and host in front of the path. With neither
// character, end is npos and the whole text is kept.
std::string url_path(std::string_view url) {
    auto end = url.find_first_of("?#");
    return lower(url.substr(0, end));
}

// True when something follows the ?, or when the last path segment has four digits in a row.
// app-2024.js counts; app-1.2.345.js doesn't, because each dot resets the run.
bool is_versioned(std::string_view url) {
    auto q = url.find('?');
    if (q != std::string_view::npos && q + 1 < url.size()) return true;
    std::string path = url_path(url);
    std::string_view last = path;
    if (auto slash = last.rfind('/'); slash != std::string_view::npos) last = last.substr(slash + 1);
    int run = 0;
    for (char c : last) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run >= 4) return true;
    }
    return false;
}

bool is_secure(std::string_view text) {
    auto u = url::Url::parse(text);
    if (!u) return false;
    if (u->scheme() == "https") return true;
    if (u->scheme() != "http" || !u->host()) return false;
    const auto& host = u->host()->value;
    if (const auto* d = std::get_if<url::Host::Domain>(&host)) return iequals(d->name, "localhost");
    if (const auto* v4 = std::get_if<url::Host::Ipv4>(&host)) return (v4->address >> 24) == 127;
    if (const auto* v6 = std::get_if<url::Host::Ipv6>(&host)) {
        return v6->pieces == std::array<uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
    }
    return false;
}

// An answer is fresh only for the exact URL it finally came from, so one reached through a
// redirect to another URL never is. The end is exclusive: stored at 1000 with lifetime 60, it is
// fresh up to 1059, and lifetime 0 is never fresh.
bool Entry::is_fresh(std::string_view requested, uint64_t now) const {
    if (final_url != requested || !is_secure(final_url)) return false;
    // Saturates, since a wrapped sum would make a huge lifetime look long expired.
    uint64_t until = stored_at > std::numeric_limits<uint64_t>::max() - lifetime
                         ? std::numeric_limits<uint64_t>::max()
                         : stored_at + lifetime;
    return now < until;
}

// Large downloads adjust speed, small ones latency. While samples is below 2 the new value
// replaces the old; later it moves halfway when slower and a quarter when faster, so estimates
// worsen quickly and recover slowly. Both kinds share the samples counter, and speed must not be
// zero on entry.
void SpeedEstimate::update(uint64_t bytes, double seconds) {
    if (bytes > 65535) {
        // Takes off the latency, but at most half the time, and stays above zero because speed is
        // the inverse. With latency 0.1, 1,000,000 bytes in 0.6 s count as 0.5 s, or 2,000,000
        // bytes per second.
        double per_byte = std::max({seconds - latency, seconds / 2, 1e-9}) / static_cast<double>(bytes);
        double old = 1.0 / speed;
        bool slower = per_byte > old;
        double w = samples < 2 ? 1.0 : (slower ? 0.5 : 0.25);
        // Averages time per byte, not speed: from 4 to 1 MB/s at weight 0.5 gives 1 / 0.625 = 1.6
        // MB/s, not 2.5.
        speed = 1.0 / (old + (per_byte - old) * w);
    } else {
        bool slower = seconds > latency;
        double w = samples < 2 ? 1.0 : (slower ? 0.5 : 0.25);
        latency += (seconds - latency) * w;
    }
    // Stops at the maximum; wrapping to 0 would give the next samples full weight again.
    if (samples < std::numeric_limits<uint32_t>::max()) ++samples;
}

void SpeedEstimate::update_latency(double seconds) {
    double w = samples < 2 ? 1.0 : (seconds > latency ? 0.5 : 0.25);
    latency += (seconds - latency) * w;
    if (samples < std::numeric_limits<uint32_t>::max()) ++samples;
}

// With fewer than three samples nothing is called slow. After that one limit is enough: latency
// above 20 ms or less than 10,000,000 bytes per second.
bool SpeedEstimate::is_slow() const { return samples >= 3 && (latency > 0.02 || speed < 10000000.0); }

// Skips lines it can't parse, so a damaged line costs only itself, while a wrong first line gives
// up the whole index. total_bytes is not added up here.
State State::decode(std::string_view text, uint64_t day) {
    State state;
    state.budget_day = day;
    std::size_t at = 0;
    bool first = true;
    while (at <= text.size()) {
        auto end = text.find('\n', at);
        std::string_view line =
            text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // One past the end stops the loop after a last line that has no newline.
        at = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (end == std::string_view::npos && line.empty()) break;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            if (line != INDEX_HEADER) return state;
            first = false;
            continue;
        }
        if (line.size() > INDEX_MAX_LINE) continue;
        auto space = line.find(' ');
        std::string_view kind = line.substr(0, space);
        std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        if (kind == "seen") {
            auto words = split(rest, ' ');
            if (words.size() != 2) continue;
            auto key = parse_u64(words[0], true);
            auto d = parse_u64(words[1], false);
            if (!key || !d) continue;
            // Once the table is full, new keys are dropped but known ones are still updated; the
            // last line for a key wins.
            if (state.seen.size() >= SEEN_CAPACITY && !state.seen.contains(*key)) continue;
            state.seen[*key] = *d;
        } else if (kind == "budget") {
            auto words = split(rest, ' ');
            if (words.size() != 2) continue;
            auto d = parse_u64(words[0], false);
            auto bytes = parse_u64(words[1], false);
            if (!d || !bytes) continue;
            // Usage from another day is ignored. Among several lines for this day the highest
            // counts.
            if (*d == state.budget_day) state.budget_used = std::max(state.budget_used, *bytes);
        } else if (kind == "entry") {
            auto f = split(rest, '\t');
            // Entry fields are split at tabs, so their strings may contain spaces. Fields beyond
            // the tenth are ignored.
            if (f.size() < 10) continue;
            auto key = parse_u64(f[0], true);
            auto last_used = parse_u64(f[1], false);
            auto stored_at = parse_u64(f[2], false);
            auto lifetime = parse_u64(f[3], false);
            auto size = parse_u64(f[4], false);
            if (!key || !last_used || !stored_at || !lifetime || !size) continue;
            // Here the first line for a key wins, unlike for seen.
            if (state.entries.contains(*key) || state.entries.size() >= INDEX_MAX_ENTRIES) continue;
            Entry e;
            e.last_used = *last_used;
            e.stored_at = *stored_at;
            e.lifetime = *lifetime;
            e.size = *size;
            e.etag = opt_field(f[5]);
            e.last_modified = opt_field(f[6]);
            e.content_type = opt_field(f[7]);
            e.url = std::string(f[8]);
            e.final_url = std::string(f[9]);
            state.entries.emplace(*key, std::move(e));
        }
    }
    return state;
}

// The order of the entry fields must match the positions f[0] to f[9] in decode. Nothing is
// escaped, so the stored strings must hold no tab or line break.
std::string State::encode() const {
    std::string out;
    out.reserve(64 + seen.size() * 32 + entries.size() * 200);
    out += INDEX_HEADER;
    out += '\n';
    out += fmt::format("budget {} {}\n", budget_day, budget_used);
    for (const auto& [key, day] : seen) {
        out += fmt::format("seen {:016x} {}\n", key, day);
    }
    for (const auto& [key, e] : entries) {
        out += fmt::format("entry {:016x}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", key, e.last_used,
                           e.stored_at, e.lifetime, e.size, field_or_dash(e.etag),
                           field_or_dash(e.last_modified), field_or_dash(e.content_type), e.url, e.final_url);
    }
    return out;
}

std::optional<Entry> State::remove(uint64_t key) {
    auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    Entry e = std::move(it->second);
    entries.erase(it);
    // Clamped, so a total smaller than the entry's size can't wrap to a huge number.
    total_bytes = total_bytes >= e.size ? total_bytes - e.size : 0;
    dirty = true;
    return e;
}

// Only plans: returns the keys to remove, an empty list if the new size already fits, or nothing
// if idle entries can't free enough. The entry being replaced isn't counted. With limit 100, total
// 90, an old size of 10 and a new one of 40, need is 20; idle entries of 5 and 30 are then both
// chosen.
std::optional<std::vector<uint64_t>> State::make_room(uint64_t key, uint64_t size, uint64_t limit,
                                                      uint64_t now) const {
    uint64_t old = 0;
    if (auto it = entries.find(key); it != entries.end()) old = it->second.size;
    uint64_t base = total_bytes >= old ? total_bytes - old : 0;
    // The new total, saturating.
    uint64_t total = base > std::numeric_limits<uint64_t>::max() - size ? std::numeric_limits<uint64_t>::max()
                                                                        : base + size;
    if (total <= limit) return std::vector<uint64_t>{};
    uint64_t need = total - limit;
    struct Candidate {
        uint64_t last_used, key, size;
    };
    std::vector<Candidate> candidates;
    for (const auto& [k, e] : entries) {
        if (k == key) continue;
        // The first test prevents overflow, which would make a last_used near the maximum look
        // long idle.
        if (e.last_used <= std::numeric_limits<uint64_t>::max() - EVICTION_AGE &&
            e.last_used + EVICTION_AGE < now) {
            candidates.push_back({e.last_used, k, e.size});
        }
    }
    // Least recently used first; the key settles ties, so the choice doesn't depend on map order.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.last_used, a.key, a.size) < std::tie(b.last_used, b.key, b.size);
    });
    std::vector<uint64_t> out;
    for (const Candidate& c : candidates) {
        out.push_back(c.key);
        if (c.size >= need) return out;
        need -= c.size;
    }
    return std::nullopt;
}

// no-store overrules everything else, then Vary, and only after that is a lifetime worked out.
Storage Storage::of(const HeaderList& headers, uint64_t now) {
    auto cc = header_tokens(headers, "cache-control");
    if (std::find(cc.begin(), cc.end(), "no-store") != cc.end()) return Storage{Kind::NoStore, 0};
    for (const auto& t : header_tokens(headers, "vary")) {
        // Tokens are already lower-cased. A *, and even an empty Vary value, also leads to Skip.
        if (t != "accept-encoding") return Storage{Kind::Skip, 0};
    }
    uint64_t lifetime = 0;
    auto pragma = header_tokens(headers, "pragma");
    // no-cache only sets the lifetime to zero; with an ETag or Last-Modified the answer is still
    // kept.
    if (std::find(cc.begin(), cc.end(), "no-cache") != cc.end() ||
        std::find(pragma.begin(), pragma.end(), "no-cache") != pragma.end()) {
        lifetime = 0;
    } else {
        bool found = false;
        for (const auto& t : cc) {
            if (!t.starts_with("max-age=")) continue;
            std::string_view v = std::string_view(t).substr(8);
            while (!v.empty() && v.front() == '"') v.remove_prefix(1);
            while (!v.empty() && v.back() == '"') v.remove_suffix(1);
            // The first max-age that parses decides, even when it is 0, and Expires is then not
            // consulted.
            if (auto n = parse_u64(v, false)) {
                lifetime = *n;
                found = true;
                break;
            }
        }
        if (!found) {
            if (auto expires = http_date_header(headers, "expires")) {
                // Measuring from the server's own Date cancels out a difference between its clock
                // and ours.
                uint64_t base = http_date_header(headers, "date").value_or(now);
                lifetime = *expires > base ? *expires - base : 0;
            }
        }
    }
    if (const std::string* age = first_header(headers, "age"); age && is_visible(*age, true)) {
        std::string_view a = trim(*age);
        if (is_decimal(a.starts_with('+') ? a.substr(1) : a)) {
            // Time already spent in other caches is taken off: max-age 100 with Age 30 leaves 70,
            // with Age 200 it leaves 0.
            if (auto n = parse_u64(a, false)) lifetime = lifetime > *n ? lifetime - *n : 0;
        }
    }
    if (has_header(headers, "etag")) return Storage{Kind::Keep, lifetime};
    if (has_header(headers, "last-modified") || lifetime > 0) return Storage{Kind::Keep, lifetime};
    return Storage{Kind::Skip, 0};
}

}  // namespace vindle::frontend_utils::cache
