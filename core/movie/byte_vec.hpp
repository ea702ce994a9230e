#pragma once
// ByteVec: an owned, growable byte buffer for decompressed movie data.
//
// Unlike std::vector<uint8_t> it does not zero the bytes it grows by (a
// decompressor writes them right away), and bytes can be dropped from its front
// without moving the rest (the movie header in front of the tag stream).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "base/fatal.hpp"

namespace vindle::common {

class ByteVec {
public:
    ByteVec() = default;
    explicit ByteVec(std::span<const uint8_t> bytes) { append(bytes); }
    ByteVec(ByteVec&& o) noexcept { swap(o); }
    ByteVec& operator=(ByteVec&& o) noexcept {
        ByteVec tmp(std::move(o));
        swap(tmp);
        return *this;
    }
    ByteVec(const ByteVec&) = delete;
    ByteVec& operator=(const ByteVec&) = delete;

    const uint8_t* data() const { return storage_.get() + front_; }
    uint8_t* data() { return storage_.get() + front_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Bytes that can be added without reallocating.
    size_t capacity() const { return capacity_ - front_; }
    std::span<const uint8_t> view() const { return {data(), size_}; }
    operator std::span<const uint8_t>() const { return view(); }  // NOLINT: a view, like a vector's
    uint8_t operator[](size_t i) const { return data()[i]; }

    // Makes room for `n` bytes in total (not more).
    void reserve(size_t n) {
        if (n > capacity()) reallocate(n);
    }
    // Grows or shrinks to `n` bytes; new bytes are left uninitialised.
    void resize_uninit(size_t n) {
        if (n > capacity()) reallocate(grown(n));
        size_ = n;
    }
    // The unused room after the bytes, at least `min` bytes (grows when needed).
    std::span<uint8_t> spare(size_t min) {
        if (capacity() - size_ < min) reallocate(grown(size_ + min));
        return {data() + size_, capacity() - size_};
    }
    // Counts `n` bytes written into `spare` as part of the buffer.
    void commit(size_t n) {
        if (n > capacity() - size_) vindle::fatal("ByteVec::commit beyond the spare room");
        size_ += n;
    }
    void append(std::span<const uint8_t> bytes) {
        if (bytes.empty()) return;
        auto room = spare(bytes.size());
        std::memcpy(room.data(), bytes.data(), bytes.size());
        size_ += bytes.size();
    }
    // Drops the first `n` bytes (at most size()) without moving the rest.
    void drop_front(size_t n) {
        if (n > size_) n = size_;
        front_ += n;
        size_ -= n;
    }
    void swap(ByteVec& o) noexcept {
        std::swap(storage_, o.storage_);
        std::swap(capacity_, o.capacity_);
        std::swap(front_, o.front_);
        std::swap(size_, o.size_);
    }

private:
    size_t grown(size_t need) const {
        size_t doubled = capacity() * 2;
        return doubled > need ? doubled : need;
    }
    void reallocate(size_t n) {
        // new[] of a trivial type leaves the bytes uninitialised.
        std::unique_ptr<uint8_t[]> fresh(new uint8_t[n]);
        if (size_ != 0) std::memcpy(fresh.get(), data(), size_);
        storage_ = std::move(fresh);
        capacity_ = n;
        front_ = 0;
    }

    std::unique_ptr<uint8_t[]> storage_;
    size_t capacity_ = 0;  // bytes of storage_
    size_t front_ = 0;     // dropped bytes at the start of storage_
    size_t size_ = 0;      // bytes in use after front_
};

}  // namespace vindle::common
