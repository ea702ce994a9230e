#pragma once
// `BorrowCell<T>`: the element storage of an array or a vector, lent out for
// one operation at a time: any number of readers, or one writer. A borrow that
// conflicts with one still held is a fault of the engine and ends the process;
// scripts cannot reach it, since no script code runs while a borrow is held.

#include <cstdint>
#include <utility>

#include "base/fatal.hpp"

namespace vindle::avm2 {

template <class T>
class BorrowCell {
public:
    class Ref {
    public:
        explicit Ref(const BorrowCell& c) : c_(&c) {
            if (c.state_ < 0) fatal("storage already borrowed for writing");
            ++c.state_;
        }
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        ~Ref() { --c_->state_; }
        const T& operator*() const { return c_->value_; }
        const T* operator->() const { return &c_->value_; }

    private:
        const BorrowCell* c_;
    };

    class RefMut {
    public:
        explicit RefMut(BorrowCell& c) : c_(&c) {
            if (c.state_ != 0) fatal("storage already borrowed");
            c.state_ = -1;
        }
        RefMut(const RefMut&) = delete;
        RefMut& operator=(const RefMut&) = delete;
        ~RefMut() { c_->state_ = 0; }
        T& operator*() const { return c_->value_; }
        T* operator->() const { return &c_->value_; }

    private:
        BorrowCell* c_;
    };

    BorrowCell() = default;
    explicit BorrowCell(T value) : value_(std::move(value)) {}

    Ref borrow() const { return Ref(*this); }
    RefMut borrow_mut() { return RefMut(*this); }
    // For the tracer only, which runs outside every mutation scope.
    const T& unguarded() const { return value_; }
    // The value for one access that calls nothing and keeps no reference past
    // itself (the interpreter's element reads and writes): the same faults as
    // a borrow, without taking and giving one back.
    const T& peek() const {
        if (state_ < 0) fatal("storage already borrowed for writing");
        return value_;
    }
    T& peek_mut() {
        if (state_ != 0) fatal("storage already borrowed");
        return value_;
    }

private:
    // The state first: a borrow and the start of the value share a cache line.
    mutable int32_t state_ = 0;  // readers, or -1 for a writer
    T value_{};
};

}  // namespace vindle::avm2
