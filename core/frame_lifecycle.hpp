#pragma once
// The types of the frame loop: the phase the player is in, the list of callbacks
// run at the end of a frame, and the queue of clips whose frame scripts must run
// again in the current frame-script phase.

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "gc/handle.hpp"

namespace vindle {

struct UpdateContext;

// The phase of the current frame. Outside the phases of a frame (input, timers,
// loads, renders) the player is Idle.
enum class FramePhase : uint8_t { Idle, Enter, Construct, FrameScripts, Exit };

// Callbacks that run once, near the end of the frame, each with the context and the
// display object it was queued for. The player takes the whole list and runs it;
// callbacks queued meanwhile wait for the next frame. The objects are traced: a
// queued object stays alive until its callback ran. A callback must not capture GC
// pointers (it is handed its object).
template <class Handle>
class EndOfFrameCallbacks {
public:
    using Callback = std::function<void(UpdateContext&, Handle)>;
    struct Entry {
        Handle object;
        Callback callback;
    };

    void push(gc::Mutation& mc, Handle object, Callback callback) {
        gc::HandleTraits<Handle>::barrier(mc, object);
        entries_.push_back(Entry{std::move(object), std::move(callback)});
    }
    // Takes every entry, leaving the list empty.
    std::vector<Entry> take() { return std::exchange(entries_, {}); }
    // Takes the list and runs each callback in order.
    void run(UpdateContext& context) {
        for (Entry& e : take()) e.callback(context, std::move(e.object));
    }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    void trace(gc::Tracer& t) const {
        for (const Entry& e : entries_) gc::HandleTraits<Handle>::trace(t, e.object);
    }

private:
    std::vector<Entry> entries_;
};

// Clips whose current frame's script must still run in this frame-script phase,
// in the order they were added.
template <class Clip>
class FrameScriptQueue {
public:
    void push(gc::Mutation& mc, Clip clip) {
        gc::HandleTraits<Clip>::barrier(mc, clip);
        clips_.push_back(std::move(clip));
    }
    bool empty() const { return clips_.empty(); }
    size_t size() const { return clips_.size(); }
    // The oldest clip; requires !empty().
    Clip pop() {
        Clip c = std::move(clips_.front());
        clips_.pop_front();
        return c;
    }
    void clear() { clips_.clear(); }
    void trace(gc::Tracer& t) const {
        for (const Clip& c : clips_) gc::HandleTraits<Clip>::trace(t, c);
    }

private:
    std::deque<Clip> clips_;
};

}  // namespace vindle
