#pragma once
// CLI11's part of reading the command line, behind plain types: CLI11 is header
// only, and its code is costly to compile, so one small file holds all of it.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace vindle::desktop::cli_parse {

// One option as CLI11 is told of it: its names ("-w,--width", "--title"; the
// positional's "FILE"); a flag counts its uses, the others take one value a use.
struct OptionShape {
    std::string names;
    bool flag = false;
    bool positional = false;
};

// The values of each option (for a flag none), the uses of each flag, and the
// words that no option took, in the order of the shapes.
struct Parsed {
    std::vector<std::vector<std::string>> values;
    std::vector<int64_t> counts;
    std::vector<std::string> remaining;
};

// Parses `reversed` (the arguments after the program's name, last first, as
// CLI11 reads them). Extras are allowed and left in `remaining`; a CLI11 parse
// error comes back as its message.
std::expected<Parsed, std::string> parse(const std::vector<OptionShape>& shapes,
                                         std::vector<std::string> reversed);

}  // namespace vindle::desktop::cli_parse
