#pragma once
// `CallStack`: the methods now running, outermost first.

#include <cstddef>
#include <string>
#include <vector>

#include "gc/gc.hpp"

namespace vindle::avm2 {

class Avm2;
class MethodData;
struct InPlaceFrame;

// The runtime's own (`Avm2::call_stack`) lists the frames entered through
// `exec` and the natives' frames; the frames the interpreter loops set up in
// place are not pushed there but kept in the runtime's records, each entry
// noting the records' top when it was pushed, so that the running methods in
// order are both merged (`RunningMethods`, `capture_call_stack`). A captured
// stack (an error's) lists them all.
class CallStack {
public:
    // Captured stacks keep at most this many innermost frames.
    static constexpr size_t CAPTURE_LIMIT = 64;

    struct Entry {
        gc::Gc<MethodData> method;
        // The top of the runtime's in-place records when it was pushed: the
        // records below it ran their frames before it (null: none).
        const InPlaceFrame* in_place_below = nullptr;
    };

    void push(gc::Gc<MethodData> m, const InPlaceFrame* in_place_below = nullptr) {
        frames_.push_back(Entry{m, in_place_below});
    }
    void pop() {
        if (!frames_.empty()) frames_.pop_back();
    }
    // The same for a frame the caller pushed itself and has not popped.
    void pop_pushed() { frames_.pop_back(); }
    size_t len() const { return frames_.size(); }
    bool empty() const { return frames_.empty(); }
    const std::vector<Entry>& frames() const { return frames_; }
    // For every frame from the innermost: "\n\tat " and its name.
    std::string to_string() const;

    void trace(gc::Tracer& t) const;

private:
    std::vector<Entry> frames_;
};

// The methods now running on `avm2`, from the innermost: its call stack's
// with the frames set up in place among them. (Nothing may enter or leave a
// frame while one is in use.)
class RunningMethods {
public:
    explicit RunningMethods(const Avm2& avm2);
    // The next outer one; null past the outermost.
    MethodData* next();

private:
    const CallStack::Entry* entries_;
    size_t entries_left_;
    const InPlaceFrame* records_;      // the first record
    const InPlaceFrame* records_top_;  // one past the next record to list
};

// A copy of the innermost min(CAPTURE_LIMIT, depth) methods running on
// `avm2`, in stack order.
CallStack capture_call_stack(const Avm2& avm2);

}  // namespace vindle::avm2
