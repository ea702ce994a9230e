#include "frontend-utils/backends/navigator/cache.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <tuple>
#include <thread>

#include <fmt/format.h>

#include "base/log.hpp"
#include "url/url.hpp"

namespace vindle::frontend_utils {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> log() { return logger("vindle_frontend_utils::navigator::cache"); }

constexpr std::string_view INDEX_HEADER = "vindle-http-cache 1";
constexpr std::size_t WRITE_BUFFER = 256 * 1024;
constexpr uint64_t PENDING_LIMIT = 16ull << 20;
constexpr uint64_t SMALL_BODY = 256 * 1024;
constexpr std::size_t SEEN_CAPACITY = 8192;
constexpr uint64_t EVICTION_AGE = 259200;
// Bounds on what an index file may make us hold: its size, the length of a
// line and the number of entries read from it.
constexpr uint64_t INDEX_MAX_BYTES = 64ull << 20;
constexpr std::size_t INDEX_MAX_LINE = 64 * 1024;
constexpr std::size_t INDEX_MAX_ENTRIES = 1u << 20;

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower_ascii(c);
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

bool is_visible(std::string_view s, bool allow_tab) {
    return std::all_of(s.begin(), s.end(), [allow_tab](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return (allow_tab && c == '\t') || (c >= 0x20 && c <= 0x7E);
    });
}

std::string_view trim(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// An unsigned 64-bit number with an optional leading "+"; hexadecimal keys
// have at most 16 digits.
std::optional<uint64_t> parse_u64(std::string_view s, bool hex) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || (hex && s.size() > 16)) return std::nullopt;
    uint64_t v = 0;
    uint64_t base = hex ? 16 : 10;
    for (char c : s) {
        uint64_t d;
        if (c >= '0' && c <= '9') {
            d = static_cast<uint64_t>(c - '0');
        } else if (hex && lower_ascii(c) >= 'a' && lower_ascii(c) <= 'f') {
            d = static_cast<uint64_t>(lower_ascii(c) - 'a' + 10);
        } else {
            return std::nullopt;
        }
        if (v > (std::numeric_limits<uint64_t>::max() - d) / base) return std::nullopt;
        v = v * base + d;
    }
    return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        auto at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

std::vector<std::string> header_tokens(const HeaderList& headers, std::string_view name) {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers) {
        if (!iequals(n, name) || !is_visible(v, true)) continue;
        for (auto piece : split(v, ',')) {
            std::string_view t = piece;
            auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
            while (!t.empty() && ws(t.front())) t.remove_prefix(1);
            while (!t.empty() && ws(t.back())) t.remove_suffix(1);
            out.push_back(lower(t));
        }
    }
    return out;
}

const std::string* first_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [n, v] : headers) {
        if (iequals(n, name)) return &v;
    }
    return nullptr;
}

bool has_header(const HeaderList& headers, std::string_view name) { return first_header(headers, name) != nullptr; }

std::optional<uint64_t> http_date_header(const HeaderList& headers, std::string_view name) {
    const std::string* v = first_header(headers, name);
    if (v == nullptr) return std::nullopt;
    return cache::parse_http_date(*v);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Writes all of `bytes` to `fd`.
bool write_all(int fd, const uint8_t* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The directory and its parents, the new ones private to the user.
bool make_directory(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        make_directory(dir.parent_path());
    }
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
        return fs::is_directory(dir, ec);
    }
    return false;
}

std::optional<std::string> read_text(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > INDEX_MAX_BYTES) {
            // Read no more than the bound; the lines read so far still count.
            out.append(buffer, INDEX_MAX_BYTES - out.size());
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::optional<std::string> opt_field(std::string_view s) {
    if (s == "-") return std::nullopt;
    return std::string(s);
}

std::string_view field_or_dash(const std::optional<std::string>& s) { return s ? std::string_view(*s) : "-"; }

bool is_hex_name(std::string_view name, std::size_t digits) {
    return name.size() == digits && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (lower_ascii(c) >= 'a' && lower_ascii(c) <= 'f');
           });
}

