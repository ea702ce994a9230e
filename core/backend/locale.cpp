#include "core/backend/locale.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/backend/avm2_zone.hpp"
#include "core/backend/zone_file.hpp"
#include "core/backend/zone_year.hpp"

namespace vindle {
namespace {

class LibcTimeZone final : public HostTimeZone {
public:
    int32_t offset_at(std::chrono::sys_seconds utc) const override {
        std::time_t t = static_cast<std::time_t>(utc.time_since_epoch().count());
        std::tm tm{};
        if (!localtime_r(&t, &tm)) return 0;
        return static_cast<int32_t>(tm.tm_gmtoff);
    }
};

using namespace std::chrono;

// The zones read from zone files, by the TZ text they were found under
// (none for unset). A script date's zone points at its host zone, so every
// zone read stays for the life of the process; a file that changes on disk
// is read again as a new zone, up to a bound past which the C library
// answers.
class ZoneFiles {
public:
    static ZoneFiles& instance() {
        static ZoneFiles files;
        return files;
    }

    // The zone for `tz`, or null when the C library must answer (no file
    // of it, or one this reader does not take).
    const HostTimeZone* find(const char* tz) {
        const auto path = zone_file_path(tz, std::getenv("TZDIR"));
        if (!path) return nullptr;
        struct stat st {};
        if (::stat(path->c_str(), &st) != 0) return nullptr;
        const Identity id{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        std::lock_guard lock(mutex_);
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            if (it->path == *path && it->id == id) return it->zone.get();
        if (entries_.size() >= MAX_ZONES) return nullptr;
        auto zone = ZoneFile::read(*path);
        if (!zone) return nullptr;
        entries_.push_back(Entry{*path, id, std::move(zone)});
        return entries_.back().zone.get();
    }

private:
    static constexpr size_t MAX_ZONES = 64;
    struct Identity {
        dev_t dev;
        ino_t ino;
        off_t size;
        time_t mtime_s;
        long mtime_ns;
        bool operator==(const Identity&) const = default;
    };
    struct Entry {
        std::string path;
        Identity id;
        std::unique_ptr<ZoneFile> zone;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// The environment the process started with, which the GNU C library hands
// to the functions of .init_array: it lies on the first stack and is never
// freed, so any place inside it can be read whatever happened to the
// environment since. Elsewhere it stays unknown and the places are walked.
char** start_environment = nullptr;
size_t start_environment_len = 0;
// The texts of its entries from the first on, as far as each begins where
// the one before ends (the kernel lays them out so): memory that stays
// readable whatever is written into it, so that a text inside it can be
// read a word at a time past a shorter text's end.
uintptr_t start_texts_begin = 0, start_texts_end = 0;

#ifdef __GLIBC__
void note_start_environment(int, char**, char** envp) {
    start_environment = envp;
    while (envp != nullptr && envp[start_environment_len] != nullptr) ++start_environment_len;
    if (start_environment_len == 0) return;
    const char* end = envp[0];
    for (size_t i = 0; i < start_environment_len && envp[i] == end; ++i) end += std::strlen(end) + 1;
    start_texts_begin = reinterpret_cast<uintptr_t>(envp[0]);
    start_texts_end = reinterpret_cast<uintptr_t>(end);
}

[[gnu::used,
  gnu::section(".init_array")]] void (*note_start_environment_entry)(int, char**,
                                                                     char**) = note_start_environment;
#endif

// The C library's zone, there before any code runs (so that no use of it
// asks whether it is made yet).
constinit const LibcTimeZone libc_zone;

// Whether the `n` bytes (at least one) at `a` and `b` are the same: up to
// 32 by loads from both ends (overlapping), else memcmp.
[[gnu::always_inline]] inline bool same_zone_text_bytes(const char* a, const char* b, size_t n) {
    const auto load = [](const char* p, auto word) {
        std::memcpy(&word, p, sizeof word);
        return word;
    };
    const auto words = [&](size_t at) {
        return (load(a + at, uint64_t{}) ^ load(b + at, uint64_t{})) |
               (load(a + at + 8, uint64_t{}) ^ load(b + at + 8, uint64_t{}));
    };
    if (n > 16 && n <= 32) return (words(0) | words(n - 16)) == 0;
    if (n >= 8 && n <= 16)
        return ((load(a, uint64_t{}) ^ load(b, uint64_t{})) |
                (load(a + n - 8, uint64_t{}) ^ load(b + n - 8, uint64_t{}))) == 0;
    if (n >= 4 && n < 8)
        return ((load(a, uint32_t{}) ^ load(b, uint32_t{})) |
                (load(a + n - 4, uint32_t{}) ^ load(b + n - 4, uint32_t{}))) == 0;
    if (n < 4) return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
    return std::memcmp(a, b, n) == 0;
}

// The system zone and its standard offset, kept per thread for the years
// they were found in and the TZ text they were found under. The zone is the
// file TZ names, read by our own reader, or the C library's where that
// cannot read it; the C library reads TZ only in tzset, so a changed TZ is
// handed to it before it answers. The file is looked at again once a UTC
// year. Within two days of a new year the local year depends on the offset
// now: there the standard offset is kept while the offset found stays in
// force and gives the same local year (our reader tells how long it stays;
// the C library's is asked again each second), and found anew once the
// local year is another.
//
// Every fetch reads the clock and TZ's entry again. When the entry found
// last stands in the start environment among the texts laid out at start,
// the fetch that finds it in its place, its whole text ("TZ=", the value
// and the end mark) the one kept and the clock inside the span kept is a
// few loads and compares (for a text of 16 to 32 bytes, four words compared
// with four kept, in line). When TZ was found absent, the fetch that finds
// the environment holding the entries it held then and the clock inside
// the span kept is one compare of the array; anything else takes the steps
// below.
class SystemZone {
public:
    [[gnu::always_inline]] LocalTimeZone::System now(bool one_hour) {
        // The coarse clock, as `avm2_zone::now` reads it.
        const int64_t tick = std::time(nullptr);
        const avm2_zone::QuickTest& q = avm2_zone::quick_test;
        if (avm2_zone::quick_test_holds(q, tick)) [[likely]]
            return {q.zone.standard, one_hour, q.zone.host};
        return now_by_steps(sys_seconds{seconds(tick)}, one_hour);
    }

    // `now(true)` by the steps, with the rules of its host (kept with it).
    SystemLocaleBackend::Avm2Zone avm2_by_steps(int64_t tick) {
        const LocalTimeZone::System z = now_by_steps(sys_seconds{seconds(tick)}, true);
        return {z.standard, rules_, z.host};
    }

private:
    [[gnu::noinline]] LocalTimeZone::System now_by_steps(sys_seconds tick, bool one_hour) {
        char** env = environ;
        if (env != nullptr && env == fast_env_ && env[slot_] == entry_ &&
            same_zone_text_bytes(entry_, kept_, tz_len_ + 4) && tick >= year_.sure_from &&
            tick + seconds(1) < year_.sure_until)
            return {year_.standard, one_hour, zone_};
        if (env != nullptr && env == fast_absent_env_ && tick >= year_.sure_from &&
            tick + seconds(1) < year_.sure_until && same_entries_as_without_tz(env))
            return {year_.standard, one_hour, zone_};
        return by_steps(tick, one_hour);
    }

    [[gnu::noinline]] LocalTimeZone::System by_steps(sys_seconds tick, bool one_hour) {
        const LocalTimeZone::System z = kept_or_found(tick, one_hour);
        // The quick test holds while the entry is where it was found in the
        // start environment and its text where it was kept from.
        fast_env_ = valid_ && env_ != nullptr && env_ == start_environment && slot_ < start_environment_len &&
                            text_by_words_ != nullptr && entry_ + 3 == text_by_words_
                        ? env_
                        : nullptr;
        // A text of 16 to 32 bytes is compared as four words kept with it,
        // in line (`avm2_zone::quick_test_holds`).
        const size_t n = tz_len_ + 4;
        avm2_zone::QuickTest& q = avm2_zone::quick_test;
        q.env = fast_env_ != nullptr && n >= 16 && n <= 32 ? fast_env_ : avm2_zone::NO_ENVIRONMENT;
        if (q.env != avm2_zone::NO_ENVIRONMENT) {
            q.slot = slot_;
            q.entry = entry_;
            q.last_at = n - 16;
            q.words[0] = avm2_zone::word_at(kept_);
            q.words[1] = avm2_zone::word_at(kept_ + 8);
            q.words[2] = avm2_zone::word_at(kept_ + q.last_at);
            q.words[3] = avm2_zone::word_at(kept_ + q.last_at + 8);
            q.sure_from = year_.sure_from.time_since_epoch().count();
            q.sure_until = year_.sure_until.time_since_epoch().count();
            q.zone = {year_.standard, rules_, zone_};
        }
        // And the one of an absent TZ while the zone was found without it.
        fast_absent_env_ = valid_ && !tz_set_ ? absent_env_ : nullptr;
        return z;
    }

    LocalTimeZone::System kept_or_found(sys_seconds tick, bool one_hour) {
        const char* tz = tz_variable();
        if (valid_ && same_tz(tz)) {
            if (tick >= year_.sure_from && tick + seconds(1) < year_.sure_until)
                return {year_.standard, one_hour, zone_};
            const auto t = floor<seconds>(system_clock::now());
            if (t == held_at_) return {year_.standard, one_hour, zone_};
            if (year_.holds_at(*zone_, t)) {
                held_at_ = t;
                return {year_.standard, one_hour, zone_};
            }
            return refresh(tz, t, false, one_hour);
        }
        return refresh(tz, floor<seconds>(system_clock::now()), true, one_hour);
    }

    LocalTimeZone::System refresh(const char* tz, sys_seconds t, bool maybe_changed, bool one_hour) {
        const bool changed = maybe_changed && (!valid_ || !same_tz(tz));
        const year y = year_month_day{floor<days>(t)}.year();
        if (changed || y != checked_year_) {
            zone_ = ZoneFiles::instance().find(tz);
            if (zone_ == nullptr) {
                zone_ = &libc_zone;
                if (changed) tzset();
            }
            rules_ = zone_->rules_id();
            checked_year_ = y;
        }
        valid_ = false;
        year_ = ZoneYear::at(*zone_, t);
        held_at_ = t;
        tz_set_ = tz != nullptr;
        text_by_words_ = nullptr;
        if (tz_set_) {
            // Kept with its end mark, which the words compared take in.
            const size_t n = std::strlen(tz);
            if (n >= MAX_TEXT) return {year_.standard, one_hour, zone_};
            std::memcpy(kept_ + 3, tz, n + 1);
            tz_len_ = n;
            // getenv's answer follows its entry's "TZ=".
            const auto at = reinterpret_cast<uintptr_t>(tz);
            if (at >= start_texts_begin + 3 && at < start_texts_end && n + 1 <= start_texts_end - at)
                text_by_words_ = tz;
        }
        valid_ = true;
        return {year_.standard, one_hour, zone_};
    }

    // TZ's value as getenv("TZ") finds it, without comparing the names of
    // the variables before it. The entry found the last time is taken again
    // while the environment is the same array and that entry, still named
    // TZ, stands at the same place: setenv, putenv and unsetenv replace, drop
    // or move entries and add new ones after the others, so no other TZ can
    // stand before it, and its text is read anew (a putenv string may be
    // rewritten in place). Outside the start environment the places before
    // it are walked to their end mark first, so nothing is read past the end
    // of a shorter array made at the same address.
    //
    // An absent TZ is taken as absent again while the environment is the
    // same array holding the same entries in the same places: setenv and
    // putenv of a new name put its entry in the place of the end mark (in
    // this array or a new one), and an array holding the same entries holds
    // the same names, so no TZ can have come in. As for the entries before
    // the one found, a text renamed to TZ in place is not looked for.
    const char* tz_variable() {
        char** env = environ;
        if (env != nullptr && env == env_) {
            bool inside = env == start_environment && slot_ < start_environment_len;
            if (!inside) {
                size_t i = 0;
                while (i < slot_ && env[i] != nullptr) ++i;
                inside = i == slot_;
            }
            if (inside && env[slot_] == entry_ && std::memcmp(entry_, "TZ=", 3) == 0) return entry_ + 3;
        }
        if (env != nullptr && env == absent_env_ && same_entries_as_without_tz(env)) return nullptr;
        const char* tz = std::getenv("TZ");
        env_ = nullptr;
        absent_env_ = nullptr;
        if (env == nullptr) return tz;
        if (tz == nullptr) {
            keep_entries_without_tz(env);
            return tz;
        }
        for (size_t i = 0; env[i] != nullptr; ++i) {
            if (env[i] + 3 != tz) continue;
            env_ = env;
            slot_ = i;
            entry_ = env[i];
            break;
        }
        return tz;
    }

    // Keeps the places of `env` (where getenv found no TZ) and its end mark,
    // unless there are too many to keep.
    void keep_entries_without_tz(char** env) {
        size_t n = 0;
        while (env[n] != nullptr)
            if (++n > MAX_ENTRIES_WITHOUT_TZ) return;
        std::memcpy(entries_without_tz_, env, (n + 1) * sizeof(char*));
        entries_without_tz_len_ = n;
        absent_env_ = env;
    }

    // Whether `env` (the array kept without TZ) holds the entries kept, with
    // its end mark where it was. The start environment may be read to its
    // length at start whatever it holds now, so it is compared at once; any
    // other array only up to the first place that differs, so nothing is
    // read past the end mark of a shorter array made at the same address.
    bool same_entries_as_without_tz(char** env) const {
        const size_t n = entries_without_tz_len_;
        if (env == start_environment && n <= start_environment_len)
            return std::memcmp(env, entries_without_tz_, (n + 1) * sizeof(char*)) == 0;
        for (size_t i = 0; i <= n; ++i)
            if (env[i] != entries_without_tz_[i]) return false;
        return true;
    }

    // Whether `tz` is the text kept. A text inside the start environment's
    // texts with room for the kept one is compared a word at a time (the
    // kept copy holds the end mark, so a shorter text differs at its own);
    // any other only up to its end.
    bool same_tz(const char* tz) const {
        if (tz == nullptr) return !tz_set_;
        if (!tz_set_) return false;
        if (tz == text_by_words_) return same_zone_text_bytes(tz, kept_ + 3, tz_len_ + 1);
        return std::strncmp(tz, kept_ + 3, tz_len_) == 0 && tz[tz_len_] == 0;
    }

    static constexpr size_t MAX_TEXT = 256;
    static constexpr size_t MAX_ENTRIES_WITHOUT_TZ = 255;

    char** env_ = nullptr;  // none: TZ is looked up by name
    size_t slot_ = 0;
    const char* entry_ = nullptr;
    // The environment last found without TZ (none: not known), and its
    // entries then with their end mark.
    char** absent_env_ = nullptr;
    size_t entries_without_tz_len_ = 0;
    char* entries_without_tz_[MAX_ENTRIES_WITHOUT_TZ + 1] = {};
    // `env_` while the quick test of `now_by_steps` may answer, else none.
    char** fast_env_ = nullptr;
    // `absent_env_` while the quick test of `now` for an absent TZ may
    // answer, else none.
    char** fast_absent_env_ = nullptr;

    bool valid_ = false;
    bool tz_set_ = false;
    // The entry's whole text: "TZ=", the value kept and its end mark.
    char kept_[3 + MAX_TEXT] = {'T', 'Z', '='};
    size_t tz_len_ = 0;
    // The value last found, when it and its entry's "TZ=" lie where they
    // may be compared by words (only while the rest is valid).
    const char* text_by_words_ = nullptr;
    ZoneYear year_;
    // The last second it was found to hold at (it holds where it was found).
    sys_seconds held_at_ = sys_seconds::min();
    year checked_year_{0};
    const HostTimeZone* zone_ = &libc_zone;
    uint32_t rules_ = 0;  // zone_->rules_id(), kept with it
};

// Each thread's, made before any code runs (no guard read on a fetch).
constinit thread_local SystemZone system_zone;

}  // namespace

const HostTimeZone& HostTimeZone::system() { return libc_zone; }

namespace {

[[gnu::noinline]] LocalTimeZone zone_of_other_host_now(bool one_hour, const HostTimeZone& host) {
    return LocalTimeZone{LocalTimeZone::System{
        ZoneYear::at(host, floor<seconds>(system_clock::now())).standard, one_hour, &host}};
}

}  // namespace

LocalTimeZone LocalTimeZone::system_now(bool one_hour, const HostTimeZone& host) {
    if (&host == &libc_zone) [[likely]]
        return LocalTimeZone{system_zone.now(one_hour)};
    return zone_of_other_host_now(one_hour, host);
}

int32_t LocalTimeZone::offset_at_utc(sys_seconds utc) const {
    if (auto* f = std::get_if<Fixed>(&value)) return f->offset;
    const auto& s = std::get<System>(value);
    return System::read(s.host->offset_at(utc), s.standard, s.one_hour);
}

int32_t LocalTimeZone::offset_at_local(LocalDateTime local_ns) const {
    return offsets_at_local(local_ns).to_utc;
}

LocalTimeZone::LocalOffsets LocalTimeZone::offsets_at_local(LocalDateTime local_ns) const {
    if (auto* f = std::get_if<Fixed>(&value)) return {f->offset, f->offset, true};
    const auto& s = std::get<System>(value);
    const local_seconds local = floor<seconds>(local_ns);
    return host_offsets_at_local(*s.host, s.standard, s.one_hour, local.time_since_epoch().count());
}

std::optional<UtcInstant> LocalTimeZone::from_local_datetime(LocalDateTime local) const {
    const int32_t offset = offset_at_local(local);
    const auto utc = UtcInstant{local.time_since_epoch() - seconds(offset)};
    // The script Date range: 8.64e15 ms either side of the epoch.
    constexpr auto limit = microseconds(8'640'000'000'000'000'000);
    if (utc.time_since_epoch() > limit || utc.time_since_epoch() < -limit) return std::nullopt;
    return utc;
}

UtcDateTime SystemLocaleBackend::get_current_date_time() {
    return time_point_cast<nanoseconds>(system_clock::now());
}

int32_t SystemLocaleBackend::get_timezone() {
    const auto zone = LocalTimeZone::system_now(false);
    return std::get<LocalTimeZone::System>(zone.value).host->offset_at(floor<seconds>(system_clock::now()));
}

LocalTimeZone SystemLocaleBackend::local_time_zone() { return LocalTimeZone{system_zone.now(true)}; }

LocalTimeZone SystemLocaleBackend::local_time_zone_avm2() { return LocalTimeZone{system_zone.now(true)}; }

SystemLocaleBackend::Avm2Zone SystemLocaleBackend::avm2_zone_now() { return avm2_zone::now(); }

namespace avm2_zone {

constinit thread_local QuickTest quick_test;

SystemLocaleBackend::Avm2Zone by_steps(int64_t tick) { return system_zone.avm2_by_steps(tick); }

}  // namespace avm2_zone

}  // namespace vindle
