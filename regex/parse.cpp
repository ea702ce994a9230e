/*
 * Turns a pattern, given as code points, into the IR tree by recursive descent. A first scan
 * counts the capture groups and records their names, so that a backreference can be resolved even
 * when its group comes later; the position is then reset and the real parse runs through
 * disjunctions, terms, groups and escapes. Each term appends its nodes to a list, and a quantifier
 * that follows takes the term's nodes off the end of that list and wraps them in a loop. Bracket
 * classes take one of two routes, chosen by the unicode_sets flag: a plain one that gathers code
 * points, and one with nested sets, set operations and strings. The first error found ends the
 * parse and is handed up through every level.
 */
#include "regex/parse.hpp"
#include "base/utf8.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "regex/unicode.hpp"

namespace vindle::regex {
namespace {

// Returned when looking past the end of the pattern. It lies above every code point and fails all
// the character tests below, so lookahead needs no separate bounds check.
constexpr uint32_t NONE = 0xFFFFFFFF;
// Longer lists are split in halves by make_alt. The same figure limits the depth that
// consume_disjunction charges for its alternatives.
constexpr uint32_t MAX_ALTS_RIGHT_NESTED = 32;

std::unexpected<Error> error(std::string text) { return std::unexpected(Error{std::move(text)}); }

bool is_ascii_letter(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(uint32_t c) { return c >= '0' && c <= '9'; }
bool is_octal(uint32_t c) { return c >= '0' && c <= '7'; }
// Returns -1 for anything that is not a hex digit, NONE included, because 0 is a valid result.
int hex_value(uint32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}
// In unicode mode these are the characters that consume_character_escape lets stand for themselves
// after a backslash.
bool is_syntax_char(uint32_t c) {
    return std::u32string_view(U"$()*+./?[\\]^{|}").find(static_cast<char32_t>(c)) !=
           std::u32string_view::npos;
}
bool is_class_set_punct(uint32_t c) {  // may follow a backslash in class-set mode
    // The range check has to come first: cast to char, 0x121 would turn into 0x21 and pass for
    // '!'.
    return c < 0x80 &&
           std::string_view("!#%&,-:;<=>@`~").find(static_cast<char>(c)) != std::string_view::npos;
}
bool is_double_punct(uint32_t c) {  // may not appear doubled in class-set mode
    return c < 0x80 &&
           std::string_view("!#$%&*+,.:;<=>?@^`~").find(static_cast<char>(c)) != std::string_view::npos;
}

using Strings = std::vector<std::vector<uint32_t>>;

// The value of a class-set expression. A single character can sit in either part, as a code point
// or as a string of length one (from \q{a}), so the set operations below have to look in both.
struct ClassSet {
    CodePointSet cps;
    Strings strings;
};

// The kind decides which fields count: cp for CodePoint, type and positive for ClassEscape, set
// and negate for PropertySet. A fresh atom is a CodePoint, so the parsing code often fills in cp
// alone.
struct ClassAtom {
    enum Kind { CodePoint, ClassEscape, PropertySet } kind = CodePoint;
    uint32_t cp = 0;
    CharacterClassType type = CharacterClassType::Digits;
    bool positive = true;
    CodePointSet set;
    bool negate = false;
};

// One operand of a class-set expression. As with ClassAtom, the kind tells which field holds the
// value; the default is a single character in ch.
struct ClassSetOperand {
    enum Kind { Character, Set, Nested, StringList } kind = Character;
    uint32_t ch = 0;
    CodePointSet set;
    ClassSet nested;
    Strings strings;
};

void add_class_atom(CodePointSet& set, const ClassAtom& atom) {
    switch (atom.kind) {
        case ClassAtom::CodePoint: set.add_one(atom.cp); break;
        case ClassAtom::ClassEscape:
            set = CodePointSet::union_of(std::move(set), codepoints_from_class(atom.type, atom.positive));
            break;
        case ClassAtom::PropertySet:
            // A \P property is inverted here, when it joins the set, because the set around it has
            // no way to mark a part as negated.
            set = CodePointSet::union_of(std::move(set), atom.negate ? atom.set.inverted() : atom.set);
            break;
    }
}

// A linear search, so removing or intersecting two string lists costs the product of their
// lengths.
bool holds_string(const Strings& l, const std::vector<uint32_t>& s) {
    for (const auto& x : l)
        if (x == s) return true;
    return false;
}
// Survivors keep their order, which matters because class_set_node turns it into the order in
// which alternatives are tried.
void strings_remove(Strings& l, const Strings& t) {
    Strings out;
    for (auto& s : l)
        if (!holds_string(t, s)) out.push_back(std::move(s));
    l = std::move(out);
}
void strings_intersect(Strings& l, const Strings& t) {
    Strings out;
    for (auto& s : l)
        if (holds_string(t, s)) out.push_back(std::move(s));
    l = std::move(out);
}
// The length-one strings as code points, so that a string list can be applied to the code point
// part of a ClassSet.
CodePointSet single_cps(const Strings& t) {
    CodePointSet out;
    for (const auto& s : t)
        if (s.size() == 1) out.add_one(s[0]);
    return out;
}
void remove_single_strings_in(Strings& l, const CodePointSet& s) {
    Strings out;
    for (auto& x : l)
        if (!(x.size() == 1 && s.contains(x[0]))) out.push_back(std::move(x));
    l = std::move(out);
}
// The counterpart of remove_single_strings_in: it copies the strings that function would drop, and
// leaves the list as it is.
Strings single_strings_in(const Strings& l, const CodePointSet& s) {
    Strings out;
    for (const auto& x : l)
        if (x.size() == 1 && s.contains(x[0])) out.push_back(x);
    return out;
}

// Strings are appended without a check for repeats; a repeated string only adds an alternative
// that matches the same text.
void union_operand(ClassSet& cs, ClassSetOperand op) {
    switch (op.kind) {
        case ClassSetOperand::Character: cs.cps.add_one(op.ch); break;
        case ClassSetOperand::Set:
            cs.cps = CodePointSet::union_of(std::move(cs.cps), std::move(op.set));
            break;
        case ClassSetOperand::Nested:
            cs.cps = CodePointSet::union_of(std::move(cs.cps), std::move(op.nested.cps));
            for (auto& s : op.nested.strings) cs.strings.push_back(std::move(s));
            break;
        case ClassSetOperand::StringList:
            for (auto& s : op.strings) cs.strings.push_back(std::move(s));
            break;
    }
}

// Takes the operand out of both parts of the set. In [\q{a|bc}--a] the left side holds the strings
// a and bc and no code points, so the a has to be removed from the strings, leaving bc.
void subtract_operand(ClassSet& cs, const ClassSetOperand& op) {
    switch (op.kind) {
        case ClassSetOperand::Character: {
            Interval one{op.ch, op.ch};
            cs.cps.remove({&one, 1});
            strings_remove(cs.strings, Strings{{op.ch}});
            break;
        }
        case ClassSetOperand::Set:
            cs.cps.remove(op.set.intervals());
            remove_single_strings_in(cs.strings, op.set);
            break;
        case ClassSetOperand::Nested:
            // Both parts of the nested set are applied to both parts of this one. Strings longer
            // than one character can be removed only by the last step.
            cs.cps.remove(op.nested.cps.intervals());
            cs.cps.remove(single_cps(op.nested.strings).intervals());
            remove_single_strings_in(cs.strings, op.nested.cps);
            strings_remove(cs.strings, op.nested.strings);
            break;
        case ClassSetOperand::StringList:
            cs.cps.remove(single_cps(op.strings).intervals());
            strings_remove(cs.strings, op.strings);
            break;
    }
}

void intersect_operand(ClassSet& cs, const ClassSetOperand& op) {
    switch (op.kind) {
        case ClassSetOperand::Character: {
            // Membership must be read before the set is emptied on the next line.
            bool in = cs.cps.contains(op.ch);
            cs.cps = CodePointSet();
            if (in) cs.cps.add_one(op.ch);
            bool has = holds_string(cs.strings, {op.ch});
            cs.strings.clear();
            if (has) cs.strings.push_back({op.ch});
            break;
        }
        case ClassSetOperand::Set:
            cs.cps = CodePointSet::intersection(cs.cps, op.set);
            cs.strings = single_strings_in(cs.strings, op.set);
            break;
        case ClassSetOperand::Nested: {
            // Code points survive if the nested set has them as code points or as length-one
            // strings. The pieces are worked out before cs is overwritten, since each depends on
            // its old contents.
            CodePointSet kept = CodePointSet::intersection(cs.cps, single_cps(op.nested.strings));
            CodePointSet c = CodePointSet::union_of(CodePointSet::intersection(cs.cps, op.nested.cps), kept);
            // Has to be taken before strings_intersect shrinks the list. In [\q{a}&&[a-z]] the
            // string a is missing from the nested strings but matches the nested range, so it is
            // saved here and put back afterwards.
            Strings singles = single_strings_in(cs.strings, op.nested.cps);
            strings_intersect(cs.strings, op.nested.strings);
            for (auto& s : singles) cs.strings.push_back(std::move(s));
            cs.cps = std::move(c);
            break;
        }
        case ClassSetOperand::StringList:
            // For [[a-z]&&\q{a|bc}] this keeps the code point a, while bc has no partner on the
            // left and disappears.
            cs.cps = CodePointSet::intersection(cs.cps, single_cps(op.strings));
            strings_intersect(cs.strings, op.strings);
            break;
    }
}

// Each string becomes a concatenation of characters, in list order. Case is handled by the flag on
// each character rather than by widening, as is done for code points.
void strings_to_alt_nodes(const Strings& l, bool icase, std::vector<Node>& out) {
    for (const auto& s : l) {
        std::vector<Node> chars;
        for (uint32_t c : s) chars.push_back(Node::character(c, icase));
        out.push_back(Node::cat(std::move(chars)));
    }
}

// Alternation of the nodes in order: right-nested, as a balanced tree of right-nested
// runs for very long lists so that the tree stays shallow (the order of the
// alternatives, and so the matching, is the same).
Node make_alt(std::vector<Node>& nodes, size_t lo, size_t hi) {
    // Nodes are moved out of the vector, so its slots in this range hold nothing useful
    // afterwards.
    size_t n = hi - lo;
    if (n == 0) return Node::empty();
    if (n == 1) return std::move(nodes[lo]);
    // A list of 100 is halved to 50 and then to 25. Each run of 25 nests 24 deep, which with the
    // two splits makes 26 levels instead of 99.
    if (n > MAX_ALTS_RIGHT_NESTED) {
        size_t mid = lo + n / 2;
        Node left = make_alt(nodes, lo, mid);
        Node right = make_alt(nodes, mid, hi);
        return Node::alt(std::move(left), std::move(right));
    }
    Node acc = std::move(nodes[hi - 1]);
    // Builds from the back: a, b, c becomes Alt(a, Alt(b, c)). The test compares before it
    // decrements, so the last index used is lo and the unsigned counter does not wrap.
    for (size_t i = hi - 1; i-- > lo;) acc = Node::alt(std::move(nodes[i]), std::move(acc));
    return acc;
}
Node make_alt(std::vector<Node> nodes) { return make_alt(nodes, 0, nodes.size()); }

// Turns a finished class set into nodes. Without strings a single bracket is enough; otherwise
// each string is an alternative of its own.
Node class_set_node(ClassSet cs, bool icase, bool negate) {
    if (icase) cs.cps = add_icase_code_points(std::move(cs.cps));
    if (cs.strings.empty()) return Node::bracket_node(BracketClass{std::move(cs.cps), negate});
    std::vector<Node> alts;
    // Strings go ahead of the bracket, and since the left alternative is tried first, a string is
    // preferred to a single character.
    strings_to_alt_nodes(cs.strings, icase, alts);
    if (!cs.cps.empty()) alts.push_back(Node::bracket_node(BracketClass{std::move(cs.cps), negate}));
    return make_alt(std::move(alts));
}

class Parser {
public:
    // The pattern is held as a span and not copied, so it must outlive the parser.
    Parser(std::span<const uint32_t> in, const Flags& flags) : in_(in), flags_(flags) {}

    std::expected<ParseResult, Error> run() {
        if (auto r = prescan(); !r) return std::unexpected(r.error());
        // The scan uses pos_ when it reads group names, so the real parse has to start again from
        // the beginning.
        pos_ = 0;
        auto root = consume_disjunction();
        if (!root) return std::unexpected(root.error());
        // The top-level disjunction stops at the end or at a ')', so leftover input means a
        // closing parenthesis that no group opened.
        if (!at_end()) return error("Unbalanced parenthesis");
        return ParseResult{std::move(*root), captures_, saw_lookbehind_};
    }

private:
    std::span<const uint32_t> in_;
    size_t pos_ = 0;
    Flags flags_;
    // Groups opened so far, which is also the zero-based index of the next one. Comparing its
    // value before and after a term gives the range of groups inside that term.
    uint16_t captures_ = 0;
    // Loops created so far, checked against a limit in consume_quantifier.
    uint32_t loops_ = 0;
    // Number of capture groups in the whole pattern, set by prescan. It decides whether \N is a
    // backreference.
    uint32_t capture_bound_ = 0;
    // Maps each group name to its zero-based index. It is complete before the real parse begins,
    // so \k may name a group further on.
    std::map<std::string, uint32_t> name_table_;
    bool saw_lookbehind_ = false;
    // The nesting charged at the current position. Whoever raises it saves the old value and puts
    // it back, so that siblings are charged alike.
    uint32_t depth_ = 0;

    bool at_end() const { return pos_ >= in_.size(); }
    uint32_t peek() const { return pos_ < in_.size() ? in_[pos_] : NONE; }
    uint32_t peek_at(size_t k) const { return pos_ + k < in_.size() ? in_[pos_ + k] : NONE; }
    // Has no bounds check; callers first make sure with peek() or at_end() that something is left.
    uint32_t consume() { return in_[pos_++]; }
    bool try_consume(uint32_t c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    // All or nothing: the position moves only when the whole string matches, so alternatives can
    // be tried one after another.
    bool try_consume_str(std::u32string_view s) {
        for (size_t i = 0; i < s.size(); ++i)
            if (peek_at(i) != static_cast<uint32_t>(s[i])) return false;
        pos_ += s.size();
        return true;
    }
    // Literals are stored already folded when case is ignored, so different cases of a letter give
    // the same node.
    uint32_t canon(uint32_t c) const {
        return flags_.icase ? UTF8CharProperties::fold(c, flags_.unicode) : c;
    }

    // Finds out how many capture groups there are and what they are called before any node is
    // built. It follows only as much syntax as it needs to tell an opening group from a literal
    // parenthesis.
    std::expected<void, Error> prescan() {
        size_t n = in_.size();
        size_t i = 0;
        uint32_t count = 0;
        while (i < n) {
            uint32_t c = in_[i];
            if (c == '\\') {
                // Skips the escaped character too, so \( is not counted. This may step past the
                // end, which the i < n tests allow for.
                i += 2;
            } else if (c == '[') {
                ++i;
                if (i < n && in_[i] == ']') {
                    ++i;
                    continue;
                }
                // Parentheses here are literals and open no group, and an escaped ] does not end
                // the scan.
                while (i < n) {
                    if (in_[i] == '\\') {
                        i += 2;
                    } else if (in_[i] == ']') {
                        ++i;
                        break;
                    } else {
                        ++i;
                    }
                }
            } else if (c == '(') {
                // The text of a (?#...) comment may contain an opening parenthesis that must not
                // count as a group.
                if (i + 2 < n && in_[i + 1] == '?' && in_[i + 2] == '#') {
                    i += 3;
                    while (i < n && in_[i] != ')') ++i;
                    if (i < n) ++i;
                    continue;
                }
                if (i + 1 < n && in_[i + 1] == '?') {
                    pos_ = i + 2;
                    // Also fails for (?:, (?= and (?<=, since none of them has a valid name after
                    // the question mark, so those groups are not counted.
                    if (auto name = try_consume_named_capture_group_name()) {
                        if (name_table_.contains(*name)) return error("Duplicate capture group name");
                        // The count before the increment is the group's zero-based index, matching
                        // the number consume_group gives it later.
                        name_table_.emplace(std::move(*name), count);
                        // The count stops at 65535. A pattern with more groups is refused by
                        // consume_group when it opens one too many.
                        if (count < 65535) ++count;
                    }
                } else if (count < 65535) {
                    ++count;
                }
                ++i;
            } else {
                ++i;
            }
        }
        capture_bound_ = count;
        return {};
    }

    std::expected<Node, Error> consume_disjunction() {
        std::vector<Node> alts;
        // Later alternatives sit deeper in the right-nested tree and are charged for it: the first
        // adds 0, the fifth adds 4, and the charge levels off at 48 because make_alt balances long
        // lists.
        uint32_t base_depth = depth_;
        for (;;) {
            // Right-nested alternatives deepen the tree by one level each.
            depth_ = base_depth +
                     std::min<uint32_t>(static_cast<uint32_t>(alts.size()), MAX_ALTS_RIGHT_NESTED + 16);
            auto term = consume_term();
            if (!term) return std::unexpected(term.error());
            // An alternative without terms comes back as an Empty node, so a| gives two
            // alternatives, the second of which matches nothing at all.
            alts.push_back(std::move(*term));
            if (!try_consume('|')) break;
        }
        depth_ = base_depth;
        return make_alt(std::move(alts));
    }

    // Limits the depth of the recursion here and of the tree it builds. The charge is added before
    // the test, so callers must save depth_ beforehand.
    std::expected<void, Error> enter_nesting(uint32_t levels) {
        depth_ += levels;
        if (depth_ > MAX_TREE_DEPTH) return error(NESTING_ERROR_TEXT);
        return {};
    }

    // Cuts the nodes from index `from` onwards off the list and returns them as one node, adding a
    // concatenation only when there are several.
    static Node take_nodes(std::vector<Node>& list, size_t from) {
        std::vector<Node> taken;
        for (size_t i = from; i < list.size(); ++i) taken.push_back(std::move(list[i]));
        list.resize(from);
        if (taken.empty()) return Node::empty();
        if (taken.size() == 1) return std::move(taken[0]);
        return Node::cat(std::move(taken));
    }

    static Node nodes_to_alternative(std::vector<Node> list) {
        if (list.empty()) return Node::empty();
        if (list.size() == 1) return std::move(list[0]);
        return Node::cat(std::move(list));
    }

    // Reads one alternative. Each round takes one term and then any quantifier behind it, so when
    // a round starts at *, + or ? there is nothing for it to repeat.
    std::expected<Node, Error> consume_term() {
        std::vector<Node> result;
        for (;;) {
            // Marks where the nodes of this term begin, so that the quantifier wraps these and not
            // the earlier ones.
            size_t term_start = result.size();
            // Together with captures_ after the term, this gives the groups a loop encloses. In
            // (a)(b)* the loop gets 1 to 2, which covers just the second group.
            uint16_t start_group = captures_;
            bool quantifiable = true;
            uint32_t c = peek();
            // The stopping character is left unread: consume_disjunction looks for '|' and
            // consume_group_body for ')'.
            if (c == NONE || c == ')' || c == '|') break;
            switch (c) {
                case '^':
                case '$':
                    consume();
                    result.push_back(Node::of(NodeKind::Anchor));
                    result.back().anchor = c == '^' ? AnchorType::StartOfLine : AnchorType::EndOfLine;
                    // An assertion of this kind cannot be repeated; consume_quantifier raises the
                    // error if a quantifier follows.
                    quantifiable = false;
                    break;
                case '.':
                    consume();
                    result.push_back(Node::of(flags_.dot_all ? NodeKind::MatchAny
                                                             : NodeKind::MatchAnyExceptLineTerminator));
                    break;
                case '(': {
                    auto r = consume_group(result, quantifiable);
                    if (!r) return std::unexpected(r.error());
                    break;
                }
                case '[': {
                    consume();
                    auto r = flags_.unicode_sets ? consume_class_set_node() : consume_bracket_class();
                    if (!r) return std::unexpected(r.error());
                    result.push_back(std::move(*r));
                    break;
                }
                case '\\': {
                    consume();
                    // term_start goes in by reference, because one escape yields two nodes of
                    // which only the second belongs to a quantifier.
                    auto r = consume_term_escape(result, term_start);
                    if (!r) return std::unexpected(r.error());
                    break;
                }
                case '*':
                case '+':
                case '?': return error("Invalid atom character");
                case '{': {
                    // Outside unicode mode a brace that does not form a quantifier is a plain
                    // character, so {x is literal text. A complete {1} in this place is an error,
                    // having nothing to repeat.
                    if (flags_.unicode) return error("Invalid atom character");
                    size_t save = pos_;
                    if (try_consume_braced_quantifier()) return error("Invalid braced quantifier");
                    pos_ = save;
                    consume();
                    result.push_back(Node::character(canon(c), flags_.icase));
                    break;
                }
                case ']':
                case '}':
                    if (flags_.unicode) return error("Invalid atom character");
                    consume();
                    result.push_back(Node::character(canon(c), flags_.icase));
                    break;
                default:
                    consume();
                    if (flags_.extended && (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '))
                        break;
                    result.push_back(Node::character(canon(c), flags_.icase));
                    break;
            }
            auto q = consume_quantifier(result, term_start, start_group, quantifiable);
            if (!q) return std::unexpected(q.error());
        }
        return nodes_to_alternative(std::move(result));
    }

    // Does nothing and succeeds when no quantifier follows. Otherwise it replaces the nodes of the
    // last term by one Loop that owns them.
    std::expected<void, Error> consume_quantifier(std::vector<Node>& result, size_t term_start,
                                                  uint16_t start_group, bool quantifiable) {
        Quantifier q;
        uint32_t c = peek();
        if (c == '*') {
            consume();
            q = {0, UNBOUNDED, true};
        } else if (c == '+') {
            consume();
            q = {1, UNBOUNDED, true};
        } else if (c == '?') {
            consume();
            q = {0, 1, true};
        } else if (c == '{') {
            auto b = try_consume_braced_quantifier();
            if (!b) {
                // Outside unicode mode the brace is left unread and the next round of consume_term
                // takes it as a literal, so a{x is three characters and a, { and x each get a
                // node.
                if (flags_.unicode) return error("Invalid quantifier");
                return {};
            }
            q = {b->first, b->second, true};
        } else {
            return {};
        }
        if (try_consume('?')) q.greedy = false;
        // Tested only once a quantifier has really been read, so ^a passes and ^* does not.
        if (!quantifiable) return error("Quantifier not allowed here");
        // Catches reversed bounds such as {3,2}, which try_consume_braced_quantifier returns
        // unchecked.
        if (q.max < q.min) return error("Invalid quantifier");
        if (loops_ >= 65535) return error("Loop count limit exceeded");
        ++loops_;
        // The loopee must leave the list before the loop is pushed, so that the loop takes its
        // place.
        Node loopee = take_nodes(result, term_start);
        result.push_back(Node::loop(std::move(loopee), q, start_group, captures_));
        return {};
    }

    // Accepts {n}, {n,} and {n,m}. In every other case the position returns to the opening brace,
    // which lets the caller treat it as a literal. A lower bound is required, so {,5} is not a
    // quantifier.
    std::optional<std::pair<uint64_t, uint64_t>> try_consume_braced_quantifier() {
        size_t start = pos_;
        if (!try_consume('{')) return std::nullopt;
        auto min = try_consume_decimal_integer_literal();
        if (!min) {
            pos_ = start;
            return std::nullopt;
        }
        if (try_consume('}')) return std::pair{*min, *min};
        if (!try_consume(',')) {
            pos_ = start;
            return std::nullopt;
        }
        uint64_t max = UNBOUNDED;
        if (auto m = try_consume_decimal_integer_literal()) max = *m;
        if (!try_consume('}')) {
            pos_ = start;
            return std::nullopt;
        }
        return std::pair{*min, max};
    }

    // Digits beyond the range of 64 bits do not fail; the value stays at UINT64_MAX, which as an
    // upper bound equals UNBOUNDED.
    std::optional<uint64_t> try_consume_decimal_integer_literal() {
        if (!is_digit(peek())) return std::nullopt;
        uint64_t v = 0;
        while (is_digit(peek())) {
            uint64_t d = consume() - '0';
            // Tests before multiplying, so v * 10 + d cannot wrap. Once v has reached the maximum
            // this stays true for all further digits.
            if (v > (UINT64_MAX - d) / 10)
                v = UINT64_MAX;
            else
                v = v * 10 + d;
        }
        return v;
    }

    // Tells the kinds of group apart by their prefix. The fixed prefixes are tried first; whatever
    // is left is a capture group, and if a '?' follows it must introduce a name.
    std::expected<void, Error> consume_group(std::vector<Node>& result, bool& quantifiable) {
        consume();  // "("
        uint16_t before = captures_;
        bool lookahead = false, lookbehind = false, negate = false;
        // The assignment in the condition runs only after ?! has matched, and its value is true,
        // so it sets the flag without affecting the outcome.
        if (try_consume_str(U"?=") || (try_consume_str(U"?!") && (negate = true))) {
            lookahead = true;
        } else if (try_consume_str(U"?<=") || (try_consume_str(U"?<!") && (negate = true))) {
            lookbehind = true;
        } else if (try_consume_str(U"?:")) {
            auto body = consume_group_body();
            if (!body) return std::unexpected(body.error());
            // A non-capturing group leaves no node of its own; its body goes into the list
            // directly.
            result.push_back(std::move(*body));
            return {};
        } else if (try_consume_str(U"?#")) {
            while (!at_end() && peek() != ')') consume();
            if (!try_consume(')')) return error("Unbalanced parenthesis");
            // A comment adds no node.
            return {};
        }
        if (lookahead || lookbehind) {
            if (lookbehind) saw_lookbehind_ = true;
            auto body = consume_group_body();
            if (!body) return std::unexpected(body.error());
            // The two counts bound the groups opened inside the lookaround.
            result.push_back(Node::lookaround(std::move(*body), negate, lookbehind, before, captures_));
            // A lookahead may be repeated outside unicode mode; a lookbehind may not in any mode.
            quantifiable = lookahead && !flags_.unicode;
            return {};
        }
        if (captures_ == 65535) return error("Capture group count limit exceeded");
        // The index is taken before the body is parsed, so groups are numbered by their opening
        // parenthesis: in ((a)b) the outer one gets 0 and the inner one 1.
        uint16_t index = captures_++;
        std::optional<std::string> name;
        if (try_consume('?')) {
            name = try_consume_named_capture_group_name();
            if (!name) return error("Invalid token at named capture group identifier");
        }
        auto body = consume_group_body();
        if (!body) return std::unexpected(body.error());
        if (name)
            result.push_back(Node::named_capture(std::move(*body), index, std::move(*name)));
        else
            result.push_back(Node::capture(std::move(*body), index));
        return {};
    }

    // Reads the contents up to and including the closing parenthesis, once the caller has consumed
    // the prefix. The nesting charge is undone afterwards, so groups side by side do not add up.
    std::expected<Node, Error> consume_group_body() {
        uint32_t saved = depth_;
        if (auto r = enter_nesting(3); !r) return std::unexpected(r.error());
        auto body = consume_disjunction();
        depth_ = saved;
        if (!body) return body;
        if (!try_consume(')')) return error("Unbalanced parenthesis");
        return body;
    }

    // Reads <name> or P<name>. On failure the position stays just behind the '<', not where it was
    // before, so a caller cannot go on as though nothing had been read.
    std::optional<std::string> try_consume_named_capture_group_name() {
        if (!try_consume('<') && !try_consume_str(U"P<")) return std::nullopt;
        size_t after = pos_;
        std::string name;
        bool first = true;
        for (;;) {
            uint32_t c = peek();
            if (c == NONE) break;
            if (c == '>') {
                // An empty name is refused.
                if (first) break;
                consume();
                return name;
            }
            uint32_t ch;
            if (c == '\\') {
                consume();
                if (!try_consume('u')) break;
                auto esc = try_escape_unicode_sequence();
                if (!esc) break;
                ch = *esc;
            } else {
                ch = consume();
            }
            // The first character follows a stricter rule; digits and the two joiners, for
            // example, may only come later.
            bool ok = first ? (ch == '$' || ch == '_' || is_id_start(ch))
                            : (ch == '$' || ch == '_' || ch == 0x200C || ch == 0x200D || is_id_continue(ch));
            if (!ok) break;
            append_utf8(name, ch);
            first = false;
        }
        pos_ = after;
        return std::nullopt;
    }

    // After "\u". In every mode; on failure the position is back after the "u".
    std::optional<uint32_t> try_escape_unicode_sequence() {
        size_t start = pos_;
        if (try_consume('{')) {
            uint64_t v = 0;
            size_t digits = 0;
            while (hex_value(peek()) >= 0) {
                v = v * 16 + static_cast<uint64_t>(hex_value(consume()));
                // Holding the value one above the maximum keeps a long run of digits from
                // overflowing and still marks it as out of range. Leading zeros do no harm.
                if (v > CODE_POINT_MAX) v = uint64_t{CODE_POINT_MAX} + 1;
                ++digits;
            }
            if (digits == 0 || v > CODE_POINT_MAX || !try_consume('}')) {
                pos_ = start;
                return std::nullopt;
            }
            return static_cast<uint32_t>(v);
        }
        // Looks at all four digits before moving, so a failed attempt leaves the position alone.
        auto four = [&]() -> std::optional<uint32_t> {
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i) {
                int h = hex_value(peek_at(static_cast<size_t>(i)));
                if (h < 0) return std::nullopt;
                v = v * 16 + static_cast<uint32_t>(h);
            }
            pos_ += 4;
            return v;
        };
        auto lead = four();
        if (!lead) {
            pos_ = start;
            return std::nullopt;
        }
        if (*lead >= 0xD800 && *lead <= 0xDBFF) {
            size_t save = pos_;
            if (try_consume_str(U"\\u")) {
                auto trail = four();
                if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF)
                    return 0x10000 + (*lead - 0xD800) * 1024 + (*trail - 0xDC00);
            }
            // No matching low half followed, so the second escape is left to be read by itself and
            // the lone surrogate is returned.
            pos_ = save;
        }
        return *lead;
    }

    // The character after a backslash (already consumed).
    std::expected<uint32_t, Error> consume_character_escape() {
        if (at_end()) return error("Incomplete escape");
        uint32_t c = consume();
        const bool u = flags_.unicode;
        switch (c) {
            case '0':
                // \0 is the NUL character only when no digit follows; otherwise it begins an octal
                // escape, which unicode mode refuses.
                if (!is_digit(peek())) return 0u;
                if (u) return error("Invalid character escape");
                return legacy_octal(0);
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
                if (u) return error("Invalid character escape");
                return legacy_octal(c - '0');
            case '8':
            case '9':
                if (u) return error("Invalid character escape");
                return c;
            case 'c':
                // Keeping the low five bits maps both cases of a letter to its control code: J is
                // 0x4A and gives 0x0A.
                if (is_ascii_letter(peek())) return consume() & 0x1F;
                return error("Invalid character escape");
            case 'f': return 0x0Cu;
            case 'n': return 0x0Au;
            case 'r': return 0x0Du;
            case 't': return 0x09u;
            case 'v': return 0x0Bu;
            case 'u':
                if (auto v = try_escape_unicode_sequence()) return *v;
                if (u) return error("Invalid unicode escape");
                // The escape stands for the letter u, and whatever follows it is read as ordinary
                // characters.
                return static_cast<uint32_t>('u');
            case 'x': {
                // Both digits are checked before either is consumed, so outside unicode mode \x4
                // is read as x followed by 4.
                int h1 = hex_value(peek()), h2 = hex_value(peek_at(1));
                if (h1 >= 0 && h2 >= 0) {
                    pos_ += 2;
                    return static_cast<uint32_t>(h1 * 16 + h2);
                }
                if (u) return error("Invalid character escape");
                return static_cast<uint32_t>('x');
            }
            default:
                // Outside unicode mode any other character may be escaped and stands for itself.
                if (is_syntax_char(c) || !u) return c;
                return error("Invalid character escape");
        }
    }

    // Takes up to three octal digits, the first already read and passed as d1. \101 gives 64 + 0 +
    // 1 = 65.
    uint32_t legacy_octal(uint32_t d1) {
        if (d1 == 0 && (peek() == '8' || peek() == '9')) return 0;
        if (is_octal(peek())) {
            uint32_t d2 = consume() - '0';
            // A third digit is taken only if the first is at most 3, which keeps the value within
            // 255. So \377 is 255, whereas \400 is \40, or 32, followed by the character 0.
            if (d1 <= 3 && is_octal(peek())) {
                uint32_t d3 = consume() - '0';
                return d1 * 64 + d2 * 8 + d3;
            }
            return d1 * 8 + d2;
        }
        return d1;
    }

    // After the backslash of an escape in term position.
    std::expected<void, Error> consume_term_escape(std::vector<Node>& result, size_t& term_start) {
        if (at_end()) return error("Incomplete escape");
        uint32_t c = peek();
        switch (c) {
            case 'b':
            case 'B':
                consume();
                result.push_back(Node::of(NodeKind::WordBoundary));
                result.back().invert = c == 'B';
                return {};
            case 'c':
                // Leaves the escape to consume_character_escape below, which insists on a letter
                // after the c.
                if (flags_.unicode) break;
                consume();
                if (is_ascii_letter(peek())) {
                    result.push_back(Node::character(consume() & 0x1F, flags_.icase));
                    return {};
                }
                // Without a letter the backslash is a literal and c is a second character.
                result.push_back(Node::character('\\', flags_.icase));
                // Moves the start of the term past the backslash, so that a quantifier applies to
                // the c alone.
                term_start = result.size();
                result.push_back(Node::character('c', flags_.icase));
                return {};
            case 'd':
            case 'D':
            case 's':
            case 'S':
            case 'w':
            case 'W': {
                consume();
                auto type = (c == 'd' || c == 'D')   ? CharacterClassType::Digits
                            : (c == 's' || c == 'S') ? CharacterClassType::Spaces
                                                     : CharacterClassType::Words;
                result.push_back(
                    Node::bracket_node(BracketClass{codepoints_from_class(type, c >= 'a'), false}));
                return {};
            }
            case 'p':
            case 'P': {
                // Without either flag \p has no special meaning and falls through to become the
                // letter p.
                if (!flags_.unicode && !flags_.unicode_sets) break;
                consume();
                auto prop = try_consume_unicode_property_escape();
                if (!prop) return std::unexpected(prop.error());
                // A property yields either a set of code points or a list of strings. The set form
                // uses the bracket's invert flag for \P; the string form has no complement and
                // becomes an alternation.
                if (auto* set = std::get_if<CodePointSet>(&*prop)) {
                    result.push_back(Node::bracket_node(BracketClass{std::move(*set), c == 'P'}));
                    return {};
                }
                if (c == 'P') return error("Invalid character escape");
                std::vector<Node> alts;
                strings_to_alt_nodes(std::get<PropertyStrings>(*prop), flags_.icase, alts);
                result.push_back(make_alt(std::move(alts)));
                return {};
            }
            case 'k': {
                // Outside unicode mode \k is just the letter k, unless the pattern has a named
                // group somewhere, before or after this point.
                if (!flags_.unicode && name_table_.empty()) break;
                consume();
                auto name = try_consume_named_capture_group_name();
                if (!name) return error("Unexpected end of named backreference");
                auto it = name_table_.find(*name);
                if (it == name_table_.end())
                    return error("Backreference to invalid named capture group: " + *name);
                Node n = Node::of(NodeKind::BackRef);
                // The table counts from zero and BackRef from one.
                n.number = it->second + 1;
                result.push_back(std::move(n));
                return {};
            }
            default:
                if (c >= '1' && c <= '9') {
                    size_t save = pos_;
                    uint64_t number = *try_consume_decimal_integer_literal();
                    // The bound covers the whole pattern, so \2 may stand before the second group.
                    if (number <= capture_bound_) {
                        Node n = Node::of(NodeKind::BackRef);
                        n.number = static_cast<uint32_t>(number);
                        result.push_back(std::move(n));
                        return {};
                    }
                    if (flags_.unicode) return error("Invalid character escape");
                    // There is no such group, so the digits are read again as an octal escape.
                    // With one group in the pattern, \12 becomes 8 + 2 = 10, a newline.
                    pos_ = save;
                }
                break;
        }
        // Escapes that left the switch without returning arrive here with the character after the
        // backslash still unread.
        auto ch = consume_character_escape();
        if (!ch) return std::unexpected(ch.error());
        result.push_back(Node::character(canon(*ch), flags_.icase));
        return {};
    }

    // After "\p" or "\P".
    std::expected<UnicodeProperty, Error> try_consume_unicode_property_escape() {
        if (!try_consume('{')) return error("Invalid character at property escape start");
        std::string name, value;
        bool have_name = false;
        PropertyKind kind = PropertyKind::None;
        // Reads {word} or {name=value}. Text is collected in name until an '=' switches it to
        // value, and a lone word is looked up with no property kind.
        for (;;) {
            uint32_t c = peek();
            if (c == NONE) return error("Invalid property name");
            // Only ASCII gets through, so the cast to char below loses nothing.
            if (is_ascii_letter(c) || is_digit(c) || c == '_') {
                consume();
                (have_name ? value : name) += static_cast<char>(c);
            } else if (c == '=') {
                if (have_name) return error("Invalid property name");
                consume();
                if (name == "General_Category" || name == "gc")
                    kind = PropertyKind::GeneralCategory;
                else if (name == "Script" || name == "sc")
                    kind = PropertyKind::Script;
                else if (name == "Script_Extensions" || name == "scx")
                    kind = PropertyKind::ScriptExtensions;
                else
                    return error("Invalid property name");
                have_name = true;
            } else if (c == '}') {
                consume();
                auto prop = unicode_property_from_str(have_name ? value : name, kind, flags_.unicode_sets);
                if (!prop) return error("Invalid property name");
                return std::move(*prop);
            } else {
                return error("Invalid property name");
            }
        }
    }

    // After "[" (bracket classes without class-set mode).
    std::expected<Node, Error> consume_bracket_class() {
        bool negated = try_consume('^');
        // Single code points and ranges are gathered and merged once at the end (adding
        // them one by one costs a shift of the interval list each in the worst order).
        CodePointSet set;
        std::vector<Interval> pending;
        // Sorts atoms by cost: single characters wait in pending, while whole sets are merged
        // straight away.
        auto add = [&](const ClassAtom& atom) {
            if (atom.kind == ClassAtom::CodePoint)
                pending.push_back({atom.cp, atom.cp});
            else
                add_class_atom(set, atom);
        };
        for (;;) {
            if (at_end()) return error("Unbalanced bracket");
            // This is tested before the first atom as well, so [] is an accepted class with no
            // members.
            if (try_consume(']')) break;
            auto a = try_consume_bracket_class_atom();
            if (!a) return std::unexpected(a.error());
            if (!*a) continue;  // cannot happen: not at the end and not at "]"
            if (try_consume('-')) {
                auto b = try_consume_bracket_class_atom();
                if (!b) return std::unexpected(b.error());
                // The hyphen was the last character, as in [a-], so it is literal. The closing
                // bracket is still unread and ends the loop in the next round.
                if (!*b) {
                    add(**a);
                    pending.push_back({'-', '-'});
                    continue;
                }
                if ((*a)->kind == ClassAtom::CodePoint && (*b)->kind == ClassAtom::CodePoint) {
                    if ((*b)->cp < (*a)->cp)
                        return error("Range values reversed, start char code is greater than end char code.");
                    pending.push_back({(*a)->cp, (*b)->cp});
                    continue;
                }
                // One end of the range is a set, as in [\d-z]. Outside unicode mode this means the
                // digits, a hyphen and z.
                if (flags_.unicode) return error("Invalid character range");
                add(**a);
                pending.push_back({'-', '-'});
                add(**b);
                continue;
            }
            add(**a);
        }
        set = CodePointSet::union_of(std::move(set), CodePointSet::from_unsorted(std::move(pending)));
        // Widening comes before negation takes effect, so [^a] without regard to case excludes
        // both a and A.
        if (flags_.icase) set = add_icase_code_points(std::move(set));
        return Node::bracket_node(BracketClass{std::move(set), negated});
    }

    // Three outcomes: an error, an atom, or an empty optional when the class ends here. The ']'
    // itself is not consumed.
    std::expected<std::optional<ClassAtom>, Error> try_consume_bracket_class_atom() {
        if (at_end() || peek() == ']') return std::optional<ClassAtom>();
        uint32_t c = consume();
        ClassAtom atom;
        if (c != '\\') {
            atom.cp = c;
            return atom;
        }
        if (at_end()) return error("Unterminated escape");
        uint32_t e = peek();
        switch (e) {
            case 'd':
            case 'D':
            case 's':
            case 'S':
            case 'w':
            case 'W':
                consume();
                atom.kind = ClassAtom::ClassEscape;
                atom.type = (e == 'd' || e == 'D')   ? CharacterClassType::Digits
                            : (e == 's' || e == 'S') ? CharacterClassType::Spaces
                                                     : CharacterClassType::Words;
                atom.positive = e >= 'a';
                return atom;
            case 'b':
                consume();
                // Inside a class \b is the backspace character, not a word boundary.
                atom.cp = 0x08;
                return atom;
            // Needs its own case because consume_character_escape refuses an escaped hyphen in
            // unicode mode.
            case '-':
                consume();
                atom.cp = '-';
                return atom;
            case 'p':
            case 'P': {
                if (!flags_.unicode) break;
                consume();
                auto prop = try_consume_unicode_property_escape();
                if (!prop) return std::unexpected(prop.error());
                auto* set = std::get_if<CodePointSet>(&*prop);
                // An ordinary bracket holds single code points, so a property that consists of
                // strings has no place in it.
                if (!set) return error("Invalid property escape");
                atom.kind = ClassAtom::PropertySet;
                atom.set = std::move(*set);
                atom.negate = e == 'P';
                return atom;
            }
            case 'c': {
                if (flags_.unicode) break;
                // Digits and the underscore are accepted here in addition to letters, unlike
                // outside a class: [\c1] is 0x31 & 0x1F, or 0x11.
                uint32_t n = peek_at(1);
                if (is_ascii_letter(n) || is_digit(n) || n == '_') {
                    pos_ += 2;
                    atom.cp = n & 0x1F;
                    return atom;
                }
                // Only the backslash has been consumed, so the c is read as the next atom.
                atom.cp = '\\';
                return atom;
            }
            default: break;
        }
        auto ch = consume_character_escape();
        if (!ch) return std::unexpected(ch.error());
        atom.cp = *ch;
        return atom;
    }

    // Class-set mode: after "[".
    std::expected<Node, Error> consume_class_set_node() {
        bool negated = try_consume('^');
        auto cs = consume_class_set_expression(negated);
        if (!cs) return std::unexpected(cs.error());
        return class_set_node(std::move(*cs), flags_.icase, negated);
    }

    // Nested sets recurse through here, and each level is charged so that deep nesting ends in an
    // error instead of exhausting the stack.
    std::expected<ClassSet, Error> consume_class_set_expression(bool negated) {
        uint32_t saved = depth_;
        if (auto r = enter_nesting(2); !r) return std::unexpected(r.error());
        auto result = class_set_expression_body(negated);
        depth_ = saved;
        return result;
    }

    // Called once the first operand and the hyphen have been read. Both ends must be single
    // characters in ascending order; equal ends are allowed.
    std::expected<void, Error> class_set_range(ClassSet& cs, const ClassSetOperand& first, bool negated) {
        if (first.kind != ClassSetOperand::Character) return error("Invalid class set range");
        auto second = consume_class_set_operand(negated);
        if (!second) return std::unexpected(second.error());
        if (second->kind != ClassSetOperand::Character || second->ch < first.ch)
            return error("Invalid class set range");
        cs.cps.add(first.ch, second->ch);
        return {};
    }

    std::expected<ClassSet, Error> class_set_expression_body(bool negated) {
        ClassSet cs;
        if (at_end()) return error("Unbalanced class set bracket");
        if (try_consume(']')) return cs;
        auto first = consume_class_set_operand(negated);
        if (!first) return std::unexpected(first.error());
        // The operator behind the first operand fixes the form of the whole expression: an
        // intersection, a subtraction or a union. Different operators can be combined only through
        // nested brackets.
        bool is_and = peek() == '&' && peek_at(1) == '&';
        bool is_sub = peek() == '-' && peek_at(1) == '-';
        if (is_and || is_sub) {
            pos_ += 2;
            // The set starts as the first operand, and each later one narrows it, from left to
            // right.
            union_operand(cs, std::move(*first));
            for (;;) {
                auto op = consume_class_set_operand(negated);
                if (!op) return std::unexpected(op.error());
                if (is_and)
                    intersect_operand(cs, *op);
                else
                    subtract_operand(cs, *op);
                uint32_t sym = is_and ? '&' : '-';
                if (peek() == sym && peek_at(1) == sym) {
                    pos_ += 2;
                    continue;
                }
                if (try_consume(']')) return cs;
                if (at_end() || peek() == sym) return error("Unbalanced class set bracket");
                return error(is_and ? "Unexpected character in class set intersection"
                                    : "Unexpected character in class set subtraction");
            }
        }
        // A double hyphen was dealt with above, so a single one here makes a range.
        if (try_consume('-')) {
            auto r = class_set_range(cs, *first, negated);
            if (!r) return std::unexpected(r.error());
        } else if (try_consume('&')) {
            union_operand(cs, std::move(*first));
            cs.cps.add_one('&');
        } else if (try_consume(']')) {
            union_operand(cs, std::move(*first));
            return cs;
        } else if (at_end()) {
            return error("Unbalanced class set bracket");
        } else {
            union_operand(cs, std::move(*first));
        }
        // From here on the expression is a union. A later && or -- is not an operator any more and
        // is refused when the next operand is read.
        for (;;) {
            if (try_consume(']')) return cs;
            if (at_end()) return error("Unbalanced class set bracket");
            auto op = consume_class_set_operand(negated);
            if (!op) return std::unexpected(op.error());
            if (try_consume('-')) {
                auto r = class_set_range(cs, *op, negated);
                if (!r) return std::unexpected(r.error());
            } else {
                union_operand(cs, std::move(*op));
            }
        }
    }

    // Reads one operand: a nested set, an escape, a string list or a plain character. `negated`
    // belongs to the set directly around it and serves to refuse properties made of strings.
    std::expected<ClassSetOperand, Error> consume_class_set_operand(bool negated) {
        ClassSetOperand op;
        if (at_end()) return error("Empty class set operand");
        if (try_consume('[')) {
            bool nested_neg = try_consume('^');
            auto nested = consume_class_set_expression(nested_neg);
            if (!nested) return std::unexpected(nested.error());
            // A nested negation is carried out at once, because ClassSet has no flag for it; the
            // outermost one stays a flag on the bracket node.
            if (nested_neg) nested->cps = nested->cps.inverted();
            op.kind = ClassSetOperand::Nested;
            op.nested = std::move(*nested);
            return op;
        }
        if (peek() == '\\') {
            uint32_t e = peek_at(1);
            if (e == NONE) return error("Incomplete class set escape");
            // Comes before the general escapes because consume_character_escape would refuse most
            // of this punctuation in unicode mode.
            if (is_class_set_punct(e)) {
                pos_ += 2;
                op.ch = e;
                return op;
            }
            switch (e) {
                case 'd':
                case 'D':
                case 's':
                case 'S':
                case 'w':
                case 'W': {
                    pos_ += 2;
                    auto type = (e == 'd' || e == 'D')   ? CharacterClassType::Digits
                                : (e == 's' || e == 'S') ? CharacterClassType::Spaces
                                                         : CharacterClassType::Words;
                    op.kind = ClassSetOperand::Set;
                    op.set = codepoints_from_class(type, e >= 'a');
                    return op;
                }
                case 'p':
                case 'P': {
                    pos_ += 2;
                    auto prop = try_consume_unicode_property_escape();
                    if (!prop) return std::unexpected(prop.error());
                    if (auto* set = std::get_if<CodePointSet>(&*prop)) {
                        op.kind = ClassSetOperand::Set;
                        op.set = e == 'P' ? set->inverted() : std::move(*set);
                        return op;
                    }
                    // A list of strings has no complement that a class could express.
                    if (e == 'P' || negated) return error("Invalid character escape");
                    op.kind = ClassSetOperand::StringList;
                    op.strings = std::move(std::get<PropertyStrings>(*prop));
                    return op;
                }
                case 'b':
                    pos_ += 2;
                    op.ch = 0x08;
                    return op;
                case 'q': {
                    pos_ += 2;
                    if (!try_consume('{')) return error("Invalid class set escape: expected {");
                    op.kind = ClassSetOperand::StringList;
                    std::vector<uint32_t> cur;
                    for (;;) {
                        if (at_end()) return error("Unbalanced class set string disjunction");
                        if (try_consume('}') || try_consume('|')) {
                            if (!cur.empty()) op.strings.push_back(std::move(cur));
                            // A moved-from vector has no guaranteed contents, so it is cleared
                            // before the next string is collected.
                            cur.clear();
                            // Both delimiters end a string; looking back at the one just consumed
                            // tells whether the list ends too.
                            if (in_[pos_ - 1] == '}') break;
                            continue;
                        }
                        auto ch = consume_class_set_character();
                        if (!ch) return std::unexpected(ch.error());
                        cur.push_back(*ch);
                    }
                    return op;
                }
                default: {
                    // Only the backslash is skipped, as consume_character_escape expects to start
                    // at the character behind it.
                    consume();
                    auto ch = consume_character_escape();
                    if (!ch) return std::unexpected(ch.error());
                    op.ch = *ch;
                    return op;
                }
            }
        }
        auto ch = consume_class_set_character();
        if (!ch) return std::unexpected(ch.error());
        op.ch = *ch;
        return op;
    }

    std::expected<uint32_t, Error> consume_class_set_character() {
        if (at_end()) return error("Incomplete class set character");
        uint32_t c = peek();
        // These characters are reserved in class sets and must be escaped to be used as literals.
        if (c < 0x80 && std::string_view("()-/{|}").find(static_cast<char>(c)) != std::string_view::npos)
            return error("Invalid class set character");
        if (is_double_punct(c) && is_double_punct(peek_at(1))) return error("Invalid class set character");
        if (c == '\\') {
            uint32_t e = peek_at(1);
            if (e == NONE) return error("Incomplete class set escape");
            if (is_class_set_punct(e)) {
                pos_ += 2;
                return e;
            }
            if (e == 'b') {
                pos_ += 2;
                return 0x08u;
            }
            consume();
            return consume_character_escape();
        }
        return consume();
    }
};

}  // namespace

// The sets do not depend on any flag: digits and word characters are ASCII only, whereas spaces
// include Unicode space characters and line terminators.
CodePointSet codepoints_from_class(CharacterClassType type, bool positive) {
    CodePointSet s;
    switch (type) {
        case CharacterClassType::Digits: s.add('0', '9'); break;
        case CharacterClassType::Spaces:
            // Tab, line feed, vertical tab, form feed and carriage return are consecutive.
            s.add(0x09, 0x0D);
            s.add_one(0x20);
            s.add_one(0xA0);
            s.add_one(0x1680);
            s.add(0x2000, 0x200A);
            // The line and paragraph separators.
            s.add(0x2028, 0x2029);
            s.add_one(0x202F);
            s.add_one(0x205F);
            s.add_one(0x3000);
            s.add_one(0xFEFF);
            break;
        case CharacterClassType::Words:
            s.add('0', '9');
            s.add('A', 'Z');
            s.add_one('_');
            s.add('a', 'z');
            break;
    }
    // The uppercase escapes \D, \S and \W ask for the complement.
    return positive ? s : s.inverted();
}

// Expects code points, not encoded bytes. The parser lives only for this call, so the span has to
// stay valid no longer than that.
std::expected<ParseResult, Error> parse(std::span<const uint32_t> pattern, const Flags& flags) {
    Parser p(pattern, flags);
    return p.run();
}

}  // namespace vindle::regex
