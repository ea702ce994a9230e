#pragma once
// The band threads: a process-wide pool of "raster-band-{}" threads, started
// on demand and kept for the process, that help the raster thread draw parts
// of a frame or bitmap and whole small cache entries.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "render/software/frame.hpp"
#include "render/software/stages.hpp"
#include "render/software/strip/tarnstrip.hpp"

namespace vindle::render_software {

// A rectangle of a frame or bitmap, drawn into a new buffer of its size.
struct PartTask {
    Part part;
};
// A whole cache entry drawn straight into its bitmap.
struct EntryTask {
    render::BitmapCacheEntry entry;
};
using Task = std::variant<PartTask, EntryTask>;

// Work shared between the caller and the band threads.
class Work {
public:
    Work(std::vector<Task> tasks, render::Color clear, bool antialias, stages::Context context);

    struct Result {
        std::optional<std::vector<uint8_t>> pixels;
        std::pair<uint32_t, uint32_t> size{0, 0};
    };

    // Claims and draws tasks until none is left.
    void run(tarnstrip::Tarnstrip& tarnstrip, tarnstrip::Warned& warned, bool band_thread);
    void count_finished();
    void wait_all();

    size_t total() const { return total_; }
    Result take_result(size_t i);
    std::vector<std::string_view> take_unsupported();
    void merge_warned(tarnstrip::Warned& into);
    void add_warned(const tarnstrip::Warned& from);

private:
    struct Slot {
        std::mutex lock;
        std::optional<Task> task;  // none once taken
    };
    struct ResultSlot {
        std::mutex lock;
        Result result;
    };
    std::vector<Slot> tasks_;
    std::vector<ResultSlot> results_;
    const size_t total_;
    std::atomic<size_t> next_{0};
    std::mutex finished_lock_;
    std::condition_variable all_done_;
    size_t finished_ = 0;
    std::mutex warned_lock_;
    tarnstrip::Warned warned_;
    std::mutex unsupported_lock_;
    std::vector<std::string_view> unsupported_;
    const render::Color clear_;
    const bool antialias_;
    const stages::Context context_;
};

// Draws every task with the caller and up to n - 1 band threads (n >= 2) and
// answers the finished Work.
std::shared_ptr<Work> run_work(tarnstrip::Tarnstrip& tarnstrip, tarnstrip::Warned& warned,
                               std::vector<Task> tasks, render::Color clear, bool antialias,
                               stages::Context context, uint64_t threads);

// Band threads started so far (for tests).
uint64_t band_threads_started();

// Draws a cache entry whole into its bitmap (the strip path): a render context
// of the bitmap's size cleared with the entry's colour, the entry's commands,
// the bitmap's own buffer when it has this size, the entry's filters, and the
// new pixels installed. Answers the names of filters that were not applied.
// Nothing is drawn for a zero side or one above 65,535.
std::vector<std::string_view> draw_whole_entry(tarnstrip::Tarnstrip& tarnstrip, tarnstrip::Warned& warned,
                                               render::BitmapCacheEntry entry, bool antialias);

}  // namespace vindle::render_software
