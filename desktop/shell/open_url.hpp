#pragma once
// Small window-system operations of the shell.

#include <string>
#include <string_view>

struct SDL_Window;

namespace vindle::desktop::util {

// Whether `url` may be handed to the system browser: only http, https and
// mailto addresses are (a file: or custom-scheme address would make the
// desktop open files or start other programs).
bool is_openable_url(std::string_view url);

// Opens the URL in the system's default browser through xdg-open, as one
// argument and without a shell. Failures (including refused schemes) are
// logged at error level as "Could not open URL {}: {}".
void open_url(std::string_view url);

}  // namespace vindle::desktop::util

namespace vindle::desktop::icon {

// Sets the window's icon from the embedded PNG; only on the main thread,
// elsewhere (or when the image cannot be decoded) it does nothing.
void set_icon(SDL_Window* window);

// The embedded icon decoded to RGBA rows; empty when it does not decode.
struct Image {
    int width = 0;
    int height = 0;
    std::string rgba;
};
Image decode_icon();

}  // namespace vindle::desktop::icon
