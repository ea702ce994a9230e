#pragma once
// The tree form of a regular expression between the parser and the emitter.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "regex/codepointset.hpp"

namespace vindle::regex {

struct Flags {
    bool icase = false;
    bool multiline = false;
    bool dot_all = false;
    bool no_opt = false;
    bool unicode = false;
    bool unicode_sets = false;
    bool extended = false;
    bool operator==(const Flags&) const = default;
};

// A compile error; `text` is the message shown to users.
struct Error {
    std::string text;
    bool operator==(const Error&) const = default;
};
inline const std::string& to_string(const Error& e) { return e.text; }

inline constexpr uint64_t UNBOUNDED = UINT64_MAX;

struct Quantifier {
    uint64_t min = 0;
    uint64_t max = UNBOUNDED;
    bool greedy = true;
};

struct BracketClass {
    CodePointSet cps;
    bool invert = false;
};

enum class NodeKind : uint8_t {
    Empty,
    Goal,
    Char,
    ByteSeq,
    ByteSet,
    CharSet,
    Cat,
    Alt,
    MatchAny,
    MatchAnyExceptLineTerminator,
    Anchor,
    WordBoundary,
    CaptureGroup,
    NamedCaptureGroup,
    BackRef,
    Bracket,
    Lookaround,
    Loop,
    Loop1CharBody,
};

enum class AnchorType : uint8_t { StartOfLine = 0, EndOfLine = 1 };

// One tree node. Children are owned: `nodes` for Cat; `left` and `right` for Alt;
// `left` alone holds the contents of groups and lookarounds and the loopee of loops.
struct Node {
    NodeKind kind = NodeKind::Empty;
    bool icase = false;      // Char
    bool invert = false;     // WordBoundary
    bool negate = false;     // Lookaround
    bool backwards = false;  // Lookaround
    AnchorType anchor = AnchorType::StartOfLine;
    uint32_t c = 0;                     // Char
    uint32_t number = 0;                // BackRef (1-based)
    uint16_t group = 0;                 // CaptureGroup, NamedCaptureGroup
    uint16_t start_group = 0;           // Lookaround, Loop
    uint16_t end_group = 0;             // Lookaround, Loop
    std::vector<uint8_t> bytes;         // ByteSeq, ByteSet
    std::vector<uint32_t> cps;          // CharSet
    std::vector<Node> nodes;            // Cat
    std::unique_ptr<Node> left, right;  // see above
    std::string name;                   // NamedCaptureGroup
    BracketClass bracket;               // Bracket
    Quantifier quant;                   // Loop, Loop1CharBody

    static Node empty() { return Node{}; }
    static Node goal() { return of(NodeKind::Goal); }
    static Node character(uint32_t c, bool icase);
    static Node cat(std::vector<Node> nodes);
    static Node alt(Node left, Node right);
    static Node of(NodeKind kind);
    static Node capture(Node contents, uint16_t group);
    static Node named_capture(Node contents, uint16_t group, std::string name);
    static Node lookaround(Node contents, bool negate, bool backwards, uint16_t start_group,
                           uint16_t end_group);
    static Node loop(Node loopee, Quantifier q, uint16_t start_group, uint16_t end_group);
    static Node bracket_node(BracketClass bc);

    // A deep copy, or none beyond 100 levels. The node must hold no capture group, and
    // no lookaround or loop in it may enclose groups.
    std::optional<Node> try_duplicate(uint32_t depth) const;
    // Reverses every concatenation whose nearest enclosing lookaround is a lookbehind.
    void reverse_cats();

    // Replaces this node by one of its own children (taken by move).
    void replace_with_child(std::unique_ptr<Node>& child);

    bool matches_exactly_one_char() const;
    bool never_matches() const;
};

struct IrRegex {
    Node root;
    Flags flags;
    bool utf16_units = false;  // compiled for UTF-16 code units: byte sequences only of ASCII
};

struct WalkState {
    bool postorder = false;
    bool in_lookbehind = false;
    bool unicode = false;
};

// Visits every node once, pre-order or post-order. The visit may replace the node in
// place; a replacement is not walked again in the same walk.
void walk_mut(Node& root, bool postorder, bool unicode,
              const std::function<void(Node&, const WalkState&)>& visit);

}  // namespace vindle::regex
