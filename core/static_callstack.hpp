#pragma once
// The ActionScript 3 call stack of the player running on a thread, for the crash
// path: the player sets the stack it is running and clears it afterwards; the host
// keeps a weak reference to the player's StaticCallstack and, when the process is
// about to end, prints the stack's display form if it is set and not empty.

#include <memory>
#include <optional>
#include <string>

namespace vindle {

// What the script engine shows of its call stack.
class CallStackView {
public:
    virtual ~CallStackView() = default;
    virtual bool empty() const = 0;
    // The frames, innermost first, one per line.
    virtual std::string display() const = 0;
};

class StaticCallstack {
public:
    // The stack of the player running on this thread, or none.
    void set(const CallStackView* stack) { stack_ = stack; }
    void clear() { stack_ = nullptr; }
    // The display form of the stack, when one is set and not empty.
    std::optional<std::string> display() const {
        if (stack_ == nullptr || stack_->empty()) return std::nullopt;
        return stack_->display();
    }

private:
    const CallStackView* stack_ = nullptr;
};

}  // namespace vindle
