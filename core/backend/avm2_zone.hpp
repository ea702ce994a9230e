#pragma once
// The host zone of ActionScript 3 dates, fetched in line: the quick test of
// each thread's system zone (the TZ entry and the clock as it found them
// last), else its steps.

#include <cstdint>
#include <cstring>
#include <ctime>

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/backend/locale.hpp"

namespace vindle::avm2_zone {

// What `now` tests in line, kept by each thread's system zone whenever it
// finds the zone by its steps: while the environment is the array `env`,
// the entry at `slot` is `entry` (TZ's, standing in the start environment,
// its text of 16 to 32 bytes with its end mark lying among the start
// texts), that text's first and last 16 bytes (from `last_at`) are `words`,
// and the coarse clock (`time`) lies at or after `sure_from` and a second
// before `sure_until`, the zone is `zone`. `env` is `NO_ENVIRONMENT` while
// the test may not answer: an array no environment is, so that the one
// compare of the environment with it also turns away an environment of none.
inline constinit char* NO_ENVIRONMENT[1] = {nullptr};
struct QuickTest {
    char** env = NO_ENVIRONMENT;
    size_t slot = 0;
    const char* entry = nullptr;
    size_t last_at = 0;
    alignas(16) uint64_t words[4] = {};
    int64_t sure_from = 0, sure_until = 0;
    SystemLocaleBackend::Avm2Zone zone{0, 0, nullptr};
};
extern constinit thread_local QuickTest quick_test;

// The zone by the system zone's steps, for the coarse clock `tick`.
SystemLocaleBackend::Avm2Zone by_steps(int64_t tick);

[[gnu::always_inline]] inline uint64_t word_at(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Whether the quick test holds at `tick` (see `QuickTest`).
[[gnu::always_inline]] inline bool quick_test_holds(const QuickTest& q, int64_t tick) {
    char** env = environ;
    if (env != q.env || env[q.slot] != q.entry || tick < q.sure_from || tick + 1 >= q.sure_until)
        return false;
    const char* text = q.entry;
    const char* last = text + q.last_at;
#if defined(__SSE2__)
    // The two runs of 16 bytes compared at once each, their answers joined.
    const __m128i first = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)),
                                         _mm_load_si128(reinterpret_cast<const __m128i*>(&q.words[0])));
    const __m128i second = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last)),
                                          _mm_load_si128(reinterpret_cast<const __m128i*>(&q.words[2])));
    return _mm_movemask_epi8(_mm_and_si128(first, second)) == 0xFFFF;
#else
    return ((word_at(text) ^ q.words[0]) | (word_at(text + 8) ^ q.words[1]) | (word_at(last) ^ q.words[2]) |
            (word_at(last + 8) ^ q.words[3])) == 0;
#endif
}

// The zone `SystemLocaleBackend::local_time_zone_avm2` gives (the host zone
// now with the one-hour flag), as `SystemLocaleBackend::avm2_zone_now`
// gives it.
[[gnu::always_inline]] inline SystemLocaleBackend::Avm2Zone now() {
    // The coarse clock (the kernel's last tick, behind the precise one by
    // well under a second) is close enough to tell whether now lies inside
    // the span where the standard offset holds whatever the offset, a
    // second before its end.
    const int64_t tick = std::time(nullptr);
    if (quick_test_holds(quick_test, tick)) [[likely]]
        return quick_test.zone;
    return by_steps(tick);
}

}  // namespace vindle::avm2_zone
