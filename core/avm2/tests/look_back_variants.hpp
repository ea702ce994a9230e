#pragma once
// The bodies in which the both-ways tests hold a join whose rule looks back
// past the pair it closes: the join's ops as they are, then at each place
// between them each op that does nothing put there, control entering there (a
// jump from a path that runs the ops before it again), and control entering at
// an op that does nothing there.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vindle::avm2::testing {

struct LookBackVariant {
    std::string what;
    std::string code;
    // Whether the join is made: straight through it is, with control
    // entering it is not.
    bool joins;
};

// `parts` are the join's ops between its places (one more than the places);
// `chooser` loads the register that chooses the path where control enters;
// `left_out(op, at)` tells which op that does nothing a body cannot take at
// place `at` (coerce_a loses a value's class).
inline std::vector<LookBackVariant> look_back_variants(
    const std::vector<std::string>& parts, std::string_view chooser,
    const std::function<bool(std::string_view op, size_t at)>& left_out) {
    static constexpr std::string_view NOTHINGS[] = {"coerce_a", "debug 1 \"x\" 0", "debugfile \"x\"",
                                                    "debugline 7", "nop"};
    std::vector<LookBackVariant> variants = {{"straight through", "", true}};
    for (const std::string& p : parts) variants[0].code += p;
    for (size_t at = 1; at < parts.size(); ++at) {
        std::string before, after;
        for (size_t k = 0; k < parts.size(); ++k) (k < at ? before : after) += parts[k];
        // Each path runs the ops before the place, then both go on there.
        auto entered = [&](const std::string& there) {
            return "    " + std::string(chooser) + "\n    iffalse fall\n" + before +
                   "    jump place\nfall:\n" + before + "place:\n" + there + after;
        };
        const std::string place = " at place " + std::to_string(at);
        variants.push_back({"control entering" + place, entered(""), false});
        for (std::string_view n : NOTHINGS) {
            if (left_out(n, at)) continue;
            const std::string op = "    " + std::string(n) + "\n";
            variants.push_back({std::string(n) + place, before + op + after, true});
            variants.push_back({"control entering at " + std::string(n) + place, entered(op), false});
        }
    }
    return variants;
}

}  // namespace vindle::avm2::testing
