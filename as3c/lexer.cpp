/*
 * Turns source text into a flat list of tokens in one pass from left to right. The main loop skips
 * blanks and comments, then picks the scanner for a name, number, string or punctuator from the
 * next character or two. The scanners share one cursor (byte index, line and column) and leave it
 * just past what they consumed. A failure is stored in the result and ends the loop with an End
 * token, so a caller must look at the error text to tell it from a normal end.
 */
#include "as3c/lexer.hpp"

#include <array>
#include <cmath>
#include <cstdlib>

namespace vindle::as3c {

namespace {

// Longest first: the lexer takes the first that matches.
constexpr std::array<std::string_view, 49> AS3C_PUNCTUATORS = {
    ">>>=", "...", "===", "!==", ">>>", "<<=", ">>=", "&&=", "||=", "::", ".<", "==", "!=",
    "<=",   ">=",  "&&",  "||",  "++",  "--",  "+=",  "-=",  "*=",  "/=", "%=", "&=", "|=",
    "^=",   "<<",  ">>",  "{",   "}",   "(",   ")",   "[",   "]",   ";",  ",",  ".",  "<",
    ">",    "+",   "-",   "*",   "/",   "%",   "&",   "|",   "^",   "!",
};
// Tried after the table above has failed, so `=` or `:` stands alone here when no `==`, `===` or
// `::` matched first.
constexpr std::string_view AS3C_SINGLE_PUNCTUATORS = "~?:=@";

// ASCII letters and two signs. A byte of 0x80 or more starts no identifier and ends in punct's
// error, so a name beginning with é is reported as 0xC3.
bool is_ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_part(char c) { return is_ident_start(c) || is_digit(c); }
// The -1 for a character that is no hex digit is what stops the loops that read hex digits.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The range of `cp` picks the sequence length; each byte after the lead carries six bits. 0xE9
// becomes C3 A9, and 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

class Lexer {
public:
    // Keeps a view, so the text must outlive this object. Tokens hold copies of their characters
    // and do not depend on it.
    Lexer(std::string_view text, uint32_t file) : text_(text), file_(file) {}

    LexResult run() {
        LexResult out;
        bool newline = false;
        while (true) {
            // On failure skip_space has already pushed the End token, so none is added here.
            if (!skip_space(newline, out)) return out;
            Token t;
            t.pos = here();
            // skip_space can raise the flag but does not lower it. It is cleared once this token
            // has taken it, or one line break would mark every later token.
            t.newline_before = newline;
            newline = false;
            if (at_end()) {
                out.tokens.push_back(std::move(t));
                return out;
            }
            char c = text_[i_];
            bool ok = true;
            if (is_ident_start(c)) {
                size_t start = i_;
                while (!at_end() && is_ident_part(text_[i_])) advance();
                t.kind = TokenKind::Identifier;
                t.text = std::string(text_.substr(start, i_ - start));
            } else if (is_digit(c) || (c == '.' && i_ + 1 < text_.size() && is_digit(text_[i_ + 1]))) {
                // A dot counts as the start of a number when a digit follows: `.5` comes here,
                // `.x` and `...` go to punct.
                ok = number(t, out);
            } else if (c == '"' || c == '\'') {
                ok = string(t, out);
            } else {
                ok = punct(t, out);
            }
            if (!ok) {
                // The token being built is dropped, so a half-read string does not reach the
                // caller.
                out.tokens.push_back(Token{TokenKind::End, "", 0, false, false, here()});
                return out;
            }
            out.tokens.push_back(std::move(t));
        }
    }

private:
    bool at_end() const { return i_ >= text_.size(); }
    ast::SourcePos here() const { return {file_, line_, column_}; }
    // Moves one byte but counts columns in code points: UTF-8 continuation bytes (10xxxxxx) leave
    // the column alone. Must not be called at the end of the text.
    void advance() {
        if (text_[i_] == '\n') {
            ++line_;
            column_ = 1;
        } else if ((static_cast<unsigned char>(text_[i_]) & 0xC0) != 0x80) {
            ++column_;
        }
        ++i_;
    }
    // Returns false so that a scanner can record the error and leave in one statement.
    bool fail(LexResult& out, ast::SourcePos pos, std::string message) {
        out.error = std::move(message);
        out.error_pos = pos;
        return false;
    }

