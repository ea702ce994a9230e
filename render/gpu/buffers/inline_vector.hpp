#pragma once
// A vector whose first `N` elements live inside it: a list that is almost
// always short (a mesh's draws) costs no heap allocation until it grows past
// them. Movable, not copyable; it holds fewer than 2^32 elements.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace vindle::render::gpu {

template <class T, size_t N>
class InlineVector {
    static_assert(N > 0);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    InlineVector() = default;
    InlineVector(const InlineVector&) = delete;
    InlineVector& operator=(const InlineVector&) = delete;
    InlineVector(InlineVector&& o) noexcept { take(std::move(o)); }
    InlineVector& operator=(InlineVector&& o) noexcept {
        if (this != &o) {
            release();
            take(std::move(o));
        }
        return *this;
    }
    ~InlineVector() { release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    // Whether the elements are still inside the vector itself.
    bool is_inline() const { return data_ == inline_data(); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

    void reserve(size_t n) {
        if (n > capacity_) grow(n);
    }
    // The arguments may not refer into the vector itself (growing moves it).
    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (size_ == capacity_) grow(capacity_ * 2);
        T* made = std::construct_at(data_ + size_, std::forward<Args>(args)...);
        ++size_;
        return *made;
    }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    void pop_back() { std::destroy_at(data_ + --size_); }
    void clear() {
        std::destroy(data_, data_ + size_);
        size_ = 0;
    }

private:
    T* inline_data() { return std::launder(reinterpret_cast<T*>(inline_)); }
    const T* inline_data() const { return std::launder(reinterpret_cast<const T*>(inline_)); }
    void free_heap() {
        if (data_ != inline_data()) ::operator delete(data_, std::align_val_t(alignof(T)));
    }
    // Moves the elements to heap room for `n` (more than the capacity); out of
    // line, so that `reserve` and `emplace_back` stay small where they inline.
    [[gnu::noinline]] void grow(size_t n) {
        T* grown = static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
        std::uninitialized_move(data_, data_ + size_, grown);
        std::destroy(data_, data_ + size_);
        free_heap();
        data_ = grown;
        capacity_ = uint32_t(n);
    }
    // Destroys the elements and gives the heap room back; the vector is empty
    // and inline again.
    void release() {
        clear();
        free_heap();
        data_ = inline_data();
        capacity_ = N;
    }
    // Into an empty inline vector: heap room is taken over, inline elements
    // moved one by one; `o` is left empty and inline.
    void take(InlineVector&& o) {
        if (o.is_inline()) {
            std::uninitialized_move(o.data_, o.data_ + o.size_, data_);
            size_ = o.size_;
            o.clear();
            return;
        }
        data_ = std::exchange(o.data_, o.inline_data());
        size_ = std::exchange(o.size_, 0);
        capacity_ = std::exchange(o.capacity_, N);
    }

    // The count and the room before the elements, so that a short list's
    // header and first element share their cache lines.
    T* data_ = inline_data();
    uint32_t size_ = 0;
    uint32_t capacity_ = N;
    alignas(T) unsigned char inline_[N * sizeof(T)];
};

}  // namespace vindle::render::gpu
