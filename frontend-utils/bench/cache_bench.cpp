// The disk cache in the fetch path, in the same run as its anchors:
//
//   Kept1M_ours / Kept1M_anchor      a fresh kept 1 MB movie served from the cache
//                                    vs its body file read whole into memory (goal <= 1.5)
//   Kept1M_anchor_network            the same movie fetched from the loopback server
//                                    (printed as Kept1M/network)
//   Kept64M_ours / Kept64M_anchor / Kept64M_anchor_network   the same with 64 MB
//   Tee_ours / Tee_anchor            a 64 MB download with the cache copying it (every
//                                    timed download kept) vs the same download without
//                                    a cache (goal <= 1.1); Tee_ours counts the copies
//                                    given up on the way as given_up

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "base/fatal.hpp"
#include "frontend-utils/backends/navigator/tests/cache_support.hpp"
#include "frontend-utils/backends/navigator/tests/support.hpp"

namespace vindle::frontend_utils {
namespace {

test::Server& cache_bench_server() {
    static test::Server s;
    return s;
}

test::TempDir& cache_dir() {
    static test::TempDir d;
    return d;
}

HttpCache bench_cache() {
    cache::Options options;
    options.max_bytes = 8ull << 30;
    options.daily_budget = 1ull << 40;
    HttpCache c = HttpCache::open(cache_dir().path(), std::move(options));
    c.wait_loaded(std::chrono::seconds(10));
    return c;
}

std::string movie_url(uint64_t n, std::string_view name) {
    return cache_bench_server().url("/kept/" + std::string(name) + ".swf?n=" + std::to_string(n) +
                                    "&swf=1&zeros=1&cc=max-age%3D86400&etag=%22b%22");
}

// Runs a task to its end on the executor, looking at the queue again as soon as it
// is empty: the test runner's pause of 50 us between looks would be most of the
// time of a small kept body, where the desktop's loop wakes when a job is posted.
template <class T>
T run_now(LocalExecutor& executor, Task<T> task) {
    std::optional<T> result;
    executor.spawn([](Task<T> inner, std::optional<T>& out) -> Task<void> {
        out.emplace(co_await std::move(inner));
    }(std::move(task), result));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!result) {
        if (executor.run_until_idle() == 0) {
            if (std::chrono::steady_clock::now() > deadline) vindle::fatal("a benchmark task did not finish");
            std::this_thread::yield();
        }
    }
    return std::move(*result);
}

// Reads the body chunk by chunk as the player does; its length.
uint64_t fetch_body(test::Backend& b, const std::string& url, benchmark::State& state) {
    auto result = run_now(*b.executor, b.navigator->fetch(Request::get(url)));
    if (!result) {
        state.SkipWithError("fetch failed");
        return 0;
    }
    uint64_t total = 0;
    for (;;) {
        auto chunk = run_now(*b.executor, (*result)->next_chunk());
        if (!chunk) {
            state.SkipWithError("read failed");
            return 0;
        }
        if (!*chunk) break;
        total += (*chunk)->size();
    }
    return total;
}

test::Backend cached_backend() {
    NavigatorOptions options(*url::Url::parse(cache_bench_server().url("/")));
    options.cache = bench_cache();
    return test::Backend(std::move(options));
}

// Writes the kept body file out to the disk, so that neither side of a pair reads it
// while the system is still writing it back (the side run first would pay for that).
void flush_body_file(const std::string& url) {
    const std::string file = (cache_dir().path() / cache::key_name(cache::key_of(url))).string();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// Puts the network estimate back where every run of the player starts it. The
// loopback server answers at memory speed, so after one download the cache
// rightly finds the network faster than the disk it has not measured yet and keeps
// nothing more; a download measured here is decided as a run's first download is.
void as_first_download(const HttpCache& c) {
    c.wait_idle(std::chrono::seconds(60));
    if (auto s = c.try_state()) s->state->network = cache::State{}.network;
}

// Whether the cache holds a copy of `url` (waiting for its writer first).
bool is_kept(const HttpCache& c, const std::string& url) {
    c.wait_idle(std::chrono::seconds(60));
    auto s = c.try_state();
    if (!s) return false;
    auto it = s->state->entries.find(cache::key_of(url));
    return it != s->state->entries.end() && it->second.url == url;
}

// Downloads the movie until it is kept (a writer that falls 16 MiB behind a
// fast download gives the copy up), at most three times.
bool keep(uint64_t n, std::string_view name, benchmark::State& state) {
    test::Backend b = cached_backend();
    std::string url = movie_url(n, name);
    HttpCache c = bench_cache();
    for (int attempt = 0; attempt < 3 && !is_kept(c, url); ++attempt) {
        as_first_download(c);
        if (fetch_body(b, url, state) != n) break;
    }
    if (is_kept(c, url)) {
        flush_body_file(url);
        return true;
    }
    state.SkipWithError("the movie was not kept");
    return false;
}

void kept_ours(benchmark::State& state, uint64_t n, std::string_view name) {
    if (!keep(n, name, state)) return;
    test::Backend b = cached_backend();
    std::string url = movie_url(n, name);
    for (auto _ : state) {
        auto body = fetch_body(b, url, state);
        if (body != n) state.SkipWithError("short body");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * n));
}

// The body file read whole into fresh memory of its size, as serving a kept body
// must hold it (`cat` streams it through one small buffer that stays in the cache,
// and measures less than that, plus the start of a process): one read after another
// into a buffer that is not zeroed first.
void kept_anchor(benchmark::State& state, uint64_t n, std::string_view name) {
    if (!keep(n, name, state)) return;
    const std::string file =
        (cache_dir().path() / cache::key_name(cache::key_of(movie_url(n, name)))).string();
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            state.SkipWithError("the body file cannot be read");
            if (fd >= 0) ::close(fd);
            return;
        }
        const auto size = static_cast<size_t>(st.st_size);
        auto body = std::make_unique_for_overwrite<uint8_t[]>(size);
        // The huge-page advice the cache's reader gives a large body.
        constexpr size_t HUGE_PAGE = 2u << 20;
        if (size >= 4 * HUGE_PAGE) {
            const auto at = reinterpret_cast<std::uintptr_t>(body.get());
            const auto begin = (at + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1), end = (at + size) & ~(HUGE_PAGE - 1);
            if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        }
        size_t got = 0;
        while (got < size) {
            const ssize_t r = ::read(fd, body.get() + got, size - got);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        ::close(fd);
        if (got != n) state.SkipWithError("short body");
        benchmark::DoNotOptimize(body.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * n));
}

