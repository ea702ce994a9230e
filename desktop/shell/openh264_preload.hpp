#pragma once
// The process-wide OpenH264 codec: loaded at most once per process, ahead of
// time on the thread "openh264" when start-up knows a movie will play.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "video/external/openh264.hpp"

namespace vindle::desktop::openh264 {

// The codec, or the text of the error that loading gave.
struct Loaded {
    std::optional<video::OpenH264Codec> codec;
    std::string error;
};

// Loads from `folder`, turning the error into its text.
Loaded load(const std::filesystem::path& folder);

// Starts the preload thread when none runs and nothing is loaded yet.
void preload(const std::filesystem::path& folder);

// The loaded codec (or error), made once: by the preload when it ran (waiting
// for it), else here.
const Loaded& get(const std::filesystem::path& folder);

// For tests: replaces what `load` does.
void set_loader_for_tests(std::function<Loaded(const std::filesystem::path&)> loader);

}  // namespace vindle::desktop::openh264
