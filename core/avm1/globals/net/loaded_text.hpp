#pragma once
// Loaded text and URL-encoded forms: the bytes of loaded variables and XML
// documents turned into text (byte-order marks, System.useCodepage, AVM1's UTF-8
// reading), forms split into decoded name/value pairs, and the joining of
// unescaped items that `unescape` and the form decoder share.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wstr/wstr.hpp"

namespace vindle::avm1 {

// One item of unescaped text: a character, or a raw byte from a %XX escape.
struct Unescaped {
    enum class Kind : uint8_t { Char, Byte };
    Kind kind = Kind::Char;
    char32_t value = 0;

    static Unescaped character(char32_t c) { return {Kind::Char, c}; }
    static Unescaped byte(uint8_t b) { return {Kind::Byte, b}; }
    bool operator==(const Unescaped&) const = default;
};

// The character of a Windows-1252 byte; the five bytes the code page leaves
// undefined stand for the C1 controls of the same value.
char32_t windows_1252_char(uint8_t b);

// Loaded bytes as UTF-8 text: a UTF-8 byte-order mark first, then every byte as
// Windows-1252 when `use_codepage` is set, else UTF-16 by its byte-order mark or
// AVM1's UTF-8 reading. Borrows from `bytes` where nothing had to be converted.
wstr::Utf8Cow decode_loaded_text(std::span<const uint8_t> bytes, bool use_codepage);

// The items joined into UTF-8 text: with `use_codepage` each byte is its
// Windows-1252 character; without, bytes and the UTF-8 of the characters form one
// byte string read by AVM1's UTF-8 rules (so escaped UTF-8 sequences decode).
std::string join_unescaped(std::span<const Unescaped> items, bool use_codepage);

// A URL-encoded form ("a=1&b=x+y%21") as its decoded (name, value) pairs, in
// order, duplicates kept; empty pieces are skipped and a piece without "=" has an
// empty value. Never fails: a "%" without two hex digits stays literal.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view text, bool use_codepage);

}  // namespace vindle::avm1
