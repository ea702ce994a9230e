#pragma once
// The raster thread "software-raster": it keeps one Raster state for its life,
// takes one Job at a time and answers each with a Done. The same Raster also
// draws on the backend's own thread when frames are drawn without a worker.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "render/software/draw.hpp"
#include "render/software/frame.hpp"
#include "render/software/stages.hpp"
#include "render/software/strip/tarnstrip.hpp"

namespace vindle::render_software {

// A drawing state: the strip rasterizer's per-thread state, the names already
// warned about, the frame buffer it draws into and the band thread count.
class Raster {
public:
    // `paths`: draw with the path drawing layer instead of the strip layer.
    Raster(std::shared_ptr<FrameSurface> frame, uint64_t threads, bool tracing, bool paths = false);

    // Draws one job: ages the strip cache, redraws the cache entries level by
    // level, then the frame.
    Done execute(Job job);
    // Draws the parts (on the band threads when large enough); one result per
    // part, in order.
    std::vector<DrawnPart> render_parts(std::vector<Part> parts, render::Color clear, bool antialias,
                                        stages::Context context);
    // Draws the commands over the surface with the path drawing layer and
    // returns it. The rasteriser's exceptions (failed allocations) end the
    // program here rather than escaping from a worker thread.
    raster::Surface run(raster::Surface surface, bool antialias, render::CommandList commands);

    tarnstrip::Tarnstrip tarnstrip;
    tarnstrip::Warned warned;
    std::shared_ptr<FrameSurface> frame_surface;
    uint64_t threads;
    bool tracing;
    bool paths;
    DrawStats stats;

private:
    // Pixel buffers of the frame's parts, handed back once pasted into the
    // frame: the next frame's parts are drawn into them.
    std::vector<std::vector<uint8_t>> spare_parts;

    void draw_entries(std::vector<JobEntry>& entries, bool antialias,
                      std::vector<std::string_view>& warnings);
    void draw_serial(JobEntry& entry, bool antialias, std::vector<std::string_view>& warnings);
    void draw_frame(Job& job, Done& done);
    // Whether the parts are drawn on the band threads (else on this one).
    bool on_band_threads(const std::vector<Part>& parts) const;
    // How many threads (this one included) draw the parts: one for each
    // PIXELS_A_THREAD of them at most, so that a small redraw wakes few.
    uint64_t threads_for(const std::vector<Part>& parts) const;
    static constexpr uint64_t PIXELS_A_THREAD = 65536;
    // Draws the frame's parts on this thread straight into the frame; false
    // (nothing drawn) when the frame isn't of the job's size.
    bool draw_parts_into_frame(std::vector<Part>& parts, const Job& job, bool whole, Done& done);
};

// An unbounded channel with one sender and one receiver; either end closing
// makes the other side's operations fail.
template <typename T>
class Channel {
public:
    // False (and `value` untouched) when the receiver is gone.
    bool send(T& value) {
        {
            std::lock_guard lock(lock_);
            if (receiver_gone_) return false;
            queue_.push_back(std::move(value));
        }
        ready_.notify_one();
        return true;
    }
    // None when the queue is empty and the sender is gone.
    std::optional<T> receive() {
        std::unique_lock lock(lock_);
        ready_.wait(lock, [this] { return !queue_.empty() || sender_gone_; });
        if (queue_.empty()) return std::nullopt;
        T v = std::move(queue_.front());
        queue_.pop_front();
        return v;
    }
    void close_sender() {
        {
            std::lock_guard lock(lock_);
            sender_gone_ = true;
        }
        ready_.notify_all();
    }
    void close_receiver() {
        std::lock_guard lock(lock_);
        receiver_gone_ = true;
        queue_.clear();
    }

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<T> queue_;
    bool sender_gone_ = false;
    bool receiver_gone_ = false;
};

// The backend's handle on the raster thread.
class Worker {
public:
    // Starts "software-raster" with the Raster; a refused start ends the
    // program ("The raster thread ...").
    static std::unique_ptr<Worker> spawn(std::unique_ptr<Raster> raster);
    // Closes the job channel and joins the thread (after the job it may be
    // drawing): the thread never outlives its backend, so it cannot run while
    // the process exits and its statics are destroyed.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Sends the job; when the thread is gone the job comes back.
    std::optional<Job> send(Job job);
    // The next Done; none when the thread has ended.
    std::optional<Done> receive();

    bool busy = false;

    // Tests: makes the thread end after its current job, as if it had died.
    void end_thread_for_test();

private:
    Worker() = default;
    std::shared_ptr<Channel<Job>> jobs_;
    std::shared_ptr<Channel<Done>> done_;
    std::thread thread_;
};

}  // namespace vindle::render_software
