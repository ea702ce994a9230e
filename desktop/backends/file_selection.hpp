#pragma once
// A file the user chose in a file dialog: its path, facts and bytes, read in
// full once when the dialog closes (the player's selection of a file on disk,
// logging as the desktop's dialogs).

#include <cstdint>
#include <filesystem>
#include <utility>

#include "core/loader/file_dialog.hpp"

namespace vindle::desktop {

// A chosen file larger than this gives a selection without contents (logged):
// a movie never makes us read an unbounded file into memory.
inline constexpr uint64_t MAX_SELECTED_FILE = loader::MAX_SELECTED_FILE;

class DesktopFileSelection final : public loader::PathFileSelection {
public:
    // Reads the file (blocking).
    explicit DesktopFileSelection(std::filesystem::path path)
        : PathFileSelection(std::move(path), "vindle_desktop::dialogs") {}
};

}  // namespace vindle::desktop