    bool skip_space(bool& newline, LexResult& out) {
        while (!at_end()) {
            char c = text_[i_];
            if (c == '\n') {
                newline = true;
                advance();
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                advance();
            } else if (c == '/' && i_ + 1 < text_.size() && text_[i_ + 1] == '/') {
                while (!at_end() && text_[i_] != '\n') advance();
            } else if (c == '/' && i_ + 1 < text_.size() && text_[i_ + 1] == '*') {
                // Kept so that an unterminated comment is reported where it opens.
                ast::SourcePos start = here();
                advance();
                advance();
                while (true) {
                    if (at_end()) {
                        out.tokens.push_back(Token{TokenKind::End, "", 0, false, false, here()});
                        return fail(out, start, "unterminated comment");
                    }
                    if (text_[i_] == '*' && i_ + 1 < text_.size() && text_[i_ + 1] == '/') {
                        advance();
                        advance();
                        break;
                    }
                    if (text_[i_] == '\n') newline = true;
                    advance();
                }
            } else if (static_cast<unsigned char>(c) == 0xEF && text_.substr(i_, 3) == "\xEF\xBB\xBF") {
                // Bypasses advance(), so the mark takes up no column and the first token of a file
                // can still sit at column 1.
                i_ += 3;  // a byte order mark
            } else {
                break;
            }
        }
        return true;
    }

    bool number(Token& t, LexResult& out) {
        size_t start = i_;
        t.kind = TokenKind::Number;
        if (text_[i_] == '0' && i_ + 1 < text_.size() && (text_[i_ + 1] == 'x' || text_[i_ + 1] == 'X')) {
            advance();
            advance();
            double v = 0;
            size_t digits = 0;
            while (!at_end() && hex_value(text_[i_]) >= 0) {
                // Summed as a double, so a long literal does not wrap at 32 or 64 bits; above 2^53
                // it is rounded.
                v = v * 16 + hex_value(text_[i_]);
                advance();
                ++digits;
            }
            if (digits == 0) return fail(out, t.pos, "hexadecimal literal without digits");
            t.number = v;
            t.is_integer = true;
        } else {
            // Tells how the literal is written, not what it is worth: `1.0` and `1e3` are whole
            // but not integers.
            bool integer = true;
            while (!at_end() && is_digit(text_[i_])) advance();
            // A dot with another dot behind it is left alone, so `1...` gives the number 1 and
            // then `...`.
            if (!at_end() && text_[i_] == '.' && !(i_ + 1 < text_.size() && text_[i_ + 1] == '.')) {
                integer = false;
                advance();
                while (!at_end() && is_digit(text_[i_])) advance();
            }
            if (!at_end() && (text_[i_] == 'e' || text_[i_] == 'E')) {
                integer = false;
                advance();
                if (!at_end() && (text_[i_] == '+' || text_[i_] == '-')) advance();
                size_t digits = 0;
                while (!at_end() && is_digit(text_[i_])) {
                    advance();
                    ++digits;
                }
                if (digits == 0) return fail(out, t.pos, "exponent without digits");
            }
            std::string s(text_.substr(start, i_ - start));
            t.number = std::strtod(s.c_str(), nullptr);
            t.is_integer = integer;
        }
        // Refuses `3px` and `0x1G`, which would otherwise split into a number and a name.
        if (!at_end() && is_ident_part(text_[i_]))
            return fail(out, here(), "unexpected character after number");
        t.text = std::string(text_.substr(start, i_ - start));
        return true;
    }

