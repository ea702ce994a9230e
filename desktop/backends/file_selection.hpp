#pragma once
// A file the user chose in a file dialog: its path, facts and bytes, read in
// full once when the dialog closes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/backend/ui.hpp"

namespace vindle::desktop {

// A chosen file larger than this gives a selection without contents (logged):
// a movie never makes us read an unbounded file into memory.
inline constexpr uint64_t MAX_SELECTED_FILE = 512ull << 20;

class DesktopFileSelection final : public FileDialogSelection {
public:
    struct Metadata {
        uint64_t size = 0;
        std::optional<UtcDateTime> created, modified;
    };

    // Reads the file (blocking: callers run it on the blocking pool).
    explicit DesktopFileSelection(std::filesystem::path path);

    std::optional<UtcDateTime> creation_time() override;
    std::optional<UtcDateTime> modification_time() override;
    std::string file_name() override;
    std::optional<uint64_t> size() override;
    std::optional<std::string> file_type() override;
    std::optional<std::string> creator() override { return std::nullopt; }
    std::span<const uint8_t> contents() override { return contents_; }
    void write_and_refresh(std::span<const uint8_t> data) override;

    const std::optional<Metadata>& metadata() const { return metadata_; }

private:
    void read(bool log_errors);

    std::filesystem::path path_;
    std::optional<Metadata> metadata_;
    std::vector<uint8_t> contents_;
};

}  // namespace vindle::desktop
