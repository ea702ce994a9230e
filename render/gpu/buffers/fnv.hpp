#pragma once
// FNV-1a hashing for the small keys of the GPU pools' maps.

#include <cstddef>
#include <cstdint>
#include <utility>

namespace vindle::render::gpu {

class Fnv1a {
public:
    void add(const void* data, size_t n) {
        auto p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 0x100000001b3ull;
    }
    template <class T>
    void add(const T& v) {
        add(&v, sizeof v);
    }
    uint64_t get() const { return h_; }

private:
    uint64_t h_ = 0xcbf29ce484222325ull;
};

// Hash of a pair of integers (sizes and usages).
struct FnvPairHash {
    template <class A, class B>
    size_t operator()(const std::pair<A, B>& p) const {
        Fnv1a h;
        h.add(p.first);
        h.add(p.second);
        return size_t(h.get());
    }
};

}  // namespace vindle::render::gpu
