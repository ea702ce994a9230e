// The filter thread pool, the thread count, worker reservations in the shared
// CPU budget and the cutting of work into row chunks.

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include <fmt/format.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include "base/log.hpp"
#include "render/software/engine.hpp"
#include "render/software/filters/filters.hpp"

namespace vindle::render_software::filters {

// Decides how many threads the filters may use and spreads rows of work over them. A caller
// reserves threads with a Workers object and passes its count to the row cutter, which hands
// chunks to the pool or, without one, runs them in order on the calling thread. The thread count
// is looked up anew each time, but the pool keeps the size it had on first use. Reservations go
// through a shared atomic budget, so concurrent filters divide the threads between them.
uint64_t filter_threads() {
    uint64_t v = 0;
    if (parse_count(std::getenv("VINDLE_FILTER_THREADS"), v)) return std::max<uint64_t>(v, 1);
    // The minimum of 1 matters to Workers, which subtracts 1 from this unsigned count.
    return std::max<uint64_t>(engine::raster_threads(), 1);
}

namespace {

// Names, raises and marks every pool thread the first time it enters the pool.
class PoolObserver final : public tbb::task_scheduler_observer {
public:
    explicit PoolObserver(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) {}
    void on_scheduler_entry(bool is_worker) override {
        thread_local bool seen = false;
        // Threads that merely join the arena to run their own work are not workers and keep their
        // names.
        if (!is_worker || seen) return;
        seen = true;
        const unsigned n = ++next_;
        // Thread names hold 15 characters: "raster-filter-1".."raster-filter-9"
        // fit, later numbers use the shorter "raster-filt-".
        std::string name = fmt::format("raster-filter-{}", n);
        if (name.size() > 15) name = fmt::format("raster-filt-{}", n);
        // From 1000 on even the shorter name has 16 characters, and the system call rejects names
        // that long, so it is cut.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        qos::raise_frame_thread();
        engine::RECOVERABLE = true;
    }

private:
    std::atomic<unsigned> next_{0};
};

}  // namespace

// The arena is declared before the observer because the observer is built from it.
class FilterPool {
public:
    explicit FilterPool(int threads) : arena(threads), observer(arena) {}
    tbb::task_arena arena;
    PoolObserver observer;
};

FilterPool* filter_pool() {
    // Built once, even when several threads arrive together. A failure is remembered as null and
    // not retried. The released pool is never deleted, so its threads can't outlive it at exit.
    static FilterPool* pool = []() -> FilterPool* {
        const uint64_t threads = std::min<uint64_t>(filter_threads(), 1024);
        qos::log_once();
        try {
            auto made = std::make_unique<FilterPool>(static_cast<int>(threads));
            made->arena.initialize();
            made->observer.observe(true);
            return made.release();
        } catch (const std::exception& e) {
            vindle::logger("vindle_render_software::filters")
                ->warn("Couldn't start the filter threads, filtering on one: {}", e.what());
            return nullptr;
        }
    }();
    return pool;
}

void each_in_parallel(size_t chunks, uint64_t workers, const std::function<void(size_t)>& step) {
    if (workers >= 2 && chunks >= 2) {
        if (FilterPool* pool = filter_pool()) {
            const size_t tasks = static_cast<size_t>(std::min<uint64_t>(workers, chunks));
            // Shared counter that hands out each chunk index once; a thread that finishes early
            // simply takes the next.
            std::atomic<size_t> next{0};
            auto drain = [&] {
                for (size_t i = next.fetch_add(1); i < chunks; i = next.fetch_add(1)) step(i);
            };
            pool->arena.execute([&] {
                tbb::task_group group;
                // Starts at 1 because the calling thread drains chunks too.
                for (size_t t = 1; t < tasks; ++t) group.run(drain);
                drain();
                // The tasks hold references to next and step, so they must end before this call
                // returns.
                group.wait();
            });
            return;
        }
    }
    for (size_t i = 0; i < chunks; ++i) step(i);
}

Workers::Workers(uint64_t pixels) {
    // Work under 65536 pixels, such as 255 by 255, stays on one thread.
    const uint64_t wanted = pixels >= 65536 ? filter_threads() - 1 : 0;
    if (wanted == 0) return;
    auto& b = budget::BUDGET;
    // Without a budget the full wish is granted, and reserved_ stays false so that the destructor
    // gives nothing back.
    if (!b.set_up.load(std::memory_order_acquire)) {
        granted_ = wanted;
        return;
    }
    const uint64_t total = b.total.load(std::memory_order_acquire);
    const uint64_t limit = b.mode.load(std::memory_order_acquire) == 1
                               ? std::max<uint64_t>(total > 0 ? total - 1 : 0, 1)
                               : total;
    uint64_t used = b.in_use.load(std::memory_order_acquire);
    for (;;) {
        // May grant less than wanted: with limit 8, 5 in use and 7 wanted, it grants 3 and count()
        // is 4.
        const uint64_t free = limit > used ? limit - used : 0;
        const uint64_t grant = std::min(wanted, free);
        if (grant == 0) return;
        // A failed exchange reloads used, so the next round works out the grant from the current
        // value.
        if (b.in_use.compare_exchange_weak(used, used + grant, std::memory_order_acq_rel)) {
            granted_ = grant;
            reserved_ = true;
            return;
        }
    }
}

Workers::~Workers() {
    if (reserved_) budget::BUDGET.in_use.fetch_sub(granted_, std::memory_order_acq_rel);
}

size_t rows_per_chunk(size_t h, uint64_t workers) {
    if (workers >= 2) {
        const uint64_t per = 4 * workers;
        // Aims at four chunks per worker to even out the load: 1000 rows and 4 workers give 63
        // rows each, while 100 rows would give 7 and are raised to 16.
        return std::max<size_t>(static_cast<size_t>((h + per - 1) / per), 16);
    }
    return std::max<size_t>(h, 1);
}

void for_row_chunks(size_t h, uint64_t workers, const std::function<void(size_t, size_t, size_t)>& step) {
    if (h == 0) return;
    const size_t rows = rows_per_chunk(h, workers);
    const size_t chunks = (h + rows - 1) / rows;
    each_in_parallel(chunks, workers, [&](size_t k) {
        const size_t first = k * rows;
        // The last chunk may be shorter: 100 rows in chunks of 16 end with one of 4.
        step(k, first, std::min(rows, h - first));
    });
}

}  // namespace vindle::render_software::filters