    // Needs exactly `count` digits. On failure the cursor stays after those already read, so a
    // caller that wants to go on must restore it.
    bool read_hex(size_t count, uint32_t& value) {
        value = 0;
        for (size_t k = 0; k < count; ++k) {
            if (at_end() || hex_value(text_[i_]) < 0) return false;
            value = value * 16 + static_cast<uint32_t>(hex_value(text_[i_]));
            advance();
        }
        return true;
    }

    bool string(Token& t, LexResult& out) {
        char quote = text_[i_];
        advance();
        t.kind = TokenKind::String;
        while (true) {
            if (at_end() || text_[i_] == '\n') return fail(out, t.pos, "unterminated string");
            char c = text_[i_];
            if (c == quote) {
                advance();
                return true;
            }
            if (c != '\\') {
                t.text.push_back(c);
                advance();
                continue;
            }
            ast::SourcePos escape_pos = here();
            advance();
            if (at_end()) return fail(out, t.pos, "unterminated string");
            char e = text_[i_];
            switch (e) {
                case 'n': t.text.push_back('\n'); break;
                case 't': t.text.push_back('\t'); break;
                case 'r': t.text.push_back('\r'); break;
                case 'b': t.text.push_back('\b'); break;
                case 'f': t.text.push_back('\f'); break;
                case 'v': t.text.push_back('\v'); break;
                case '0': t.text.push_back('\0'); break;
                case '\n': break;  // a line continuation
                case 'x':
                case 'u': {
                    // read_hex leaves the cursor after the last digit, which is why this case ends
                    // in `continue` and skips the shared advance() below.
                    advance();
                    uint32_t cp = 0;
                    if (!read_hex(e == 'x' ? 2 : 4, cp)) return fail(out, escape_pos, "bad escape sequence");
                    if (cp >= 0xD800 && cp < 0xDC00 && text_.substr(i_, 2) == "\\u") {
                        size_t save_i = i_;
                        uint32_t save_line = line_, save_column = column_;
                        advance();
                        advance();
                        uint32_t low = 0;
                        if (read_hex(4, low) && low >= 0xDC00 && low < 0xE000) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            // No low surrogate followed, so the cursor returns to the backslash
                            // and the loop reads that escape by itself.
                            i_ = save_i;
                            line_ = save_line;
                            column_ = save_column;
                        }
                    }
                    append_utf8(t.text, cp);
                    continue;
                }
                // An unlisted character stands for itself, which covers the quotes and the
                // backslash.
                default: t.text.push_back(e); break;
            }
            advance();
        }
    }

    bool punct(Token& t, LexResult& out) {
        t.kind = TokenKind::Punct;
        for (std::string_view p : AS3C_PUNCTUATORS) {
            // substr shortens its result near the end of the text, so a punctuator longer than the
            // rest fails to match and reads nothing out of bounds.
            if (text_.substr(i_, p.size()) == p) {
                t.text = std::string(p);
                for (size_t k = 0; k < p.size(); ++k) advance();
                return true;
            }
        }
        char c = text_[i_];
        if (AS3C_SINGLE_PUNCTUATORS.find(c) != std::string_view::npos) {
            t.text = std::string(1, c);
            advance();
            return true;
        }
        std::string shown;
        if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
            shown = std::string("'") + c + "'";
        else {
            static constexpr char DIGITS[] = "0123456789ABCDEF";
            auto b = static_cast<unsigned char>(c);
            shown = std::string("0x") + DIGITS[b >> 4] + DIGITS[b & 15];
        }
        return fail(out, t.pos, "unexpected character " + shown);
    }

    std::string_view text_;
    uint32_t file_;
    size_t i_ = 0;
    uint32_t line_ = 1;
    uint32_t column_ = 1;
};

}  // namespace

LexResult lex(std::string_view text, uint32_t file) { return Lexer(text, file).run(); }

}  // namespace vindle::as3c
