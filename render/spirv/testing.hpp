#pragma once
// Test support: runs the spirv-val command on a module (the Debian tool, as
// the shader build does), and the player's validator beside SPIRV-Tools'.

#include <algorithm>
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

// Mutates a valid module `rounds` times (one to three words replaced by a
// random word, another word's value, or a small number; or an instruction
// dropped, moved or copied elsewhere) and checks that every mutant the player's validator accepts,
// SPIRV-Tools accepts too. Empty when so, else the first mutant that breaks it.
// VINDLE_SPIRV_MUTANTS=<n> in the environment runs n rounds instead, for a
// longer search by hand.
inline std::string mutants_agree(std::span<const uint32_t> valid, uint32_t seed, int rounds) {
    if (const char* n = std::getenv("VINDLE_SPIRV_MUTANTS")) rounds = std::atoi(n);
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 11);
    };
    // Instruction starts, for the drops.
    std::vector<size_t> starts;
    for (size_t at = 5; at < valid.size() && (valid[at] >> 16) != 0; at += valid[at] >> 16)
        starts.push_back(at);
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint32_t> words(valid.begin(), valid.end());
        uint32_t kind = next() % 6;
        if (kind >= 3 && !starts.empty()) {
            size_t at = starts[next() % starts.size()];
            auto first = words.begin() + static_cast<ptrdiff_t>(at);
            std::vector<uint32_t> ins(first, first + (words[at] >> 16));
            if (kind != 5) words.erase(first, first + static_cast<ptrdiff_t>(ins.size()));
            if (kind != 3) {
                // Moved (4) or copied (5) to before another instruction.
                size_t to = starts[next() % starts.size()];
                if (kind == 4 && to > at) to = to >= at + ins.size() ? to - ins.size() : at;
                words.insert(words.begin() + static_cast<ptrdiff_t>(std::min(to, words.size())), ins.begin(),
                             ins.end());
            }
        } else {
            for (uint32_t n = 1 + next() % 3; n > 0; --n) {
                size_t at = 5 + next() % (words.size() - 5);
                switch (kind) {
                    case 0: words[at] = next(); break;
                    case 1: words[at] = words[5 + next() % (words.size() - 5)]; break;
                    default: words[at] = (words[at] & 0xFFFF0000u) | (next() % 400); break;
                }
            }
        }
        if (!validate(words)) continue;
        if (auto full = validate_full(words); !full)
            return "mutant " + std::to_string(round) +
                   " accepted by validate, refused by validate_full: " + full.error();
    }
    return {};
}

}  // namespace vindle::render::spirv::testing
