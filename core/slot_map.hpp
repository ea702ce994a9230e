#pragma once
// A generational slot map: the registries of script-owned network objects
// (sockets, NetConnections) hand out handles made of a slot index and the slot's
// version. Removing an entry bumps its slot's version, so an old handle finds
// nothing; freed slots are reused in free-list order (the last freed first).

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/fatal.hpp"

namespace vindle {

template <class T, class Handle>
class SlotMap {
public:
    Handle insert(T value) {
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            if (slots_.size() >= UINT32_MAX) fatal("slot map full");
            index = static_cast<uint32_t>(slots_.size());
            slots_.push_back(Slot{});
        }
        Slot& s = slots_[index];
        s.value.emplace(std::move(value));
        return Handle{index, s.version};
    }

    T* get(Handle h) {
        if (h.index >= slots_.size()) return nullptr;
        Slot& s = slots_[h.index];
        if (s.version != h.version || !s.value) return nullptr;
        return &*s.value;
    }
    const T* get(Handle h) const { return const_cast<SlotMap*>(this)->get(h); }
    bool contains(Handle h) const { return get(h) != nullptr; }

    // Takes the entry out; nothing for a stale handle.
    std::optional<T> remove(Handle h) {
        if (!get(h)) return std::nullopt;
        Slot& s = slots_[h.index];
        std::optional<T> out = std::move(s.value);
        s.value.reset();
        ++s.version;
        free_.push_back(h.index);
        return out;
    }

    // The live handles in slot order.
    std::vector<Handle> handles() const {
        std::vector<Handle> out;
        for (uint32_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].value) out.push_back(Handle{i, slots_[i].version});
        return out;
    }
    size_t size() const { return slots_.size() - free_.size(); }

private:
    struct Slot {
        uint32_t version = 0;
        std::optional<T> value;
    };
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
};

}  // namespace vindle
