#pragma once
// The movie window (header values, file attributes, parameters, characters)
// and the re-save of a movie as an SWF file.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/context.hpp"
#include "core/debug_ui/message.hpp"

namespace vindle::debug_ui {

struct MovieWindow {
    enum class Panel : uint8_t { Information = 0, Characters = 1 };
    Panel open_panel = Panel::Information;
    std::string search;

    void show(UpdateContext& context, const common::SwfMovie& movie, Messages& messages);
};

// ---- what the panels show, computed without the GUI
// The Information grid: label and value per row ("Flags" holds one line per
// set flag, joined by '\n').
std::vector<std::pair<std::string, std::string>> movie_information(const common::SwfMovie& movie);
// The lines of the "Flags" row for file-attribute flags `flags`.
std::vector<std::string> flag_lines(uint8_t flags);
// Whether the Characters tab is offered: the movie has a library with a character.
bool offers_characters(UpdateContext& context, const common::SwfMovie& movie);
// The Characters panel's rows (id, kind, export name), ids ascending, filtered
// by `search` (matched against the id's digits, then the export name).
struct CharacterRow {
    uint16_t id = 0;
    std::string kind;
    std::string export_name;
};
std::vector<CharacterRow> character_rows(UpdateContext& context, const common::SwfMovie& movie,
                                         std::string_view search);

// ---- saving
// The file name offered for `movie`: the last segment of its URL's path,
// percent-decoded and made one safe file name; its address and ".swf" when the
// URL does not parse, its path does not begin with "/" or no name is left
// (a path ending in "/", "." or "..").
std::string suggested_swf_name(const common::SwfMovie& movie);
// A URL path segment as a single file name: percent-decoded, with "/", "\\" and
// control bytes replaced by "_"; empty for "." and "..".
std::string safe_file_name(std::string_view segment);
// The movie as a whole SWF file again, compressed as its file was; the error's
// text when the header cannot be written or the compressor fails.
std::expected<std::vector<uint8_t>, std::string> swf_bytes(const common::SwfMovie& movie);
namespace movie {
// Appends a `SaveFile` request for the movie's file; a failure is logged and
// appends nothing.
void save_swf(const common::SwfMovie& movie, Messages& messages);
}  // namespace movie

// A button "SWF 0x…" that appends `OpenMovie` for the movie when clicked.
void open_movie_button(UpdateContext& context, const common::SwfMovie& movie, Messages& messages);
// The title of a movie window and the movie button's label.
std::string movie_label(const common::SwfMovie& movie);

}  // namespace vindle::debug_ui
