#pragma once
// `CallStack`: the methods now running, outermost first.

#include <cstddef>
#include <string>
#include <vector>

#include "gc/gc.hpp"

namespace vindle::avm2 {

class MethodData;

class CallStack {
public:
    // Captured stacks keep at most this many innermost frames.
    static constexpr size_t CAPTURE_LIMIT = 64;

    void push(gc::Gc<MethodData> m) { frames_.push_back(m); }
    void pop() {
        if (!frames_.empty()) frames_.pop_back();
    }
    // The same for a frame the caller pushed itself and has not popped.
    void pop_pushed() { frames_.pop_back(); }
    size_t len() const { return frames_.size(); }
    bool empty() const { return frames_.empty(); }
    const std::vector<gc::Gc<MethodData>>& frames() const { return frames_; }
    // A copy of the innermost min(64, depth) frames, in stack order.
    CallStack capture() const {
        CallStack c;
        size_t n = frames_.size() < CAPTURE_LIMIT ? frames_.size() : CAPTURE_LIMIT;
        c.frames_.assign(frames_.end() - static_cast<std::ptrdiff_t>(n), frames_.end());
        return c;
    }
    // For every frame from the innermost: "\n\tat " and its name.
    std::string to_string() const;

    void trace(gc::Tracer& t) const;

private:
    std::vector<gc::Gc<MethodData>> frames_;
};

}  // namespace vindle::avm2
