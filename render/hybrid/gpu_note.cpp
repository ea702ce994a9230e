// GPU note files: format, key, hold-off rules, dates, reading and writing.

#include "render/hybrid/gpu_note.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

#include <fmt/format.h>

namespace vindle::hybrid {

namespace {

// Reads, judges and writes small key=value notes about how the GPU behaved on this machine. read
// takes a regular file of bounded size and hands its bytes to parse, which rejects the whole note
// if a required field is missing or malformed; text produces the same form and write puts it in
// place through a temporary file. hang_state turns a note's age, session count and hang count into
// the decision whether the GPU stays off. key ties a note to the hardware, so it has to be
// compared before the rest is used.
constexpr uint64_t DAY = 86400;

bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = uint8_t(s[i]);
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < n; ++k) {
            const auto cb = uint8_t(s[i + k]);
            if ((cb >> 6) != 2) return false;
            c = (c << 6) | (cb & 0x3F);
        }
        // Overlong forms, values above 0x10FFFF and surrogates are refused: C0 AF decodes to 0x2F,
        // below 0x80, so it fails although its lead and continuation bits are well formed.
        if ((n == 2 && c < 0x80) || (n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

// An optional leading "+" and the digits, nothing else.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
    // from_chars takes no plus sign, so one is stripped here. The digit test then refuses a second
    // sign, and a value too large for T comes back as an error.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Decimal with an optional sign, an exponent, "inf", "infinity" or "NaN"; no spaces.
template <class T>
std::optional<T> parse_float(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
    }
    if (s.empty() || std::isspace(static_cast<unsigned char>(s.front()))) return std::nullopt;
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// The '=' test keeps the key gpu from matching a gpu_ms line. When a key occurs twice the first
// line wins, and an empty value is returned as empty, not as missing.
std::optional<std::string_view> field(const std::vector<std::string_view>& lines, std::string_view key) {
    for (auto line : lines)
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
            return line.substr(key.size() + 1);
    return std::nullopt;
}

}  // namespace

std::string number_text(double value, bool single) {
    char buffer[512];
    std::to_chars_result r;
    // Converting to float first yields the digits of the float: 0.1f is written as 0.1 and not as
    // 0.10000000149011612.
    if (single)
        r = std::to_chars(buffer, buffer + sizeof buffer, float(value), std::chars_format::fixed);
    else
        r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (r.ec != std::errc()) return single ? fmt::format("{}", float(value)) : fmt::format("{}", value);
    return std::string(buffer, r.ptr);
}

std::optional<GpuNote> GpuNote::parse(std::string_view text) {
    if (!valid_utf8(text)) return std::nullopt;
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == text.size()) break;
        start = end + 1;
    }
    GpuNote n;
    auto gpu = field(lines, "gpu");
    auto gpu_ms = field(lines, "gpu_ms");
    auto cpu_ms = field(lines, "cpu_ms");
    auto work = field(lines, "work");
    auto saved = field(lines, "saved");
    auto sessions = field(lines, "sessions");
    if (!gpu || !gpu_ms || !cpu_ms || !work || !saved || !sessions) return std::nullopt;
    auto g = parse_float<float>(*gpu_ms);
    auto c = parse_float<float>(*cpu_ms);
    auto w = parse_float<double>(*work);
    auto s = parse_unsigned<uint64_t>(*saved);
    auto k = parse_unsigned<uint32_t>(*sessions);
    if (!g || !c || !w || !s || !k) return std::nullopt;
    n.gpu = std::string(*gpu);
    n.gpu_ms = *g;
    n.cpu_ms = *c;
    n.work = *w;
    n.saved = *s;
    n.sessions = *k;
    // The optional fields never reject a note: an unreadable gpu_fixed_ms becomes none and an
    // unreadable hangs becomes 0.
    if (auto f = field(lines, "gpu_fixed_ms")) n.gpu_fixed_ms = parse_float<float>(*f);
    if (auto h = field(lines, "hangs")) n.hangs = parse_unsigned<uint32_t>(*h).value_or(0);
    return n;
}

std::optional<GpuNote> GpuNote::read(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO at this path, which the regular-file test
    // on the open descriptor then turns away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > NOTE_SIZE_LIMIT) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(buffer, size_t(got));
        // Checked again while reading, since the file may grow after fstat.
        if (text.size() > NOTE_SIZE_LIMIT) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return parse(text);
}

