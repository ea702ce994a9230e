#pragma once
// The lexer of the class library's AS3 subset: source text to tokens with
// their positions. Regular expression and XML literals are not part of the
// subset, so `/` is always division.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "as3c/ast.hpp"

namespace vindle::as3c {

enum class TokenKind : uint8_t {
    End,         // the end of the text
    Identifier,  // names and keywords alike (`text`)
    Number,      // `number`, `is_integer`
    String,      // `text` holds the contents, escapes resolved (UTF-8)
    Punct,       // operators and punctuation (`text`)
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
    double number = 0;
    bool is_integer = false;
    // A line break separates this token from the one before (for the
    // optional semicolons).
    bool newline_before = false;
    ast::SourcePos pos;
};

struct LexResult {
    std::vector<Token> tokens;  // always ends with an End token
    // The first error found, empty when none; the tokens then stop there.
    std::string error;
    ast::SourcePos error_pos;
};

// Splits `text` into tokens; positions carry `file` as their file index.
LexResult lex(std::string_view text, uint32_t file);

}  // namespace vindle::as3c