bool is_decimal(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Names that only this cache makes: body files, temporary bodies and temporary indexes.
bool is_cache_file_name(std::string_view name) {
    if (is_hex_name(name, 16)) return true;
    if (name.starts_with("index.tmp-")) return is_decimal(name.substr(10));
    if (name.size() > 21 && is_hex_name(name.substr(0, 16), 16) && name.substr(16, 5) == ".tmp-") {
        auto parts = split(name.substr(21), '-');
        return parts.size() == 2 && is_decimal(parts[0]) && is_decimal(parts[1]);
    }
    return false;
}

// A small pool for blocking work (kept-body reads).
class BlockingPool {
  public:
    static BlockingPool& get() {
        // Never destroyed: its threads may still be busy when the process exits.
        static BlockingPool* pool = new BlockingPool();
        return *pool;
    }
    void run(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        queue_.push_back(std::move(job));
        if (idle_ == 0 && threads_ < 4) {
            ++threads_;
            std::thread([this] { loop(); }).detach();
        }
        cv_.notify_one();
    }

  private:
    void loop() {
        pthread_setname_np(pthread_self(), "vindle-blocking");
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            cv_.wait(lock, [&] { return !queue_.empty(); });
            --idle_;
            auto job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    int threads_ = 0;
    int idle_ = 0;
};

// One thread that runs callbacks at deadlines (wake-ups of waiting tasks).
class Timers {
  public:
    static Timers& get() {
        static Timers* timers = new Timers();
        return *timers;
    }
    void at(cache::Clock::time_point when, std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.emplace(when, std::move(job));
        if (!started_) {
            started_ = true;
            std::thread([this] { loop(); }).detach();
        }
        cv_.notify_one();
    }

  private:
    void loop() {
        pthread_setname_np(pthread_self(), "vindle-timers");
        std::unique_lock lock(mutex_);
        for (;;) {
            if (jobs_.empty()) {
                cv_.wait(lock);
                continue;
            }
            auto first = jobs_.begin();
            if (first->first > cache::Clock::now()) {
                cv_.wait_until(lock, first->first);
                continue;
            }
            auto job = std::move(first->second);
            jobs_.erase(first);
            lock.unlock();
            job();
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::multimap<cache::Clock::time_point, std::function<void()>> jobs_;
    bool started_ = false;
};

}  // namespace

namespace cache {

uint64_t TimeSource::unix_seconds() const {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return s < 0 ? 0 : static_cast<uint64_t>(s);
}
Clock::time_point TimeSource::monotonic() const { return Clock::now(); }
void TimeSource::sleep(Clock::duration d) const { std::this_thread::sleep_for(d); }

std::optional<std::vector<uint8_t>> Disk::read(const fs::path& path) const {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<uint8_t> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        auto size = static_cast<std::size_t>(st.st_size);
        out.reserve(size);
        // Large bodies: fewer page faults when the buffer is first touched.
        constexpr std::size_t HUGE_PAGE = 2u << 20;
        if (size >= 4 * HUGE_PAGE) {
            auto begin = (reinterpret_cast<std::uintptr_t>(out.data()) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
            auto end = (reinterpret_cast<std::uintptr_t>(out.data()) + size) & ~(HUGE_PAGE - 1);
            if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        }
    }
    uint8_t buffer[1 << 16];
    for (;;) {
        // Straight into the vector when it has room, else through the buffer.
        if (out.capacity() > out.size()) {
            std::size_t before = out.size();
            std::size_t room = out.capacity() - before;
            out.resize(out.capacity());
            ssize_t n = ::read(fd, out.data() + before, room);
            if (n < 0) {
                out.resize(before);
                if (errno == EINTR) continue;
                ::close(fd);
                return std::nullopt;
            }
            out.resize(before + static_cast<std::size_t>(n));
            if (n == 0) break;
            continue;
        }
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return out;
}

uint64_t key_of(std::string_view url) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : url) {
        h ^= static_cast<uint8_t>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string key_name(uint64_t key) { return fmt::format("{:016x}", key); }

uint64_t today(uint64_t unix_seconds) { return unix_seconds / 86400; }

std::optional<std::string> header_string(const HeaderList& headers, std::string_view name) {
    const std::string* v = first_header(headers, name);
    if (v == nullptr || !is_visible(*v, false)) return std::nullopt;
    return *v;
}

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
    if (!is_decimal(words[1]) || !day || *day < 1 || *day > 31) return std::nullopt;
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto month = std::find(std::begin(months), std::end(months), words[2]);
    if (month == std::end(months)) return std::nullopt;
    auto year = is_decimal(words[3]) ? parse_u64(words[3], false) : std::nullopt;
    if (!year || *year < 1970 || *year > 9999) return std::nullopt;
    auto hms = split(words[4], ':');
    if (hms.size() != 3 || !is_decimal(hms[0]) || !is_decimal(hms[1]) || !is_decimal(hms[2])) return std::nullopt;
    auto h = parse_u64(hms[0], false), m = parse_u64(hms[1], false), s = parse_u64(hms[2], false);
    if (!h || !m || !s || *h >= 24 || *m >= 60 || *s > 60) return std::nullopt;
    int64_t days = days_from_civil(static_cast<int64_t>(*year), static_cast<unsigned>(month - std::begin(months) + 1),
                                   static_cast<unsigned>(*day));
    return static_cast<uint64_t>(days) * 86400 + *h * 3600 + *m * 60 + *s;
}

std::string url_path(std::string_view url) {
    auto end = url.find_first_of("?#");
    return lower(url.substr(0, end));
}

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

bool Entry::is_fresh(std::string_view requested, uint64_t now) const {
    if (final_url != requested || !is_secure(final_url)) return false;
    uint64_t until = stored_at > std::numeric_limits<uint64_t>::max() - lifetime ? std::numeric_limits<uint64_t>::max()
                                                                                  : stored_at + lifetime;
    return now < until;
}

void SpeedEstimate::update(uint64_t bytes, double seconds) {
    if (bytes > 65535) {
        double per_byte = std::max({seconds - latency, seconds / 2, 1e-9}) / static_cast<double>(bytes);
        double old = 1.0 / speed;
        bool slower = per_byte > old;
        double w = samples < 2 ? 1.0 : (slower ? 0.5 : 0.25);
        speed = 1.0 / (old + (per_byte - old) * w);
    } else {
        bool slower = seconds > latency;
        double w = samples < 2 ? 1.0 : (slower ? 0.5 : 0.25);
        latency += (seconds - latency) * w;
    }
    if (samples < std::numeric_limits<uint32_t>::max()) ++samples;
}

void SpeedEstimate::update_latency(double seconds) {
    double w = samples < 2 ? 1.0 : (seconds > latency ? 0.5 : 0.25);
    latency += (seconds - latency) * w;
    if (samples < std::numeric_limits<uint32_t>::max()) ++samples;
}

bool SpeedEstimate::is_slow() const { return samples >= 3 && (latency > 0.02 || speed < 10000000.0); }

State State::decode(std::string_view text, uint64_t day) {
    State state;
    state.budget_day = day;
    std::size_t at = 0;
    bool first = true;
    while (at <= text.size()) {
        auto end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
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
            if (state.seen.size() >= SEEN_CAPACITY && !state.seen.contains(*key)) continue;
            state.seen[*key] = *d;
        } else if (kind == "budget") {
            auto words = split(rest, ' ');
            if (words.size() != 2) continue;
            auto d = parse_u64(words[0], false);
            auto bytes = parse_u64(words[1], false);
            if (!d || !bytes) continue;
            if (*d == state.budget_day) state.budget_used = std::max(state.budget_used, *bytes);
        } else if (kind == "entry") {
            auto f = split(rest, '\t');
            if (f.size() < 10) continue;
            auto key = parse_u64(f[0], true);
            auto last_used = parse_u64(f[1], false);
            auto stored_at = parse_u64(f[2], false);
            auto lifetime = parse_u64(f[3], false);
            auto size = parse_u64(f[4], false);
            if (!key || !last_used || !stored_at || !lifetime || !size) continue;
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
        out += fmt::format("entry {:016x}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", key, e.last_used, e.stored_at,
                           e.lifetime, e.size, field_or_dash(e.etag), field_or_dash(e.last_modified),
                           field_or_dash(e.content_type), e.url, e.final_url);
    }
    return out;
}

std::optional<Entry> State::remove(uint64_t key) {
    auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    Entry e = std::move(it->second);
    entries.erase(it);
    total_bytes = total_bytes >= e.size ? total_bytes - e.size : 0;
    dirty = true;
    return e;
}

std::optional<std::vector<uint64_t>> State::make_room(uint64_t key, uint64_t size, uint64_t limit, uint64_t now) const {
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
        if (e.last_used <= std::numeric_limits<uint64_t>::max() - EVICTION_AGE && e.last_used + EVICTION_AGE < now) {
            candidates.push_back({e.last_used, k, e.size});
        }
    }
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

Storage Storage::of(const HeaderList& headers, uint64_t now) {
    auto cc = header_tokens(headers, "cache-control");
    if (std::find(cc.begin(), cc.end(), "no-store") != cc.end()) return Storage{Kind::NoStore, 0};
    for (const auto& t : header_tokens(headers, "vary")) {
        if (t != "accept-encoding") return Storage{Kind::Skip, 0};
    }
    uint64_t lifetime = 0;
    auto pragma = header_tokens(headers, "pragma");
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
            if (auto n = parse_u64(v, false)) {
                lifetime = *n;
                found = true;
                break;
            }
        }
        if (!found) {
            if (auto expires = http_date_header(headers, "expires")) {
                uint64_t base = http_date_header(headers, "date").value_or(now);
                lifetime = *expires > base ? *expires - base : 0;
            }
        }
    }
    if (const std::string* age = first_header(headers, "age"); age && is_visible(*age, true)) {
        std::string_view a = trim(*age);
        if (is_decimal(a.starts_with('+') ? a.substr(1) : a)) {
            if (auto n = parse_u64(a, false)) lifetime = lifetime > *n ? lifetime - *n : 0;
        }
    }
    if (has_header(headers, "etag")) return Storage{Kind::Keep, lifetime};
    if (has_header(headers, "last-modified") || lifetime > 0) return Storage{Kind::Keep, lifetime};
    return Storage{Kind::Skip, 0};
}

// What the writer thread, the handles and the kept-body reads share.
struct Core {
    fs::path dir;
    uint64_t max_bytes = 0;
    uint64_t daily_budget = 0;
    std::shared_ptr<TimeSource> time;
    std::shared_ptr<Disk> disk;

    std::mutex state_mutex;
    State state;
    std::atomic<bool> loaded{false};
    std::mutex load_mutex;
    std::condition_variable load_cv;

    std::atomic<uint64_t> pending{0};
    std::atomic<uint64_t> next_id{0};

    std::mutex jobs_mutex;
    std::condition_variable jobs_cv;
    std::condition_variable idle_cv;
    std::deque<Job> jobs;
    uint64_t jobs_sent = 0;
    uint64_t jobs_handled = 0;
    bool closed = false;

    std::mutex done_mutex;
    std::condition_variable done_cv;
    bool done = false;

    void send(Job job) {
        std::lock_guard lock(jobs_mutex);
        if (closed) return;
        jobs.push_back(std::move(job));
        ++jobs_sent;
        jobs_cv.notify_one();
    }

    void mark_handled() {
        std::lock_guard lock(jobs_mutex);
        ++jobs_handled;
        idle_cv.notify_all();
    }

    // With the state locked: drop the entry and have its body deleted.
    void remove_locked(std::unique_lock<std::mutex>& lock, uint64_t key) {
        bool removed = state.remove(key).has_value();
        lock.unlock();
        if (removed) {
            Job job;
            job.kind = Job::Kind::Remove;
            job.keys.push_back(key);
            send(std::move(job));
        }
    }
};

void persist(Core& core) {
    std::string text;
    {
        std::lock_guard lock(core.state_mutex);
        State& state = core.state;
        if (!state.dirty) return;
        uint64_t now = core.time->unix_seconds();
        State disk_state;
        if (auto on_disk = read_text(core.dir / "index")) {
            disk_state = State::decode(*on_disk, today(now));
        } else {
            disk_state.budget_day = today(now);
        }
        for (auto& [key, e] : disk_state.entries) {
            if (state.entries.contains(key)) continue;
            std::error_code ec;
            if (!fs::exists(core.dir / key_name(key), ec) || ec) continue;
            state.total_bytes += e.size;
            state.entries.emplace(key, std::move(e));
        }
        for (const auto& [key, day] : disk_state.seen) {
            if (state.entries.contains(key) || state.seen.contains(key) || state.seen.size() >= SEEN_CAPACITY) continue;
            state.seen.emplace(key, day);
        }
        if (disk_state.budget_day == state.budget_day) {
            state.budget_used = std::max(state.budget_used, disk_state.budget_used);
        }
        text = state.encode();
        state.dirty = false;
        state.added_since_persist = 0;
        state.last_persist = core.time->monotonic();
    }
    if (!make_directory(core.dir)) return;
    fs::path tmp = core.dir / fmt::format("index.tmp-{}", ::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    bool ok = write_all(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ok = ::close(fd) == 0 && ok;
    std::error_code ec;
    if (!ok) {
        fs::remove(tmp, ec);
        return;
    }
    fs::rename(tmp, core.dir / "index", ec);
    if (ec) fs::remove(tmp, ec);
}

namespace {

struct OpenWrite {
    uint64_t key = 0;
    fs::path tmp;
    int fd = -1;
    std::vector<uint8_t> buffer;
    Entry entry;
    Clock::duration write_time{};

    bool write(std::span<const uint8_t> bytes) {
        if (buffer.size() + bytes.size() > WRITE_BUFFER) {
            if (!flush()) return false;
            if (bytes.size() >= WRITE_BUFFER) return write_all(fd, bytes.data(), bytes.size());
        }
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        return true;
    }
    bool flush() {
        bool ok = write_all(fd, buffer.data(), buffer.size());
        buffer.clear();
        return ok;
    }
    // Closes the file and deletes it.
    void discard() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        std::error_code ec;
        fs::remove(tmp, ec);
    }
};

class Writer {
  public:
    explicit Writer(std::shared_ptr<Core> core) : core_(std::move(core)) {}

    void run() {
        load();
        for (;;) {
            std::optional<Job> job;
            bool closed = false;
            {
                std::unique_lock lock(core_->jobs_mutex);
                core_->jobs_cv.wait_for(lock, std::chrono::seconds(60),
                                        [&] { return !core_->jobs.empty() || core_->closed; });
                if (!core_->jobs.empty()) {
                    job = std::move(core_->jobs.front());
                    core_->jobs.pop_front();
                } else if (core_->closed) {
                    closed = true;
                }
            }
            if (closed) {
                shutdown();
                return;
            }
            if (!job) {
                quiet_minute();
                continue;
            }
            bool end = job->kind == Job::Kind::Shutdown;
            handle(std::move(*job));
            core_->mark_handled();
            if (end) return;
        }
    }

  private:
    void load() {
        TimeSource& time = *core_->time;
        uint64_t now = time.unix_seconds();
        State state;
        if (auto text = read_text(core_->dir / "index")) {
            state = State::decode(*text, today(now));
        } else {
            state.budget_day = today(now);
        }
        std::set<uint64_t> present;
        std::error_code ec;
        for (fs::directory_iterator it(core_->dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (name == "index") continue;
            if (is_hex_name(name, 16)) {
                auto key = parse_u64(name, true);
                if (key && state.entries.contains(*key)) {
                    present.insert(*key);
                    continue;
                }
            }
            if (!is_cache_file_name(name)) continue;
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            auto mtime = static_cast<uint64_t>(std::max<int64_t>(st.st_mtime, 0));
            if (mtime + 3600 < now) {
                std::error_code rm;
                fs::remove(it->path(), rm);
            }
        }
        std::erase_if(state.entries, [&](const auto& item) { return !present.contains(item.first); });
        state.total_bytes = 0;
        for (const auto& [key, e] : state.entries) state.total_bytes += e.size;
        state.last_persist = time.monotonic();
        {
            std::lock_guard lock(core_->state_mutex);
            core_->state = std::move(state);
        }
        {
            std::lock_guard lock(core_->load_mutex);
            core_->loaded = true;
        }
        core_->load_cv.notify_all();
    }

    void quiet_minute() {
        bool write = false;
        {
            std::lock_guard lock(core_->state_mutex);
            write = core_->state.dirty && core_->time->monotonic() - core_->state.last_persist >= std::chrono::seconds(600);
        }
        if (write) persist(*core_);
    }

    void handle(Job job) {
        switch (job.kind) {
            case Job::Kind::Start: {
                if (!make_directory(core_->dir)) return;
                OpenWrite w;
                w.key = job.key;
                w.tmp = core_->dir / fmt::format("{}.tmp-{}-{}", key_name(job.key), ::getpid(), job.id);
                w.fd = ::open(w.tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (w.fd < 0) return;
                w.buffer.reserve(WRITE_BUFFER);
                w.entry = std::move(job.entry);
                writes_.emplace(job.id, std::move(w));
                return;
            }
            case Job::Kind::Chunk: {
                core_->pending -= std::min<uint64_t>(core_->pending, job.bytes.size());
                auto it = writes_.find(job.id);
                if (it == writes_.end()) return;
                auto t0 = core_->time->monotonic();
                bool ok = it->second.write(job.bytes);
                it->second.write_time += core_->time->monotonic() - t0;
                it->second.entry.size += job.bytes.size();
                if (!ok) {
                    it->second.discard();
                    writes_.erase(it);
                }
                return;
            }
            case Job::Kind::Finish:
                finish(job.id);
                return;
            case Job::Kind::Abandon: {
                auto it = writes_.find(job.id);
                if (it == writes_.end()) return;
                it->second.discard();
                writes_.erase(it);
                return;
            }
            case Job::Kind::Remove: {
                std::vector<uint64_t> keys;
                {
                    std::lock_guard lock(core_->state_mutex);
                    for (uint64_t k : job.keys) {
                        if (!core_->state.entries.contains(k)) keys.push_back(k);
                    }
                }
                for (uint64_t k : keys) {
                    std::error_code ec;
                    fs::remove(core_->dir / key_name(k), ec);
                }
                return;
            }
            case Job::Kind::Shutdown:
                shutdown();
                return;
        }
    }

    void finish(uint64_t id) {
        auto it = writes_.find(id);
        if (it == writes_.end()) return;
        OpenWrite w = std::move(it->second);
        writes_.erase(it);
        auto t0 = core_->time->monotonic();
        bool ok = w.flush();
        ok = ::close(w.fd) == 0 && ok;
        w.fd = -1;
        fs::path body = core_->dir / key_name(w.key);
        std::error_code ec;
        if (ok) fs::rename(w.tmp, body, ec);
        w.write_time += core_->time->monotonic() - t0;
        if (!ok || ec) {
            w.discard();
            return;
        }
        std::vector<uint64_t> evicted;
        bool write_index = false;
        bool pause = false;
        {
            std::unique_lock lock(core_->state_mutex);
            State& state = core_->state;
            state.budget_used += w.entry.size;
            auto room = state.make_room(w.key, w.entry.size, core_->max_bytes, core_->time->unix_seconds());
            if (!room) {
                lock.unlock();
                fs::remove(body, ec);
                return;
            }
            evicted = std::move(*room);
            for (uint64_t k : evicted) state.remove(k);
            state.remove(w.key);
            state.total_bytes += w.entry.size;
            state.entries.insert_or_assign(w.key, std::move(w.entry));
            state.dirty = true;
            ++state.added_since_persist;
            write_index = state.added_since_persist >= 32 ||
                          core_->time->monotonic() - state.last_persist >= std::chrono::seconds(120);
            pause = state.disk_read.is_slow();
        }
        for (uint64_t k : evicted) fs::remove(core_->dir / key_name(k), ec);
        if (write_index) persist(*core_);
        if (pause) core_->time->sleep(std::min<Clock::duration>(w.write_time, std::chrono::seconds(2)));
    }

    void shutdown() {
        for (auto& [id, w] : writes_) {
            (void)w.flush();
            w.discard();
        }
        writes_.clear();
        persist(*core_);
    }

    std::shared_ptr<Core> core_;
    std::map<uint64_t, OpenWrite> writes_;
};

}  // namespace

CacheWriter::CacheWriter(std::shared_ptr<Core> core, std::optional<uint64_t> expected, std::string url, uint64_t id,
                         uint64_t limit)
    : core_(std::move(core)), expected_(expected), url_(std::move(url)), id_(id), limit_(limit), active_(true) {}

CacheWriter::CacheWriter(CacheWriter&& o) noexcept
    : core_(std::move(o.core_)), expected_(o.expected_), url_(std::move(o.url_)), id_(o.id_), written_(o.written_),
      limit_(o.limit_), active_(std::exchange(o.active_, false)) {}

CacheWriter::~CacheWriter() {
    if (active_) abandon();
}

void CacheWriter::abandon() {
    active_ = false;
    Job job;
    job.kind = Job::Kind::Abandon;
    job.id = id_;
    core_->send(std::move(job));
}

void CacheWriter::write(std::span<const uint8_t> bytes) {
    if (!active_) return;
    written_ += bytes.size();
    if (written_ > limit_ || core_->pending.load() + bytes.size() > PENDING_LIMIT) {
        abandon();
        return;
    }
    core_->pending += bytes.size();
    Job job;
    job.kind = Job::Kind::Chunk;
    job.id = id_;
    job.bytes.assign(bytes.begin(), bytes.end());
    core_->send(std::move(job));
}

void CacheWriter::finish() {
    if (!active_) return;
    if (expected_ && *expected_ != written_) {
        log()->warn("Not keeping {}: {} bytes came, Content-Length said {}", url_, written_, *expected_);
        abandon();
        return;
    }
    active_ = false;
    Job job;
    job.kind = Job::Kind::Finish;
    job.id = id_;
    core_->send(std::move(job));
}

struct Waiter {
    KeptBody* kept;
    std::shared_ptr<std::coroutine_handle<>> slot;

    bool await_ready() {
        std::lock_guard lock(kept->mutex_);
        return std::exchange(kept->news_, false);
    }
    bool await_suspend(std::coroutine_handle<> h) {
        std::lock_guard lock(kept->mutex_);
        if (std::exchange(kept->news_, false)) return false;
        slot = std::make_shared<std::coroutine_handle<>>(h);
        kept->waiter_ = slot;
        return true;
    }
    void await_resume() { slot.reset(); }
    Waiter(KeptBody* k) : kept(k) {}
    Waiter(Waiter&& o) noexcept : kept(o.kept), slot(std::move(o.slot)) {}
    ~Waiter() {
        // Destroyed while suspended: the waiting task was dropped.
        if (slot) {
            std::lock_guard lock(kept->mutex_);
            if (kept->waiter_ == slot) kept->waiter_.reset();
        }
    }
};

void KeptBody::wake_locked() {
    news_ = true;
    if (!waiter_) return;
    std::shared_ptr<std::coroutine_handle<>> slot = waiter_;
    std::weak_ptr<KeptBody> self = weak_from_this();
    executor_->post([self, slot] {
        auto kept = self.lock();
        if (!kept) return;
        {
            std::lock_guard lock(kept->mutex_);
            if (kept->waiter_ != slot) return;
            kept->waiter_.reset();
            kept->news_ = false;
        }
        slot->resume();
    });
}

void KeptBody::deliver(std::optional<std::vector<uint8_t>> body) {
    std::lock_guard lock(mutex_);
    done_ = true;
    body_ = std::move(body);
    wake_locked();
}

bool KeptBody::done() const {
    std::lock_guard lock(mutex_);
    return done_;
}

bool KeptBody::has_body() const {
    std::lock_guard lock(mutex_);
    return body_.has_value();
}

std::optional<std::vector<uint8_t>> KeptBody::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(body_, std::nullopt);
}

void KeptBody::poke() {
    std::lock_guard lock(mutex_);
    wake_locked();
}

Task<void> KeptBody::wait(std::optional<Clock::time_point> deadline) {
    if (deadline) {
        std::weak_ptr<KeptBody> self = weak_from_this();
        Timers::get().at(*deadline, [self] {
            if (auto kept = self.lock()) {
                std::lock_guard lock(kept->mutex_);
                kept->wake_locked();
            }
        });
    }
    co_await Waiter(this);
}

}  // namespace cache

// The part of a cache that the handles share; the last one gone shuts the writer down.
struct HttpCache::Shared {
    std::shared_ptr<cache::Core> core;

    ~Shared() {
        cache::Job shutdown;
        shutdown.kind = cache::Job::Kind::Shutdown;
        core->send(std::move(shutdown));
        std::unique_lock lock(core->done_mutex);
        if (!core->done_cv.wait_for(lock, std::chrono::seconds(2), [&] { return core->done; })) {
            log()->warn("The download cache's index wasn't written in time");
        }
    }
};

namespace {

std::mutex CACHES_MUTEX;
std::vector<std::pair<fs::path, std::weak_ptr<void>>> CACHES;

}  // namespace

HttpCache HttpCache::with_limits(const fs::path& directory, uint64_t max_bytes, uint64_t daily_budget) {
    cache::Options options;
    options.max_bytes = max_bytes;
    options.daily_budget = daily_budget;
    return open(directory, std::move(options));
}

HttpCache HttpCache::open(const fs::path& directory, cache::Options options) {
    std::lock_guard lock(CACHES_MUTEX);
    std::erase_if(CACHES, [](const auto& item) { return item.second.expired(); });
    for (const auto& [dir, weak] : CACHES) {
        if (dir == directory) {
            if (auto shared = std::static_pointer_cast<Shared>(weak.lock())) return HttpCache(std::move(shared));
        }
    }
    auto core = std::make_shared<cache::Core>();
    core->dir = directory;
    core->max_bytes = options.max_bytes;
    core->daily_budget = options.daily_budget;
    core->time = options.time ? options.time : std::make_shared<cache::TimeSource>();
    core->disk = options.disk ? options.disk : std::make_shared<cache::Disk>();
    auto shared = std::make_shared<Shared>();
    shared->core = core;
    try {
        std::thread([core] {
            // "vindle-http-cache", shortened to the 15 characters a thread name may have.
            pthread_setname_np(pthread_self(), "vindle-httpcach");
            log()->debug("The download cache's writer (vindle-http-cache) runs for {}", core->dir.string());
            cache::Writer(core).run();
            {
                std::lock_guard guard(core->jobs_mutex);
                core->closed = true;
            }
            std::lock_guard done(core->done_mutex);
            core->done = true;
            core->done_cv.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        log()->warn("Couldn't start the download cache: {}", e.what());
        std::lock_guard done(core->done_mutex);
        core->done = true;
    }
    CACHES.emplace_back(directory, shared);
    return HttpCache(std::move(shared));
}

HttpCache HttpCache::desktop() {
    fs::path base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = fs::path(home) / ".cache";
    } else {
        base = fs::temp_directory_path();
    }
    return with_limits(base / "vindle" / "http", 512ull << 20, 256ull << 20);
}

std::shared_ptr<cache::Core> HttpCache::core() const { return shared_->core; }
const fs::path& HttpCache::directory() const { return shared_->core->dir; }
uint64_t HttpCache::max_bytes() const { return shared_->core->max_bytes; }
uint64_t HttpCache::now_unix() const { return shared_->core->time->unix_seconds(); }
cache::Clock::time_point HttpCache::now() const { return shared_->core->time->monotonic(); }

std::optional<HttpCache::Locked> HttpCache::try_state() const {
    cache::Core& core = *shared_->core;
    if (!core.loaded.load()) return std::nullopt;
    std::unique_lock lock(core.state_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return Locked{std::move(lock), &core.state};
}

void HttpCache::send(cache::Job job) const { shared_->core->send(std::move(job)); }

void HttpCache::remove(Locked locked, uint64_t key) const { shared_->core->remove_locked(locked.lock, key); }

std::optional<cache::CacheWriter> HttpCache::store(std::string_view url, std::string_view final_url, uint16_t status,
                                                   std::string_view version, const HeaderList& headers) const {
    using cache::Storage;
    if (status != 200) return std::nullopt;
    auto locked = try_state();
    if (!locked) return std::nullopt;
    cache::Core& core = *shared_->core;
    cache::State& state = *locked->state;
    uint64_t now = core.time->unix_seconds();
    uint64_t key = cache::key_of(url);
    Storage storage = Storage::of(headers, now);
    if (storage.kind == Storage::Kind::NoStore) {
        remove(std::move(*locked), key);
        return std::nullopt;
    }
    if (storage.kind == Storage::Kind::Skip) return std::nullopt;
    // Answers made for one account stay out of a cache that any later run may serve.
    auto cc = header_tokens(headers, "cache-control");
    if (has_header(headers, "set-cookie") || std::find(cc.begin(), cc.end(), "private") != cc.end()) {
        return std::nullopt;
    }
    if (state.off) return std::nullopt;
    if (!cache::is_secure(final_url)) return std::nullopt;
    std::optional<uint64_t> expected;
    if (const std::string* cl = first_header(headers, "content-length"); cl && is_visible(*cl, true)) {
        expected = parse_u64(*cl, false);
    }
    auto te = cache::header_string(headers, "transfer-encoding");
    bool chunked = te && lower(*te).find("chunked") != std::string::npos;
    bool before_2 = version.starts_with("HTTP/0") || version.starts_with("HTTP/1") || version == "HTTP/?";
    if (before_2 && !expected && !chunked) {
        log()->debug("Not keeping {}: no Content-Length and not chunked", url);
        return std::nullopt;
    }
    auto etag = cache::header_string(headers, "etag");
    auto last_modified = cache::header_string(headers, "last-modified");
    uint64_t lifetime = storage.lifetime;
    if (final_url != url) {
        lifetime = 0;
        if (!etag && !last_modified) return std::nullopt;
    }
    if (auto it = state.entries.find(key); it != state.entries.end()) {
        cache::Entry& e = it->second;
        if (e.url == url && expected && *expected == e.size && (etag || last_modified) && etag == e.etag &&
            last_modified == e.last_modified) {
            e.stored_at = now;
            e.last_used = now;
            e.lifetime = lifetime;
            state.dirty = true;
            return std::nullopt;
        }
    }
    uint64_t size = expected.value_or(0);
    uint64_t limit = core.max_bytes / 4;
    if (size > limit) return std::nullopt;
    if (state.budget_day != cache::today(now)) {
        state.budget_day = cache::today(now);
        state.budget_used = 0;
    }
    if (state.budget_used + size > core.daily_budget) return std::nullopt;
    // The writer is too far behind. Only the first write buffer of the body
    // counts here: a larger body is bounded chunk by chunk as it is written,
    // so bodies above the queue bound can still be kept.
    if (core.pending.load() + std::min<uint64_t>(size, WRITE_BUFFER) > PENDING_LIMIT) return std::nullopt;
    if (state.disk_read.samples >= 3) {
        if (state.disk_read.latency > 0.02) {
            if (size < SMALL_BODY) return std::nullopt;
        } else if (size < SMALL_BODY && state.disk_read.speed < 10000000.0) {
            return std::nullopt;
        }
    }
    if (expected && !(state.network.time_for(size) > state.disk_read.time_for(size))) return std::nullopt;
    auto content_type = cache::header_string(headers, "content-type");
    bool movie = cache::url_path(final_url).ends_with(".swf") ||
                 (content_type && content_type->find("shockwave-flash") != std::string::npos);
    if (!(movie && (size >= SMALL_BODY || cache::is_versioned(url)))) {
        if (state.seen.erase(key) == 0 && !state.entries.contains(key)) {
            if (state.seen.size() >= SEEN_CAPACITY) {
                auto oldest = state.seen.begin();
                for (auto it = state.seen.begin(); it != state.seen.end(); ++it) {
                    if (it->second < oldest->second) oldest = it;
                }
                state.seen.erase(oldest);
            }
            state.seen.emplace(key, cache::today(now));
            state.dirty = true;
            return std::nullopt;
        }
        state.dirty = true;
    }
    if (!state.make_room(key, size, core.max_bytes, now)) return std::nullopt;
    locked.reset();
    uint64_t id = core.next_id++;
    cache::Job job;
    job.kind = cache::Job::Kind::Start;
    job.id = id;
    job.key = key;
    job.entry.url = std::string(url);
    job.entry.final_url = std::string(final_url);
    job.entry.etag = std::move(etag);
    job.entry.last_modified = std::move(last_modified);
    job.entry.content_type = std::move(content_type);
    job.entry.stored_at = now;
    job.entry.lifetime = lifetime;
    job.entry.last_used = now;
    send(std::move(job));
    return cache::CacheWriter(shared_->core, expected, std::string(url), id, limit);
}

void HttpCache::note_download(std::chrono::steady_clock::duration headers, uint64_t bytes,
                              std::chrono::steady_clock::duration body) const {
    auto locked = try_state();
    if (!locked) return;
    cache::SpeedEstimate& net = locked->state->network;
    net.update_latency(std::chrono::duration<double>(headers).count());
    if (bytes > 65535) {
        net.update(bytes, std::chrono::duration<double>(body).count() + net.latency);
    }
}

std::optional<cache::Entry> HttpCache::lookup(std::string_view url) const {
    auto locked = try_state();
    if (!locked) return std::nullopt;
    cache::State& state = *locked->state;
    auto it = state.entries.find(cache::key_of(url));
    if (it == state.entries.end() || it->second.url != url || state.off) return std::nullopt;
    if (state.disk_read.is_slow()) {
        uint64_t size = it->second.size;
        if (!(state.network.time_for(size) > state.disk_read.time_for(size))) {
            if (++state.slow_skips < 8) return std::nullopt;
            state.slow_skips = 0;
        }
    }
    return it->second;
}

double HttpCache::disk_patience(uint64_t size, double elapsed) const {
    auto locked = try_state();
    if (!locked) return 0;
    const cache::State& state = *locked->state;
    double n = static_cast<double>(size);
    double disk = (n / state.disk_read.speed + state.disk_read.latency) * 2 + 0.005;
    double net = n / state.network.speed + state.network.latency;
    double best = std::isnan(disk) ? net : std::isnan(net) ? disk : std::min(disk, net);
    best = std::min(best, 2.0);
    return elapsed >= best ? 0 : best - elapsed;
}

void HttpCache::note_race(bool disk_won) const {
    auto locked = try_state();
    if (!locked) return;
    cache::State& state = *locked->state;
    if (disk_won) {
        ++state.races_won;
    } else {
        ++state.races_lost;
    }
    if (state.races_lost >= 3 && state.races_lost > state.races_won && !state.off) {
        log()->info("The disk lost {} of {} races with the network: the download cache is off for this session",
                    state.races_lost, state.races_won + state.races_lost);
        state.off = true;
    }
}

void HttpCache::refresh(std::string_view url, const HeaderList& headers) const {
    using cache::Storage;
    auto locked = try_state();
    if (!locked) return;
    uint64_t now = shared_->core->time->unix_seconds();
    uint64_t key = cache::key_of(url);
    Storage storage = Storage::of(headers, now);
    if (storage.kind == Storage::Kind::NoStore) {
        remove(std::move(*locked), key);
        return;
    }
    cache::State& state = *locked->state;
    auto it = state.entries.find(key);
    if (it == state.entries.end()) return;
    cache::Entry& e = it->second;
    e.stored_at = now;
    if (storage.kind == Storage::Kind::Keep &&
        (has_header(headers, "cache-control") || has_header(headers, "expires") || has_header(headers, "pragma"))) {
        e.lifetime = storage.lifetime;
    }
    if (auto etag = cache::header_string(headers, "etag")) e.etag = std::move(etag);
    if (auto lm = cache::header_string(headers, "last-modified")) e.last_modified = std::move(lm);
    state.dirty = true;
}

void HttpCache::read_kept(cache::Entry entry, std::shared_ptr<cache::KeptBody> into) const {
    std::shared_ptr<cache::Core> core = shared_->core;
    BlockingPool::get().run([core, entry = std::move(entry), into = std::move(into)] {
        uint64_t key = cache::key_of(entry.url);
        auto t0 = core->time->monotonic();
        std::optional<std::vector<uint8_t>> body = core->disk->read(core->dir / cache::key_name(key));
        double took = std::chrono::duration<double>(core->time->monotonic() - t0).count();
        {
            std::unique_lock wait(core->load_mutex);
            core->load_cv.wait(wait, [&] { return core->loaded.load(); });
        }
        std::unique_lock lock(core->state_mutex);
        cache::State& state = core->state;
        bool usable = body.has_value();
        if (usable) {
            bool movie = cache::url_path(entry.final_url).ends_with(".swf") ||
                         cache::url_path(entry.url).ends_with(".swf") ||
                         (entry.content_type && entry.content_type->find("shockwave-flash") != std::string::npos);
            if (movie) {
                const auto& b = *body;
                bool header = b.size() >= 8 && (b[0] == 'F' || b[0] == 'C' || b[0] == 'Z') && b[1] == 'W' &&
                              b[2] == 'S';
                if (!header) {
                    log()->warn("The kept {} has {} bytes without a SWF header", entry.url, b.size());
                    usable = false;
                }
            }
        }
        if (usable && body->size() != entry.size) usable = false;
        if (usable) {
            state.disk_read.update(body->size(), took);
            uint64_t now = core->time->unix_seconds();
            log()->debug("Serving the kept {}: {} bytes, kept {} s ago", entry.url, entry.size,
                         now > entry.stored_at ? now - entry.stored_at : 0);
            if (auto it = state.entries.find(key); it != state.entries.end()) {
                it->second.last_used = now;
                state.dirty = true;
            }
            lock.unlock();
            into->deliver(std::move(body));
            return;
        }
        auto it = state.entries.find(key);
        if (it != state.entries.end() && it->second.size == entry.size && it->second.etag == entry.etag &&
            it->second.last_modified == entry.last_modified) {
            log()->warn("Dropping the kept {}: missing or not {} bytes", entry.url, entry.size);
            core->remove_locked(lock, key);
        } else {
            lock.unlock();
        }
        into->deliver(std::nullopt);
    });
}

bool HttpCache::wait_loaded(std::chrono::milliseconds limit) const {
    cache::Core& core = *shared_->core;
    std::unique_lock lock(core.load_mutex);
    return core.load_cv.wait_for(lock, limit, [&] { return core.loaded.load(); });
}

bool HttpCache::wait_idle(std::chrono::milliseconds limit) const {
    cache::Core& core = *shared_->core;
    std::unique_lock lock(core.jobs_mutex);
    return core.idle_cv.wait_for(lock, limit, [&] { return core.jobs_handled == core.jobs_sent || core.closed; });
}

}  // namespace vindle::frontend_utils
