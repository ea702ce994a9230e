/*
 * Draws a list of tasks on the calling thread and on detached helper threads at once. run_work
 * queues one pointer to the same Work for each helper wanted; then the caller and the helpers all
 * go through Work::run and claim task indexes from one atomic counter. Pixels land in a slot per
 * task, while entries go into their own bitmaps. The caller sleeps until the finished count
 * reaches the total, then takes in the helpers' warnings. A late helper finds no index left and
 * drops its pointer, which is why the Work is shared.
 */
#include "render/software/pool.hpp"

#include <immintrin.h>
#include <pthread.h>

#include <deque>
#include <string>
#include <system_error>
#include <thread>

#include "base/log.hpp"
#include "render/software/bitmap/soft_bitmap.hpp"
#include "render/software/engine.hpp"
#include "render/software/filters/filters.hpp"

namespace vindle::render_software {

namespace {

class Pool {
public:
    static Pool& get() {
        static Pool* pool = new Pool();  // lives for the process, as its threads do
        return *pool;
    }

    // n counts the caller, so n = 4 asks for three helpers: with one already running, two more are
    // started and three pointers are queued. With six running still only three are queued, which
    // limits how many threads join this Work.
    void offer(const std::shared_ptr<Work>& work, uint64_t n) {
        const uint64_t wanted = n > 0 ? n - 1 : 0;
        uint64_t started;
        {
            std::lock_guard lock(spawn_lock_);
            while (started_ < wanted && !failed_) {
                const uint64_t index = started_ + 1;
                try {
                    std::thread t([this, index] { band_body(index); });
                    t.detach();
                    // Counted before the wait below, whose condition compares ready_ with
                    // started_. As spawn_lock_ is held throughout, one thread starts at a time and
                    // the two counts meet again before the next.
                    ++started_;
                    // Wait for the thread's start-up (name, drawing state):
                    // a thread still starting when the process exits would
                    // meet statics that are already destroyed.
                    std::unique_lock ready(ready_lock_);
                    ready_wake_.wait(ready, [this] { return ready_ == started_; });
                } catch (const std::system_error& e) {
                    vindle::logger("vindle_render_software::engine")
                        ->warn("Couldn't start a raster band thread, drawing without: {}", e.what());
                    // Set for the life of the process: later calls make do with the threads that
                    // did start, and the min below queues nothing when there are none.
                    failed_ = true;
                }
            }
            started = started_;
        }
        {
            std::lock_guard lock(queue_lock_);
            for (uint64_t i = 0; i < std::min(started, wanted); ++i) queue_.push_back(work);
        }
        wake_.notify_all();
    }

