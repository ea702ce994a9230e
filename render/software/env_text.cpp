/*
 * Reads an environment variable into an owned string, treating ill-formed UTF-8 as unset; a
 * variable set to nothing still yields an empty string.
 */
#include "render/software/env_text.hpp"

#include <cstdint>
#include <cstdlib>

#include "base/utf8.hpp"

namespace vindle::render_software {

bool valid_utf8(std::string_view s) { return is_valid_utf8(s); }

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    std::string s(v);
    if (!valid_utf8(s)) return std::nullopt;
    return s;
}

}  // namespace vindle::render_software
