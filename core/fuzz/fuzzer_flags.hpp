// libFuzzer flags a target runs with unless its command line sets them. A
// target's `LLVMFuzzerInitialize` may hand libFuzzer another command line:
// libFuzzer reads its flags from it after that call (and passes them on to
// the processes of its fork and jobs modes), so a flag added here is the
// target's default, and the same flag given by the user wins.
//
// The whole-player targets run without the entropic power schedule by
// default. Its bookkeeping scans the list of rare features once for every
// feature of every input that is not yet common, and a whole player gives
// tens of thousands of features: measured on `player_movie` it is half of the
// time of an input, and without it both whole-player targets try twice the
// inputs a second and reach more coverage in the same time. `-entropic=1`
// brings it back.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace vindle::fuzz {

// Whether `args` (after the program's name) set the flag `name` ("-name=...").
inline bool sets_flag(int argc, char** argv, std::string_view name) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] != nullptr ? std::string_view(argv[i]) : std::string_view();
        if (arg.size() > name.size() + 1 && arg[0] == '-' && arg.substr(1, name.size()) == name &&
            arg[1 + name.size()] == '=')
            return true;
    }
    return false;
}

// Puts each of `defaults` ("-name=value") that the command line does not set
// right after the program's name (ahead of an `-ignore_remaining_args=1`),
// and points `*argc` and `*argv` at the new command line; `storage` holds it
// and must outlive libFuzzer's run. The user's arguments keep their order.
inline void add_default_flags(int* argc, char*** argv, std::initializer_list<const char*> defaults,
                              std::vector<char*>& storage) {
    storage.clear();
    if (*argc > 0) storage.push_back((*argv)[0]);
    for (const char* flag : defaults) {
        const char* equals = std::strchr(flag, '=');
        if (flag[0] != '-' || equals == nullptr) continue;
        const std::string_view name(flag + 1, static_cast<size_t>(equals - flag - 1));
        if (!sets_flag(*argc, *argv, name)) storage.push_back(const_cast<char*>(flag));
    }
    for (int i = 1; i < *argc; ++i) storage.push_back((*argv)[i]);
    const int count = static_cast<int>(storage.size());
    storage.push_back(nullptr);
    *argc = count;
    *argv = storage.data();
}

// The flags of the whole-player targets (see the top of this file), added to
// the command line given to `LLVMFuzzerInitialize`.
inline void use_whole_player_flags(int* argc, char*** argv) {
    static std::vector<char*> storage;
    add_default_flags(argc, argv, {"-entropic=0"}, storage);
}

}  // namespace vindle::fuzz
