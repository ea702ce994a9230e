/*
 * Gathers the facts about the machine that go into a report and puts the report together.
 * Report::make is where the parts meet: it asks the cpu, memory and os namespaces and
 * threads_online, then adds the caller's game, version, commit and time. The readers of system
 * files hand their text to separate parsers, so the parsing also works on text given to it. What
 * can't be read leaves an empty optional or a default such as "Linux" and doesn't stop the report.
 */
#include "desktop/reports/system.hpp"

#include <cpuid.h>
#include <sched.h>
#include <sys/sysinfo.h>

#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "desktop/reports/report.hpp"
#include "desktop/reports/text.hpp"

namespace vindle::reports {

namespace {

// Reads until the stream ends instead of asking for a size first, since files under /proc report a
// size of 0. An empty file gives an empty string, not nullopt.
std::optional<std::string> read_small_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// Counts years from 1 March, so that a leap day falls at the end of its year. Second 0 gives z
// 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which is 1 January; the year is then
// raised from 1969 to 1970.
std::string iso_time_of_seconds(int64_t secs) {
    if (secs < 0) secs = 0;
    const int64_t days = secs / 86400;
    const int64_t rem = secs % 86400;
    // Days since 1970-01-01 to a proleptic Gregorian date.
    const int64_t z = days + 719468;
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term keeps day 146096, the leap day
    // that closes the era, in year 399 instead of 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t year = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    if (month <= 2) ++year;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, rem / 3600, rem / 60 % 60,
                       rem % 60);
}

std::string iso_time(std::chrono::system_clock::time_point time) {
    const auto secs = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    return iso_time_of_seconds(secs);
}

namespace cpu {

// The bytes are made valid UTF-8 first because next_char relies on that when the text is walked
// from both ends. NUL needs its own test, as is_white_space doesn't count it.
std::string brand_from_bytes(std::string_view bytes48) {
    const std::string text = lossy_utf8(bytes48);
    std::string_view s = text;
    auto trimmable = [](uint32_t c) { return c == 0 || is_white_space(c); };
    size_t start = 0;
    while (start < s.size()) {
        size_t at = start;
        if (!trimmable(next_char(s, at))) break;
        start = at;
    }
    size_t end = s.size();
    while (end > start) {
        size_t b = end - 1;
        while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
        size_t at = b;
        if (!trimmable(next_char(s, at))) break;
        end = b;
    }
    return std::string(s.substr(start, end - start));
}

// The position in `present` picks the word, so the indexes in describe and NAMES must stay in
// step. A missing feature keeps its place with a minus in front: SSE4.2 without POPCNT begins
// "sse4.2 -popcnt".
std::string features_text(const bool present[10]) {
    static constexpr std::string_view NAMES[10] = {"sse4.2", "popcnt", "avx",  "avx2",  "fma",
                                                   "bmi1",   "bmi2",   "f16c", "movbe", "avx512f"};
    std::string out;
    for (size_t i = 0; i < 10; ++i) {
        if (i) out += ' ';
        if (!present[i]) out += '-';
        out += NAMES[i];
    }
    return out;
}

// A blank line closes the block of one logical processor, and the set folds threads that share a
// core: blocks (0, 0), (0, 0) and (0, 1) count 2. Without a "core id" line the result is nullopt,
// not 0.
std::optional<uint32_t> cores_from_cpuinfo(std::string_view text) {
    std::set<std::pair<std::string, std::string>> cores;
    std::string physical, core;
    bool any = false;
    auto flush = [&] {
        if (!core.empty()) cores.emplace(physical, core);
        physical.clear();
        core.clear();
    };
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (trim(line).empty()) {
            flush();
            if (nl == text.size()) break;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (key == "physical id") physical = value;
        if (key == "core id") {
            core = value;
            any = true;
        }
    }
    // The last block may end without a blank line. After one, this adds nothing, as core is
    // already empty.
    flush();
    if (!any || cores.empty()) return std::nullopt;
    return static_cast<uint32_t>(cores.size());
}

Description describe() {
    Description d;
    unsigned a = 0, b = 0, c = 0, e = 0;
    const unsigned max_ext = __get_cpuid_max(0x80000000u, nullptr);
    if (max_ext < 0x80000004u) {
        d.brand = "(no name)";
    } else {
        std::string bytes;
        for (unsigned leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
            __cpuid(leaf, a, b, c, e);
            // The registers come in the order EAX, EBX, ECX, EDX (`e` holds EDX), lowest byte
            // first: 3 leaves of 4 registers of 4 bytes make the 48 bytes.
            for (unsigned reg : {a, b, c, e})
                for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>((reg >> (8 * k)) & 0xFF));
        }
        d.brand = brand_from_bytes(bytes);
    }
    // The features as the processor reports them, the wide-register ones only
    // when the operating system saves those registers (as the kernel's own
    // flags are shown).
    bool present[10] = {};
    // Kept apart from b and c, which the next CPUID call overwrites. They stay 0 when their leaf
    // is missing, so the tests below read as absent.
    unsigned c1 = 0, b7 = 0;
    if (__get_cpuid(1, &a, &b, &c1, &e)) {
        present[0] = c1 & bit_SSE4_2;
        present[1] = c1 & bit_POPCNT;
        present[8] = c1 & bit_MOVBE;
    }
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, a, b7, c, e);
        present[5] = b7 & bit_BMI;
        present[6] = b7 & bit_BMI2;
    }
    uint64_t xcr0 = 0;
    // xgetbv is an illegal instruction unless the operating system has turned on OSXSAVE. Without
    // it xcr0 stays 0 and the wide features read as absent.
    if (c1 & bit_OSXSAVE) {
        unsigned lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        xcr0 = (uint64_t(hi) << 32) | lo;
    }
    // Bits 1 and 2 stand for the SSE and AVX registers, bits 5 to 7 for the AVX-512 ones; a group
    // counts when its bits are all on.
    const bool ymm = (xcr0 & 0x6) == 0x6;
    const bool zmm = ymm && (xcr0 & 0xE0) == 0xE0;
    present[2] = ymm && (c1 & bit_AVX);
    present[3] = ymm && (b7 & bit_AVX2);
    present[4] = ymm && (c1 & bit_FMA);
    present[7] = ymm && (c1 & bit_F16C);
    present[9] = zmm && (b7 & bit_AVX512F);
    d.features = features_text(present);
    if (auto info = read_small_file("/proc/cpuinfo")) d.cores = cores_from_cpuinfo(*info);
    return d;
}

}  // namespace cpu