    uint64_t started() {
        std::lock_guard lock(spawn_lock_);
        return started_;
    }

private:
    void band_body(uint64_t index) {
        const std::string name = "raster-band-" + std::to_string(index);
        // Linux refuses a thread name longer than 15 characters: raster-band-999 just fits, and
        // raster-band-1000 is cut to raster-band-100.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        qos::raise_frame_thread();
        tarnstrip::Tarnstrip ts;
        {
            std::lock_guard ready(ready_lock_);
            ++ready_;
        }
        ready_wake_.notify_all();
        for (;;) {
            std::shared_ptr<Work> work;
            {
                std::unique_lock lock(queue_lock_);
                wake_.wait(lock, [this] { return !queue_.empty(); });
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            // A new set for each Work, so that one Work's warnings don't reach the caller of
            // another.
            tarnstrip::Warned warned;
            work->run(ts, warned, true);
        }
    }

    std::mutex queue_lock_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Work>> queue_;
    std::mutex spawn_lock_;
    uint64_t started_ = 0;
    bool failed_ = false;
    std::mutex ready_lock_;
    std::condition_variable ready_wake_;
    uint64_t ready_ = 0;
};

}  // namespace

uint64_t band_threads_started() { return Pool::get().started(); }

Work::Work(std::vector<Task> tasks, render::Color clear, bool antialias, stages::Context context)
    : tasks_(tasks.size()),
      results_(tasks.size()),
      total_(tasks.size()),
      clear_(clear),
      antialias_(antialias),
      context_(context) {
    for (size_t i = 0; i < tasks.size(); ++i) tasks_[i].task = std::move(tasks[i]);
}

void Work::count_finished() {
    std::lock_guard lock(finished_lock_);
    if (++finished_ == total_) all_done_.notify_all();
}

void Work::wait_all() {
    std::unique_lock lock(finished_lock_);
    all_done_.wait(lock, [this] { return finished_ == total_; });
}

// Moves the result out, so it can be taken once, and only after wait_all. An entry task leaves its
// slot as it was made: no pixels and a size of 0 by 0.
Work::Result Work::take_result(size_t i) {
    std::lock_guard lock(results_[i].lock);
    return std::move(results_[i].result);
}

std::vector<std::string_view> Work::take_unsupported() {
    std::lock_guard lock(unsupported_lock_);
    return std::move(unsupported_);
}

void Work::merge_warned(tarnstrip::Warned& into) {
    std::lock_guard lock(warned_lock_);
    into.merge(warned_);
    warned_.clear();
}

void Work::add_warned(const tarnstrip::Warned& from) {
    std::lock_guard lock(warned_lock_);
    warned_.insert(from.begin(), from.end());
}

void Work::run(tarnstrip::Tarnstrip& ts, tarnstrip::Warned& warned, bool band_thread) {
    stages::ContextGuard context(context_);
    // Only band threads wait for a budget slot. The caller draws without asking, so the work goes
    // on to its end even when no slot comes free.
    const bool under_budget = band_thread && budget::on();
    for (;;) {
        bool slot = false;
        if (under_budget) {
            for (uint32_t tries = 0;; ++tries) {
                if (!budget::on()) break;
                if (budget::try_take()) {
                    slot = true;
                    break;
                }
                if (next_.load() >= total_) return;
                if (tries < 63)
                    _mm_pause();
                else
                    std::this_thread::yield();
            }
        }
        // Each index is handed out once, without a lock. The counter runs past total_, since a
        // thread that comes for more adds one before it sees the end: with 5 tasks and 3 threads
        // it can reach 8.
        const size_t i = next_.fetch_add(1);
        if (i >= total_) {
            if (slot) budget::give_back();
            return;
        }
        std::optional<Task> task;
        {
            std::lock_guard lock(tasks_[i].lock);
            task = std::exchange(tasks_[i].task, std::nullopt);
        }
        if (!task) {
            if (slot) budget::give_back();
            continue;
        }
        if (auto* p = std::get_if<PartTask>(&*task)) {
            const auto [x, y, w, h] = p->part.rect;
            Result r;
            r.size = {w, h};
            r.pixels =
                tarnstrip::render_part(ts, warned, std::move(p->part.commands), static_cast<int32_t>(x),
                                       static_cast<int32_t>(y), w, h, clear_, antialias_);
            {
                std::lock_guard lock(results_[i].lock);
                results_[i].result = std::move(r);
            }
        } else {
            auto names =
                draw_whole_entry(ts, warned, std::move(std::get<EntryTask>(*task).entry), antialias_);
            if (!names.empty()) {
                std::lock_guard lock(unsupported_lock_);
                unsupported_.insert(unsupported_.end(), names.begin(), names.end());
            }
        }
        // A band thread hands its warnings over before the task counts as
        // finished: the caller merges them as soon as the last task is.
        if (band_thread) add_warned(warned);
        // Comes after the result is stored, since the caller may read the slots as soon as the
        // last task is counted.
        count_finished();
        if (slot) budget::give_back();
    }
}

std::shared_ptr<Work> run_work(tarnstrip::Tarnstrip& ts, tarnstrip::Warned& warned, std::vector<Task> tasks,
                               render::Color clear, bool antialias, stages::Context context,
                               uint64_t threads) {
    auto work = std::make_shared<Work>(std::move(tasks), clear, antialias, context);
    Pool::get().offer(work, threads);
    work->run(ts, warned, false);
    // The caller draws nothing while it sleeps in wait_all, so a slot is lent out for that time
    // and taken back by plain addition, without waiting for a free one. The choice is kept in give
    // so that both halves happen or neither does, even if the budget is switched meanwhile.
    const bool give = budget::on() && budget::FORCED > 0;
    if (give) budget::give_back();
    work->wait_all();
    if (give) budget::BUDGET.in_use.fetch_add(1);
    work->merge_warned(warned);
    return work;
}

std::vector<std::string_view> draw_whole_entry(tarnstrip::Tarnstrip& ts, tarnstrip::Warned& warned,
                                               render::BitmapCacheEntry entry, bool antialias) {
    SoftBitmap& bitmap = as_soft(entry.handle);
    const auto [w, h] = bitmap.size();
    // The sides are cast to 16 bits below, so larger ones must be turned away first.
    if (w == 0 || h == 0 || w > MAX_STRIP_SIDE || h > MAX_STRIP_SIDE) return {};
    tarnstrip::VDraw layer(tarnstrip::new_part_context(ts, static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                                                       entry.clear, antialias),
                           warned, ts, 0, 0, w, h, antialias);
    std::move(entry.commands).execute(layer);
    auto ctx = layer.take_context();
    std::optional<raster::Surface> surface;
    {
        stages::Scope scope;
        surface = bitmap.take_for_redraw();
        if (!surface) surface = raster::Surface::make(w, h);
        tarnstrip::rasterize_into(*ctx, ts, surface->pixels(), w, h);
        scope.end(stages::Stage::Rasterize, uint64_t{w} * h);
    }
    std::vector<std::string_view> names;
    if (!entry.filters.empty()) names = filters::apply(*surface, entry.filters);
    stages::Scope scope;
    bitmap.set_surface(std::move(*surface));
    scope.end(stages::Stage::CopyOut, uint64_t{w} * h);
    return names;
}

}  // namespace vindle::render_software
