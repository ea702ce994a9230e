#pragma once
// Test support: runs the spirv-val command on a module (the Debian tool, as
// the shader build does), and the player's validator beside SPIRV-Tools'.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include <unistd.h>

#include "render/spirv/builder.hpp"

namespace vindle::render::spirv::testing {

// The output of `spirv-val --target-env vulkan1.3` on the words; empty when
// the module is valid.
inline std::string spirv_val(std::span<const uint32_t> words, const char* tool = "spirv-val") {
    auto dir = std::filesystem::temp_directory_path();
    auto path =
        dir / ("vindle-spirv-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()) + ".spv");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(words.data()),
                  static_cast<std::streamsize>(words.size() * 4));
    }
    std::string command = std::string(tool) + " --target-env vulkan1.3 " + path.string() + " 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "cannot run spirv-val";
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    int status = ::pclose(pipe);
    std::filesystem::remove(path);
    if (status != 0 && output.empty()) output = "spirv-val failed";
    return status == 0 ? std::string() : output;
}

// The player's validator and SPIRV-Tools' full one on the same module: empty
// when both accept it, else what each said (a module one accepts and the other
// refuses shows as a disagreement).
inline std::string both_validate(std::span<const uint32_t> words) {
    auto own = validate(words);
    auto full = validate_full(words);
    if (own && full) return {};
    return std::string("validate: ") + (own ? "accepted" : own.error()) +
           "\nvalidate_full: " + (full ? "accepted" : full.error());
}

}  // namespace vindle::render::spirv::testing
