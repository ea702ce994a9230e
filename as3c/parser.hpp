#pragma once
// The parser of the class library's AS3 subset: one source file to its
// syntax tree, or the diagnostics that stopped it ("path:line:col: message").

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "as3c/ast.hpp"

namespace vindle::as3c {

struct ParseResult {
    ast::File file;
    // "path:line:col: message"; the tree is incomplete when any is set.
    std::vector<std::string> errors;
    bool ok() const { return errors.empty(); }
};

// Parses `text`; `path` names the file in diagnostics and in the tree, and
// `file_index` goes into every position.
ParseResult parse(std::string_view text, std::string_view path, uint32_t file_index);

// The tree in a compact readable form, one definition a line (for tests and
// debugging).
std::string dump(const ast::File& file);
std::string dump(const ast::Expr& expr);
std::string dump(const ast::Stmt& stmt);

}  // namespace vindle::as3c
