// libFuzzer's coverage counters as a fuzz target sees them: found once in the
// program's own sections, and a stretch of a target's work whose counts are
// dropped (`UncountedStretch`), for work every input does alike (making a
// runtime's built-ins) that would only add the same features to every input.
#pragma once

#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace vindle::fuzz {

namespace detail {

// libFuzzer's coverage counters: the section "__sancov_cntrs" of this program,
// found through its ELF section headers (the instrumented code of every file
// declares the linker's bounds of that section for itself, so a file of ours
// cannot name them); empty outside fuzz builds.
inline std::span<uint8_t> find_coverage_counters() {
    std::ifstream exe("/proc/self/exe", std::ios::binary);
    Elf64_Ehdr header{};
    if (!exe.read(reinterpret_cast<char*>(&header), sizeof header)) return {};
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum)
        return {};
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    exe.seekg(static_cast<std::streamoff>(header.e_shoff));
    if (!exe.read(reinterpret_cast<char*>(sections.data()),
                  static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))))
        return {};
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    std::string table(names.sh_size, '\0');
    exe.seekg(static_cast<std::streamoff>(names.sh_offset));
    if (!exe.read(table.data(), static_cast<std::streamsize>(table.size()))) return {};
    // Where the program is loaded (position-independent executables move).
    uintptr_t base = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            *static_cast<uintptr_t*>(out) = info->dlpi_addr;
            return 1;  // the first object is the program itself
        },
        &base);
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_name >= table.size() || section.sh_size == 0) continue;
        if (std::strcmp(table.c_str() + section.sh_name, "__sancov_cntrs") == 0)
            return {reinterpret_cast<uint8_t*>(base + section.sh_addr), section.sh_size};
    }
    return {};
}

inline std::span<uint8_t> coverage_counters() {
    static const std::span<uint8_t> counters = find_coverage_counters();
    return counters;
}

}  // namespace detail

// Drops what the code run during its life counts: the counters (the
// program's own unless given) are as they were at its start once it ends. Its
// own steps count nothing (they call only the sanitizers' own, uncounted
// functions). Outside fuzz builds (no counters) it does nothing.
#if defined(__clang__)
#define VINDLE_FUZZ_NOT_COUNTED __attribute__((no_sanitize("coverage")))
#else
#define VINDLE_FUZZ_NOT_COUNTED
#endif
class UncountedStretch {
public:
    VINDLE_FUZZ_NOT_COUNTED explicit UncountedStretch(
        std::span<uint8_t> counters = detail::coverage_counters())
        : counters_(counters) {
        if (counters_.empty()) return;
        // One copy kept for the process (a stretch starts with every input):
        // a copy the size of the counters, allocated and freed each time, is
        // mapped and faulted in anew each time.
        static uint8_t* kept = nullptr;
        static size_t kept_size = 0;
        static bool kept_in_use = false;
        if (!kept_in_use && kept_size < counters_.size()) {
            std::free(kept);
            kept = static_cast<uint8_t*>(std::malloc(counters_.size()));
            kept_size = kept != nullptr ? counters_.size() : 0;
        }
        if (!kept_in_use && kept != nullptr) {
            saved_ = kept;
            in_use_ = &kept_in_use;
            kept_in_use = true;
        } else {
            saved_ = static_cast<uint8_t*>(std::malloc(counters_.size()));
        }
        if (saved_ != nullptr) std::memcpy(saved_, counters_.data(), counters_.size());
    }
    VINDLE_FUZZ_NOT_COUNTED ~UncountedStretch() {
        if (saved_ == nullptr) return;
        std::memcpy(counters_.data(), saved_, counters_.size());
        if (in_use_ != nullptr) {
            *in_use_ = false;
        } else {
            std::free(saved_);
        }
    }
    UncountedStretch(const UncountedStretch&) = delete;
    UncountedStretch& operator=(const UncountedStretch&) = delete;

private:
    std::span<uint8_t> counters_;
    uint8_t* saved_ = nullptr;
    bool* in_use_ = nullptr;  // the process's kept copy, when this stretch holds it
};
#undef VINDLE_FUZZ_NOT_COUNTED

}  // namespace vindle::fuzz
