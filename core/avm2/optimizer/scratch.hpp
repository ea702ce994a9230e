#pragma once
// Working sets kept by the thread between verifications, so that verifying a
// method allocates only where it outgrows every method verified before.
// Verification can nest (a class it loads may verify code), so each
// verification leases a set of its own from the thread's spares and gives it
// back when done; a set that grew past what `T::worth_keeping` allows is
// dropped instead.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace vindle::avm2::optimizer {

// The first `n` values of a working vector set to values each of whose
// bytes is `byte`, the vector grown to hold them if need be (never shrunk:
// it is room, refilled for every method, and what lies past `n` is not
// read).
template <class T>
inline void fill_room(std::vector<T>& v, size_t n, uint8_t byte) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (v.size() < n) v.resize(std::max(n, 2 * v.size()));
    if (n != 0) std::memset(static_cast<void*>(v.data()), byte, n * sizeof(T));
}

template <class T>
class ScratchLease {
public:
    ScratchLease() {
        auto& kept = spares();
        if (kept.empty()) {
            set_ = std::make_unique<T>();
        } else {
            set_ = std::move(kept.back());
            kept.pop_back();
        }
    }
    ~ScratchLease() {
        set_->release();
        auto& kept = spares();
        if (set_->worth_keeping() && kept.size() < MAX_SPARES) kept.push_back(std::move(set_));
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;

    T& operator*() const { return *set_; }

private:
    static constexpr size_t MAX_SPARES = 4;
    static std::vector<std::unique_ptr<T>>& spares() {
        thread_local std::vector<std::unique_ptr<T>> kept;
        return kept;
    }
    std::unique_ptr<T> set_;
};

}  // namespace vindle::avm2::optimizer
