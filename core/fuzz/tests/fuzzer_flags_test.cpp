// The libFuzzer defaults of the whole-player targets: a default flag goes in
// only when the command line does not set that flag, right after the program's
// name, and every argument of the user stays, in its order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fuzz/fuzzer_flags.hpp"

namespace {

using vindle::fuzz::add_default_flags;

// The command line `add_default_flags` hands on, given `args` (the program's
// name first).
std::vector<std::string> with_defaults(std::vector<std::string> args) {
    std::vector<char*> given;
    for (std::string& a : args) given.push_back(a.data());
    given.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    char** argv = given.data();
    std::vector<char*> storage;
    add_default_flags(&argc, &argv, {"-entropic=0", "-max_len=64"}, storage);
    EXPECT_EQ(argv[argc], nullptr);
    return std::vector<std::string>(argv, argv + argc);
}

TEST(FuzzerFlags, ADefaultGoesInOnlyWhereTheCommandLineDoesNotSetItsFlag) {
    struct Case {
        std::vector<std::string> given;
        std::vector<std::string> handed_on;
    };
    const std::vector<Case> cases = {
        {{"fuzz"}, {"fuzz", "-entropic=0", "-max_len=64"}},
        {{"fuzz", "corpus"}, {"fuzz", "-entropic=0", "-max_len=64", "corpus"}},
        // The user's value wins, wherever it stands.
        {{"fuzz", "corpus", "-entropic=1"}, {"fuzz", "-max_len=64", "corpus", "-entropic=1"}},
        {{"fuzz", "-max_len=9", "-entropic=1", "c"}, {"fuzz", "-max_len=9", "-entropic=1", "c"}},
        // Flags whose names only begin with a default's name, or arguments
        // holding it further in, set nothing.
        {{"fuzz", "-entropic_feature_frequency_threshold=5", "-entropic"},
         {"fuzz", "-entropic=0", "-max_len=64", "-entropic_feature_frequency_threshold=5", "-entropic"}},
        {{"fuzz", "dir-entropic=1", "--entropic=1"},
         {"fuzz", "-entropic=0", "-max_len=64", "dir-entropic=1", "--entropic=1"}},
        // Ahead of the arguments libFuzzer is told to ignore.
        {{"fuzz", "-ignore_remaining_args=1", "-x"},
         {"fuzz", "-entropic=0", "-max_len=64", "-ignore_remaining_args=1", "-x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(with_defaults(c.given), c.handed_on) << c.given.back();
}

}  // namespace
