#pragma once
// A document tree read through nlohmann's SAX interface for the strict record
// readers: members stay in document order with their duplicates, every value
// knows the byte offset where reading it ended, and nesting is bounded.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/reports/report.hpp"

namespace vindle::reports::json_tree {

struct Node {
    struct Member;
    enum class Kind : uint8_t { Null, Bool, Unsigned, Integer, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    uint64_t unsigned_value = 0;
    int64_t integer_value = 0;
    double float_value = 0;
    std::string string;
    std::vector<Node> items;      // Array
    std::vector<Member> members;  // Object, in document order
    size_t end = 0;               // byte offset after the value
};

// An object's member. A class of its own rather than a pair: a pair of a string
// and the node being defined cannot be checked for its constructors while the
// node is still incomplete, which Clang refuses.
struct Node::Member {
    std::string name;
    Node value;
};

// Documents nest at most this deep; deeper ones fail with a depth error.
inline constexpr size_t MAX_DEPTH = 64;

std::expected<Node, ReadError> parse(std::string_view text);

// An error of `kind` at the byte offset `at` of `text` (line and column from 1).
ReadError error_at(ReadError::Kind kind, std::string detail, std::string_view text, size_t at);

// What a node holds, for type errors ("a string", "an object", ...).
std::string_view describe(const Node& node);

}  // namespace vindle::reports::json_tree
