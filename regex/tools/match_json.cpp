// Reads JSON lines {"p": pattern, "f": flags, "s": subject} and prints, per line, the first
// match as JSON: [start, end, [[group start, end] or null, ...]] in UTF-16 code units, null
// for no match, or {"err": text}. Flags: i m s x u v (v implies u), n (no optimizer).
// Used by differential_with_node.mjs.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "regex/regex.hpp"
#include "regex/tests/test_util.hpp"

using namespace vindle::regex;

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        auto row = nlohmann::json::parse(line, nullptr, false);
        if (row.is_discarded()) {
            std::cout << R"({"err":"bad input line"})"
                      << "\n";
            continue;
        }
        std::u16string p = test::utf16(row.value("p", "")), s = test::utf16(row.value("s", ""));
        std::string flags = row.value("f", "");
        if (flags.find('v') != std::string::npos) flags += "u";
        nlohmann::json out;
        auto re = Regex::from_utf16(p, test::flags_of(flags));
        if (!re) {
            out = {{"err", re.error().text}};
        } else {
            Utf16Subject subject(s);
            auto r = search_utf16(*re, subject, 0);
            if (!r) {
                out = {{"err", std::string(to_string(r.error()))}};
            } else if (*r) {
                nlohmann::json groups = nlohmann::json::array();
                for (const auto& c : (*r)->captures) {
                    if (c)
                        groups.push_back({c->start, c->end});
                    else
                        groups.push_back(nullptr);
                }
                out = {(*r)->range.start, (*r)->range.end, groups};
            }
        }
        std::cout << out.dump() << "\n";
    }
}