namespace memory {

// Both lines are needed, and the key must match exactly, so "Inactive(anon)" isn't taken for
// "Inactive". The values are in kB, which the shift by 10 turns into MiB: 2048000 and 1024000 give
// 3000.
std::optional<uint64_t> free_mb_from(std::string_view text) {
    std::optional<uint64_t> free_kb, inactive_kb;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        std::string_view value = trim(line.substr(colon + 1));
        uint64_t v = 0;
        size_t k = 0;
        while (k < value.size() && value[k] >= '0' && value[k] <= '9' && v < (UINT64_MAX / 10 - 9))
            v = v * 10 + uint64_t(value[k++] - '0');
        if (k == 0) continue;
        if (key == "MemFree") free_kb = v;
        if (key == "Inactive") inactive_kb = v;
    }
    if (!free_kb || !inactive_kb) return std::nullopt;
    return (*free_kb + *inactive_kb) >> 10;
}

std::optional<uint64_t> free_mb() {
    auto text = read_small_file("/proc/meminfo");
    if (!text) return std::nullopt;
    return free_mb_from(*text);
}

std::optional<uint64_t> total_mb() {
    struct sysinfo si {};
    if (::sysinfo(&si) != 0) return std::nullopt;
    return (static_cast<uint64_t>(si.totalram) * si.mem_unit) >> 20;
}

}  // namespace memory

namespace os {

// A later line replaces an earlier one with the same key. `NAME="Foo"` and `VARIANT=Bar` give the
// name "Foo Bar"; an empty value counts as a missing one.
Description from_os_release(std::string_view text) {
    std::string name, variant, version;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = trim(text.substr(pos, nl - pos));
        pos = nl + 1;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || line.starts_with('#')) continue;
        const std::string_view key = line.substr(0, eq);
        std::string_view value = line.substr(eq + 1);
        // Shell quoting: one pair of quotes around the value, backslash escapes inside.
        std::string unquoted;
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            const bool doubled = value.front() == '"';
            value = value.substr(1, value.size() - 2);
            for (size_t i = 0; i < value.size(); ++i) {
                if (doubled && value[i] == '\\' && i + 1 < value.size()) ++i;
                unquoted += value[i];
            }
        } else {
            unquoted = value;
        }
        if (key == "NAME") name = unquoted;
        if (key == "VARIANT") variant = unquoted;
        if (key == "VERSION_ID") version = unquoted;
    }
    Description d;
    d.name = name.empty() ? "Linux" : name;
    if (!variant.empty()) d.name += " " + variant;
    d.version = version.empty() ? "Unknown" : version;
    return d;
}

const Description& describe() {
    // Later calls get a reference to the same object, which lives as long as the process. With
    // neither file to open, the parser gets empty text and returns its defaults.
    static const Description d = [] {
        auto text = read_small_file("/etc/os-release");
        if (!text) text = read_small_file("/usr/lib/os-release");
        return from_os_release(text ? *text : std::string());
    }();
    return d;
}

}  // namespace os

uint32_t threads_online() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<uint32_t>(n);
    }
    return 1;
}

// Measures the machine at the moment of the call, except for the os part. That part is shared and
// so copied, while `c` belongs to this call and can be moved from.
Report Report::make(std::string_view game, std::string_view version, std::string_view commit,
                    std::chrono::system_clock::time_point time) {
    Report r;
    const os::Description& o = os::describe();
    r.os = Os{o.name, o.version, "x86_64"};
    cpu::Description c = cpu::describe();
    r.cpu.name = std::move(c.brand);
    r.cpu.features = std::move(c.features);
    r.cpu.cores = c.cores;
    r.cpu.threads = threads_online();
    r.kind = "manual";
    r.game = std::string(game);
    r.time = iso_time(time);
    r.app = App{std::string(version), std::string(commit), "linux"};
    r.memory_mb.free_at_report = memory::free_mb();
    r.schema = 1;
    return r;
}

}  // namespace vindle::reports
