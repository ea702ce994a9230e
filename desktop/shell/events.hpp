#pragma once
// The desktop's user events: every request that another thread (or the GUI)
// makes of the event loop arrives as one `VindleEvent`, posted through an
// `EventLoopProxy` into a locked queue that wakes the loop.

#include <any>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vindle::desktop {

#define VINDLE_EVENT_KINDS(X) \
    X(RunTask)                \
    X(MovieHeaderLoaded)      \
    X(CompanionHeaderLoaded)  \
    X(RequestRedraw)          \
    X(RunPageScript)          \
    X(OpenFilePicker)         \
    X(OpenMovie)              \
    X(QuitOnSignal)           \
    X(CloseMovie)             \
    X(EnterFullscreen)        \
    X(ExitFullscreen)         \
    X(Exit)                   \
    X(ContextMenuItemClicked) \
    X(SelectMovieTab)         \
    X(ToggleSmoothMotion)     \
    X(ToggleAutoScale)        \
    X(ReportProblem)          \
    X(ShowDialog)             \
    X(ImeChanged)             \
    X(ExportBundle)

enum class VindleEventKind : uint8_t {
#define X(name) name,
    VINDLE_EVENT_KINDS(X)
#undef X
};
inline constexpr size_t VINDLE_EVENT_KIND_COUNT = 20;
std::string_view to_string(VindleEventKind kind);

// Whoever posted a job of an `EventTask`, running it when the loop gets to it.
class JobRunner {
public:
    virtual ~JobRunner() = default;
    virtual void run_job(std::function<void()>& job) = 0;
};

// One task of the desktop executor: `run` polls it once, `cancel` drops it
// (waking whoever waits on its result). A resumption travels as `job` for its
// `runner` instead, so that posting it makes nothing on the heap; it is
// dropped with the event when its runner has gone.
struct EventTask {
    uint64_t player_id = 0;
    std::function<void()> run;
    std::function<void()> cancel;
    std::function<void()> job = nullptr;
    std::weak_ptr<JobRunner> runner = {};

    // Whether there is anything to run.
    bool runnable() const { return run || job; }
    // Runs `run`, or the job through its runner when that still exists.
    void operator()() {
        if (run) {
            run();
        } else if (job) {
            if (auto r = runner.lock()) r->run_job(job);
        }
    }
};

// A movie header's stage rectangle, in twips.
struct StageRect {
    int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
};

struct VindleEvent {
    VindleEventKind kind;
    EventTask task;     // RunTask
    StageRect stage;    // MovieHeaderLoaded, CompanionHeaderLoaded
    std::string text;   // RunPageScript
    bool flag = false;  // OpenFilePicker (a folder), ToggleSmoothMotion, ToggleAutoScale
    size_t index = 0;   // ContextMenuItemClicked, SelectMovieTab
    // The typed payload of OpenFilePicker (launch options), OpenMovie (content
    // and launch options), ShowDialog (the dialog descriptor) and ImeChanged
    // (the player notification), owned by the handlers of those events.
    std::any payload;

    explicit VindleEvent(VindleEventKind k) : kind(k) {}
    static VindleEvent run_task(EventTask task);
    // Drops the payload; a task is cancelled.
    void drop();
};

// The locked queue behind every proxy. `wake` tells the loop that events wait
// (an SDL user event); it is called once per batch.
class EventQueue {
public:
    explicit EventQueue(std::function<bool()> wake) : wake_(std::move(wake)) {}

    // False, and the event dropped, once the loop has ended.
    bool send(VindleEvent&& event);
    std::deque<VindleEvent> take_all();
    // The same into `into` (emptied first), swapping storage so that a loop
    // that keeps its deque allocates nothing in the steady state.
    void take_all(std::deque<VindleEvent>& into);
    // Refuses every later event; what is still queued is dropped.
    void close();
    bool closed() const;

private:
    mutable std::mutex mutex_;
    std::deque<VindleEvent> queue_;
    bool wake_pending_ = false;
    bool closed_ = false;
    std::function<bool()> wake_;
};

class EventLoopProxy {
public:
    EventLoopProxy() = default;
    explicit EventLoopProxy(std::shared_ptr<EventQueue> queue) : queue_(std::move(queue)) {}
    // Posts from any thread; false when the loop has ended (the event is dropped).
    bool send(VindleEvent&& event) const;

private:
    std::shared_ptr<EventQueue> queue_;
};

}  // namespace vindle::desktop
