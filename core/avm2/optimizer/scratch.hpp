#pragma once
// Working sets kept by the thread between verifications, so that verifying a
// method allocates only where it outgrows every method verified before.
// Verification can nest (a class it loads may verify code), so each
// verification leases a set of its own from the thread's spares and gives it
// back when done; a set that grew past what `T::worth_keeping` allows is
// dropped instead.

#include <memory>
#include <vector>

namespace vindle::avm2::optimizer {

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
