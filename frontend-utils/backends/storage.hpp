#pragma once
// Local shared objects on disk: one SOL file per key under a storage
// directory, the key's "/" making sub-directories (localhost/game.swf/save is
// kept in localhost/game.swf/save.sol).
//
// Reads are answered from memory once a file's newest state is known. Writes
// and removals go to one writer thread for the whole process
// ("vindle-shared-objects"), which coalesces repeated writes of one file and
// makes each write durable: temporary file, fsync, rename, fsync of the
// directory. A `put` waits at most one second for its write; dropping a
// backend waits up to 10 seconds for everything queued, and the crash path
// calls `wait_for_writes(2)`.
//
// Keys are checked as text before they meet a path: an absolute key, a ".."
// segment or a NUL byte is refused, so no key reaches outside the directory.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/fatal.hpp"
#include "core/backend/storage.hpp"

namespace vindle::frontend_utils {

class DiskStorageBackend final : public StorageBackend {
public:
    // Creates the directory (with its parents) when it does not exist; a
    // failure is logged and the backend is built all the same.
    explicit DiskStorageBackend(std::filesystem::path directory);
    ~DiskStorageBackend() override;
    DiskStorageBackend(const DiskStorageBackend&) = delete;
    DiskStorageBackend& operator=(const DiskStorageBackend&) = delete;

    std::optional<std::vector<uint8_t>> get(std::string_view key) override;
    bool put(std::string_view key, std::vector<uint8_t> bytes) override;
    std::optional<size_t> get_size(std::string_view key) override;
    void remove_key(std::string_view key) override;

    const std::filesystem::path& directory() const { return directory_; }

    // The file of a key, or nothing when the key is refused.
    std::optional<std::filesystem::path> path_of(std::string_view key) const;

private:
    std::filesystem::path directory_;
};

// Waits until the process-wide writer has nothing queued and nothing in
// flight, at most `seconds`. Returns at once when no backend was ever used.
void wait_for_writes(uint64_t seconds);

// How long the crash path waits for shared objects.
inline constexpr uint64_t CRASH_WAIT_SECONDS = 2;

// The crash path's wait: `wait_for_writes(CRASH_WAIT_SECONDS)`, made safe for a
// dying process. The writer's lock is only tried until the deadline (the
// crashing thread may hold it), and on the writer thread itself (whose write is
// the one in flight) it returns at once.
void wait_for_writes_on_crash();

// A crash handler that first waits for the shared objects (as above), then
// runs `next` (when there is one). The desktop installs its handler through it:
//     vindle::set_crash_handler(frontend_utils::flush_shared_objects_then(handler));
CrashHandler flush_shared_objects_then(CrashHandler next);

namespace storage_detail {
// True when the key may name a file under the storage directory.
bool key_is_safe(std::string_view key);
// Whether the process-wide writer exists (tests check that nothing made it).
bool writer_exists();
// Called by whoever writes a file, after its bytes are in the temporary file
// and before the flush and rename. Tests use it to hold a write in the middle.
void set_write_hook(std::function<void(const std::filesystem::path& file)> hook);
}  // namespace storage_detail

}  // namespace vindle::frontend_utils
