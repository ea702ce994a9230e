#pragma once
// The window icon: the embedded PNG, decoded and set on the windows.

#include <string>

struct SDL_Window;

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
