#pragma once
// Where the player keeps local shared objects: whole SOL files by key. Keys are
// "/"-joined segments, the first the movie's host ("localhost" for local
// movies), the last ending with the object's name. Called on the player thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vindle {

class StorageBackend {
public:
    virtual ~StorageBackend() = default;
    virtual std::optional<std::vector<uint8_t>> get(std::string_view key) = 0;
    // True when the bytes were stored (or are on their way), false when refused.
    virtual bool put(std::string_view key, std::vector<uint8_t> bytes) = 0;
    virtual std::optional<size_t> get_size(std::string_view key) {
        auto bytes = get(key);
        if (!bytes) return std::nullopt;
        return bytes->size();
    }
    virtual void remove_key(std::string_view key) = 0;
};

// Shared objects kept in memory for the life of the player, lost at exit.
class MemoryStorageBackend final : public StorageBackend {
public:
    std::optional<std::vector<uint8_t>> get(std::string_view key) override {
        auto it = map_.find(key);
        if (it == map_.end()) return std::nullopt;
        return it->second;
    }
    bool put(std::string_view key, std::vector<uint8_t> bytes) override {
        map_.insert_or_assign(std::string(key), std::move(bytes));
        return true;
    }
    std::optional<size_t> get_size(std::string_view key) override {
        auto it = map_.find(key);
        if (it == map_.end()) return std::nullopt;
        return it->second.size();
    }
    void remove_key(std::string_view key) override {
        if (auto it = map_.find(key); it != map_.end()) map_.erase(it);
    }

private:
    std::map<std::string, std::vector<uint8_t>, std::less<>> map_;
};

}  // namespace vindle