std::string GpuNote::text() const {
    std::string t = "gpu=" + gpu + "\n";
    t += "gpu_ms=" + number_text(gpu_ms, true) + "\n";
    t += "cpu_ms=" + number_text(cpu_ms, true) + "\n";
    t += "work=" + number_text(work, false) + "\n";
    t += fmt::format("saved={}\nsessions={}\n", saved, sessions);
    if (gpu_fixed_ms) t += "gpu_fixed_ms=" + number_text(*gpu_fixed_ms, true) + "\n";
    if (hangs != 0) t += fmt::format("hangs={}\n", hangs);
    return t;
}

std::error_code GpuNote::write(const std::filesystem::path& path) const {
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return ec;
    }
    const std::string body = text();
    std::filesystem::path temp = path;
    // The temporary file sits in the target's own directory, so the rename stays within one file
    // system, and the process id keeps two running programs from sharing a name.
    temp += fmt::format(".{}.tmp", ::getpid());
    // A link or file left at the temporary name is removed (unlink does not
    // follow links), and the new file is made exclusively, never through a link.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return {errno, std::generic_category()};
    size_t done = 0;
    while (done < body.size()) {
        const ssize_t n = ::write(fd, body.data() + done, body.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temp.c_str());
            return {e, std::generic_category()};
        }
        done += size_t(n);
    }
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return {e, std::generic_category()};
    }
    // rename replaces a link at the target with the file; it never writes through it.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return {e, std::generic_category()};
    }
    return {};
}

std::string GpuNote::key(const gpu::AdapterInfo& a, uint64_t memory) {
    // Half a GiB is added before the shift, which rounds to the nearest: 15.6 GiB reads as 16 GB,
    // so a slightly different memory report still gives the same key.
    const uint64_t gb = (memory + (uint64_t(1) << 29)) >> 30;
    std::string k = fmt::format("{} | {} | {} | {} | {} GB", gpu::debug_name(a.backend), a.name, a.driver,
                                a.driver_info, gb);
    // A line break in a name would split the gpu line, and the key would no longer match when read
    // back.
    for (char& c : k)
        if (c == '\r' || c == '\n') c = ' ';
    return k;
}

bool GpuNote::first_in_process(const std::filesystem::path& path) {
    // The list lives as long as the process, so several backends in one process add only one
    // session to each note.
    static std::mutex lock;
    static std::vector<std::filesystem::path> seen;
    std::lock_guard guard(lock);
    for (const auto& p : seen)
        if (p == path) return false;  // compared component by component
    seen.push_back(path);
    return true;
}

uint32_t GpuNote::span_days(uint32_t h) { return h <= 2 ? 14 : h == 3 ? 28 : 56; }

HangState GpuNote::hang_state(uint64_t now) const {
    const uint64_t e = now > saved ? now - saved : 0;
    // After one hang the GPU is held off until 3 sessions or 2 days have passed, then tried again
    // until 23 sessions or 16 days, then the note lapses. A clock behind saved gives an age of 0,
    // which leaves the sessions to decide.
    if (hangs <= 1) {
        if (sessions < 3 && e < 2 * DAY) return HangState::Held;
        if (sessions >= 23) return HangState::Lapsed;
        return e < 16 * DAY ? HangState::TriedAgain : HangState::Lapsed;
    }
    const uint64_t span = uint64_t(span_days(hangs)) * DAY;
    if (now >= saved) {
        // With 3 hangs the span is 28 days: held to day 28, tried again to day 42, lapsed after
        // that.
        if (e < span) return HangState::Held;
        if (e < span + 14 * DAY) return HangState::TriedAgain;
        return HangState::Lapsed;
    }
    // The clock stands before the note's date, so sessions take the place of days.
    if (sessions < 20) return HangState::Held;
    if (sessions >= 40) return HangState::Lapsed;
    return HangState::TriedAgain;
}

std::string GpuNote::hang_latch_text(uint32_t h) {
    if (h <= 1) return fmt::format("{} sessions or {} days", 3, 2);
    return fmt::format("{} days", span_days(h));
}

std::string date(uint64_t secs) {
    // Civil from days (eras of 400 years, years starting in March).
    const int64_t z = int64_t(secs / DAY) + 719468;
    // For secs 0, z is 719468: era 4, doe 135080, yoe 369 and doy 306 give mp 10, so day 1 of
    // month 1, and the March-based year 1969 becomes 1970.
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

uint64_t unix_now() {
    const auto s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return s.count() < 0 ? 0 : uint64_t(s.count());
}

}  // namespace vindle::hybrid
