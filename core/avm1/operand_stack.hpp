#pragma once
// `OperandStack`: the values an AVM1 runtime's actions push and pop. A growable
// array whose push, pop and top reads are inline (the growth alone is a call),
// so that the interpreter loop works on it without calls; the loop can also ask
// for room once (`reserve_more`) and then push without the capacity test.

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>

#include "core/avm1/value.hpp"

namespace vindle::avm1 {

class OperandStack {
public:
    OperandStack() = default;
    OperandStack(const OperandStack&) = delete;
    OperandStack& operator=(const OperandStack&) = delete;

    size_t size() const { return static_cast<size_t>(top_ - base_); }
    bool empty() const { return top_ == base_; }
    Value* begin() { return base_; }
    Value* end() { return top_; }
    const Value* begin() const { return base_; }
    const Value* end() const { return top_; }
    Value& operator[](size_t i) { return base_[i]; }
    const Value& operator[](size_t i) const { return base_[i]; }
    Value& back() { return top_[-1]; }
    const Value& back() const { return top_[-1]; }

    [[gnu::always_inline]] void push_back(Value v) {
        if (top_ == cap_) [[unlikely]]
            grow(1);
        *top_++ = v;
    }
    // Room for `n` more values, so that the next `n` pushes may use `push_unchecked`.
    [[gnu::always_inline]] void reserve_more(size_t n) {
        if (static_cast<size_t>(cap_ - top_) < n) [[unlikely]]
            grow(n);
    }
    [[gnu::always_inline]] void push_unchecked(Value v) { *top_++ = v; }
    void pop_back() { --top_; }
    // Drops values above `len` (a larger `len` fills with undefined).
    void resize(size_t len) {
        if (len <= size()) {
            top_ = base_ + len;
            return;
        }
        reserve_more(len - size());
        while (size() < len) *top_++ = Value();
    }
    void clear() { top_ = base_; }
    // The end of the room held: pushes up to it need no growth. A loop that
    // pushes and pops through a pointer of its own, within that room, sets the
    // top back with `set_end`.
    Value* room_end() { return cap_; }
    void set_end(Value* top) { top_ = top; }
    std::span<const Value> values() const { return {base_, size()}; }

private:
    [[gnu::noinline]] void grow(size_t more) {
        const size_t len = size();
        size_t cap = static_cast<size_t>(cap_ - base_);
        size_t want = cap < 64 ? 64 : cap * 2;
        while (want - len < more) want *= 2;
        auto next = std::make_unique<Value[]>(want);
        if (len != 0) std::memcpy(static_cast<void*>(next.get()), base_, len * sizeof(Value));
        storage_ = std::move(next);
        base_ = storage_.get();
        top_ = base_ + len;
        cap_ = base_ + want;
    }

    std::unique_ptr<Value[]> storage_;
    Value* base_ = nullptr;
    Value* top_ = nullptr;
    Value* cap_ = nullptr;
};

}  // namespace vindle::avm1