void kept_network(benchmark::State& state, uint64_t n, std::string_view name) {
    test::Backend b(NavigatorOptions(*url::Url::parse(cache_bench_server().url("/"))));
    std::string url = movie_url(n, name);
    for (auto _ : state) {
        auto body = fetch_body(b, url, state);
        if (body != n) state.SkipWithError("short body");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * n));
}

constexpr uint64_t MB = 1000000;

void Kept1M_ours(benchmark::State& s) { kept_ours(s, MB, "one"); }
void Kept1M_anchor(benchmark::State& s) { kept_anchor(s, MB, "one"); }
void Kept1M_anchor_network(benchmark::State& s) { kept_network(s, MB, "one"); }
void Kept64M_ours(benchmark::State& s) { kept_ours(s, 64 * MB, "sixtyfour"); }
void Kept64M_anchor(benchmark::State& s) { kept_anchor(s, 64 * MB, "sixtyfour"); }
void Kept64M_anchor_network(benchmark::State& s) { kept_network(s, 64 * MB, "sixtyfour"); }

// A 64 MB download from an idle start, timed from the request to the body's end.
// With the cache, each download is decided as a run's first one (see
// `as_first_download`) and only a download whose copy the cache kept counts: a
// copy given up half way (its writer fell 16 MiB behind) measured less work, so
// that download is made again, at most four times more. A new URL for every
// download of the process, repetitions too: a URL downloaded before would be served
// from its kept copy instead.
void tee(benchmark::State& state, bool on) {
    static uint64_t next = 0;
    std::optional<test::Backend> b;
    std::optional<HttpCache> c;
    if (on) {
        b.emplace(cached_backend());
        c = bench_cache();
    } else {
        b.emplace(NavigatorOptions(*url::Url::parse(cache_bench_server().url("/"))));
    }
    uint64_t given_up = 0;
    for (auto _ : state) {
        for (int attempt = 0;; ++attempt) {
            std::string url =
                movie_url(64 * MB, "tee") + "&i=" + std::to_string(on) + "-" + std::to_string(next++);
            if (c) as_first_download(*c);
            const auto t0 = std::chrono::steady_clock::now();
            const uint64_t body = fetch_body(*b, url, state);
            const auto t1 = std::chrono::steady_clock::now();
            if (body != 64 * MB) {
                state.SkipWithError("short body");
                return;
            }
            if (!c || is_kept(*c, url)) {
                state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
                break;
            }
            ++given_up;
            if (attempt == 4) {
                state.SkipWithError("the downloads were not kept");
                return;
            }
        }
    }
    if (on) state.counters["given_up"] = static_cast<double>(given_up);
    state.SetBytesProcessed(int64_t(state.iterations() * 64 * MB));
}

void Tee_ours(benchmark::State& s) { tee(s, true); }
void Tee_anchor(benchmark::State& s) { tee(s, false); }

BENCHMARK(Kept1M_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(Kept1M_anchor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(Kept1M_anchor_network)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(Kept64M_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(Kept64M_anchor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(Kept64M_anchor_network)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(Tee_ours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(Tee_anchor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
}  // namespace vindle::frontend_utils
