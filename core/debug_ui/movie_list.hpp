#pragma once
// The "Known Movie List" window: every live movie the player's library knows,
// narrowed by URL, each with its movie button and its "Save File..." button.

#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/debug_ui/message.hpp"

namespace vindle::debug_ui {

// One row of the table, as shown.
struct MovieRow {
    common::SwfMovie movie;
    std::string url;
    std::string avm;   // "AVM2" or "AVM1"
    std::string size;  // the header's uncompressed length
    bool has_data = false;
};

// The rows for `search` (ASCII case folded), in the library's order.
std::vector<MovieRow> movie_rows(UpdateContext& context, std::string_view search);

struct MovieListWindow {
    std::string search;
    // Draws the window; false once the user closed it.
    bool show(UpdateContext& context, Messages& messages);
};

// The search field with its "✕" clear button, one row wide.
void movie_search_bar(std::string& search);

}  // namespace vindle::debug_ui
