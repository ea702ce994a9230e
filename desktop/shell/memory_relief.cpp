/*
 * Decides when the players should free memory. read_memory gathers the kernel's figures through
 * the two text parsers, and MemoryRelief::check weighs them against what it remembers of the last
 * release. A reading that can't be had is left empty and doesn't count as pressure.
 */
#include "desktop/shell/memory_relief.hpp"

#include <sys/sysinfo.h>

#include <fstream>
#include <sstream>
#include <string>

#include "desktop/diagnostics/perf_log.hpp"

namespace vindle::desktop {

namespace {

std::optional<std::string> memory_relief_read_text(const char* path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

std::optional<double> pressure_full_avg10(std::string_view text) {
    // The "some" line also has an avg10, so the search for the key starts at "full ".
    const auto line = text.find("full ");
    if (line == std::string_view::npos) return std::nullopt;
    const auto key = text.find("avg10=", line);
    if (key == std::string_view::npos) return std::nullopt;
    // The copy gives strtod a terminated string. From "full avg10=12.34 avg60=..." it parses 12.34
    // and stops at the space.
    const std::string value(text.substr(key + 6, 16));
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    if (end == value.c_str()) return std::nullopt;
    return v;
}

std::optional<std::pair<uint64_t, uint64_t>> mem_available_and_total(std::string_view text) {
    std::optional<uint64_t> available, total;
    std::istringstream in{std::string(text)};
    std::string name;
    uint64_t kb = 0;
    std::string unit;
    while (in >> name >> kb) {
        // Discards the rest of the line, such as " kB", so the next round starts at a name.
        std::getline(in, unit);
        if (name == "MemAvailable:") available = kb * 1024;
        if (name == "MemTotal:") total = kb * 1024;
    }
    if (!available || !total) return std::nullopt;
    return std::pair{*available, *total};
}

MemoryReadings read_memory() {
    MemoryReadings r;
    if (auto psi = memory_relief_read_text("/proc/pressure/memory"))
        if (auto full = pressure_full_avg10(*psi); full && *full >= 10.0) r.critical = true;
    if (auto meminfo = memory_relief_read_text("/proc/meminfo"))
        if (auto m = mem_available_and_total(*meminfo); m && m->second > 0 && m->first * 20 < m->second)
            r.critical = true;
    r.footprint = process_footprint();
    struct sysinfo info {};
    if (::sysinfo(&info) == 0) r.memsize = uint64_t(info.totalram) * info.mem_unit;
    return r;
}

bool MemoryRelief::check(Clock::time_point tick_start) {
    // The cast drops fractions, so 1.9 s counts as 1 and is too early. A tick before the last
    // check is refused too.
    if (tick_start < last_check ||
        std::chrono::duration_cast<std::chrono::seconds>(tick_start - last_check).count() < 2)
        return false;
    last_check = tick_start;
    const MemoryReadings r = read();
    // Heavy means more than a third of physical memory: on a 12 GiB machine, above 4 GiB.
    const bool heavy = r.footprint && r.memsize && *r.footprint > *r.memsize / 3;
    if (!r.critical && !heavy) {
        // The pressure is over, so the next one triggers a release at once.
        memory_released = false;
        released_footprint.reset();
        return false;
    }
    bool due = false;
    // With 1000 MB recorded, another release is due only above 1100 MB.
    if (released_footprint && r.footprint && *r.footprint > *released_footprint + *released_footprint / 10)
        due = true;
    else if (!memory_released)
        due = true;
    if (due) {
        memory_released = true;
        // This figure was read before the players free anything, so growing back to the same size
        // doesn't trigger another release.
        released_footprint = r.footprint;
    }
    return due;
}

}  // namespace vindle::desktop
