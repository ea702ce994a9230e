/*
 * Implements the expression tree: factories build nodes that own their children, and walks and
 * predicates let callers rewrite and classify them. The walk hands one shared state down the
 * recursion, tracking whether the current node sits in a lookbehind, and the reversal of
 * concatenations is built on it. Copying is explicit and can fail, because of a depth limit.
 */
#include "regex/ir.hpp"

#include <algorithm>

namespace vindle::regex {

Node Node::of(NodeKind kind) {
    Node n;
    n.kind = kind;
    return n;
}

Node Node::character(uint32_t c, bool icase) {
    Node n = of(NodeKind::Char);
    n.c = c;
    n.icase = icase;
    return n;
}

Node Node::cat(std::vector<Node> nodes) {
    Node n = of(NodeKind::Cat);
    n.nodes = std::move(nodes);
    return n;
}

Node Node::alt(Node left, Node right) {
    Node n = of(NodeKind::Alt);
    n.left = std::make_unique<Node>(std::move(left));
    n.right = std::make_unique<Node>(std::move(right));
    return n;
}

Node Node::capture(Node contents, uint16_t group) {
    Node n = of(NodeKind::CaptureGroup);
    n.left = std::make_unique<Node>(std::move(contents));
    n.group = group;
    return n;
}

Node Node::named_capture(Node contents, uint16_t group, std::string name) {
    Node n = capture(std::move(contents), group);
    n.kind = NodeKind::NamedCaptureGroup;
    n.name = std::move(name);
    return n;
}

Node Node::lookaround(Node contents, bool negate, bool backwards, uint16_t start_group, uint16_t end_group) {
    Node n = of(NodeKind::Lookaround);
    n.left = std::make_unique<Node>(std::move(contents));
    n.negate = negate;
    n.backwards = backwards;
    n.start_group = start_group;
    n.end_group = end_group;
    return n;
}

Node Node::loop(Node loopee, Quantifier q, uint16_t start_group, uint16_t end_group) {
    Node n = of(NodeKind::Loop);
    n.left = std::make_unique<Node>(std::move(loopee));
    n.quant = q;
    n.start_group = start_group;
    n.end_group = end_group;
    return n;
}

Node Node::bracket_node(BracketClass bc) {
    Node n = of(NodeKind::Bracket);
    n.bracket = std::move(bc);
    return n;
}

// `child` may be this node's own `left` or `right`. Moving it to a local first matters, as
// assigning straight from it could release the child while it is still being read.
void Node::replace_with_child(std::unique_ptr<Node>& child) {
    Node tmp = std::move(*child);
    *this = std::move(tmp);
}

// Deep copy that gives up past depth 100, counted from the caller's `depth`. A failure below makes
// the levels above return nullopt too, so no partial tree gets out. Fields are copied one by one,
// so a new Node field must be added here as well.
std::optional<Node> Node::try_duplicate(uint32_t depth) const {
    if (depth > 100) return std::nullopt;
    Node n;
    n.kind = kind;
    n.icase = icase;
    n.invert = invert;
    n.negate = negate;
    n.backwards = backwards;
    n.anchor = anchor;
    n.c = c;
    n.number = number;
    n.group = group;
    n.start_group = start_group;
    n.end_group = end_group;
    n.bytes = bytes;
    n.cps = cps;
    n.name = name;
    n.bracket = bracket;
    n.quant = quant;
    n.nodes.reserve(nodes.size());
    for (const Node& child : nodes) {
        auto copy = child.try_duplicate(depth + 1);
        if (!copy) return std::nullopt;
        n.nodes.push_back(std::move(*copy));
    }
    for (auto [src, dst] : {std::pair{&left, &n.left}, std::pair{&right, &n.right}}) {
        if (!*src) continue;
        auto copy = (*src)->try_duplicate(depth + 1);
        if (!copy) return std::nullopt;
        *dst = std::make_unique<Node>(std::move(*copy));
    }
    return n;
}

namespace {

void walk_node(Node& n, WalkState& st, const std::function<void(Node&, const WalkState&)>& visit) {
    if (!st.postorder) visit(n, st);
    // Reads the kind after a preorder visit, so a visitor that turns the node into another kind
    // decides which children are walked next.
    switch (n.kind) {
        case NodeKind::Cat:
            for (Node& child : n.nodes) walk_node(child, st, visit);
            break;
        case NodeKind::Alt:
            walk_node(*n.left, st, visit);
            walk_node(*n.right, st, visit);
            break;
        case NodeKind::CaptureGroup:
        case NodeKind::NamedCaptureGroup:
        case NodeKind::Loop:
        case NodeKind::Loop1CharBody: walk_node(*n.left, st, visit); break;
        case NodeKind::Lookaround: {
            bool saved = st.in_lookbehind;
            // Set, not combined: a lookahead inside a lookbehind clears the flag for its body.
            // Restoring it afterwards gives siblings, and a postorder visit of this node, the
            // outer value.
            st.in_lookbehind = n.backwards;
            walk_node(*n.left, st, visit);
            st.in_lookbehind = saved;
            break;
        }
        default: break;
    }
    if (st.postorder) visit(n, st);
}

}  // namespace

void walk_mut(Node& root, bool postorder, bool unicode,
              const std::function<void(Node&, const WalkState&)>& visit) {
    WalkState st{postorder, false, unicode};
    walk_node(root, st, visit);
}

// The walk starts with the flag off, so this needs the whole tree, not a subtree taken from inside
// a lookbehind. Children a, b, c become c, b, a, and a second call would put them back. ByteSeq
// contents stay untouched.
void Node::reverse_cats() {
    walk_mut(*this, false, false, [](Node& n, const WalkState& st) {
        if (st.in_lookbehind && n.kind == NodeKind::Cat && n.nodes.size() >= 2)
            std::reverse(n.nodes.begin(), n.nodes.end());
    });
}

// True is certain, while false may just mean undecided: a Cat holding an empty set gives false.
bool Node::never_matches() const {
    switch (kind) {
        case NodeKind::ByteSet: return bytes.empty();
        case NodeKind::CharSet: return cps.empty();
        case NodeKind::Bracket: {
            const auto& ivs = bracket.cps.intervals();
            if (!bracket.invert) return ivs.empty();
            // One interval is enough to test, because a merged set that covers the full range has
            // no other form.
            return ivs.size() == 1 && ivs[0].first == 0 && ivs[0].last == CODE_POINT_MAX;
        }
        default: return false;
    }
}

// Judges the node by its own kind: a Cat with a single Char inside gives false.
bool Node::matches_exactly_one_char() const {
    switch (kind) {
        case NodeKind::Char:
        case NodeKind::MatchAny:
        case NodeKind::MatchAnyExceptLineTerminator: return true;
        case NodeKind::CharSet: return !cps.empty();
        case NodeKind::Bracket: return !never_matches();
        default: return false;
    }
}

}  // namespace vindle::regex
