#pragma once
// Text helpers of the reports: characters are Unicode scalar values, never
// bytes; white space is what Unicode's White_Space property names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vindle::reports {

bool is_white_space(uint32_t c);
// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// Decodes the character at `i` of valid UTF-8 text and moves `i` past it.
uint32_t next_char(std::string_view text, size_t& i);
size_t char_count(std::string_view text);
// `text` without white space at both ends (or at the end only).
std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);
bool only_white_space(std::string_view text);
// The byte offset at which the last `n` characters begin.
size_t last_chars_at(std::string_view text, size_t n);

namespace reportnow {
// The first `n` characters of the text (all of it when shorter); no mark.
std::string cap(std::string_view text, size_t n);
}  // namespace reportnow

}  // namespace vindle::reports
