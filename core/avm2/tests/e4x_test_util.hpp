/*
 * Turns a node tree or a node list into one string, so that a test can compare a whole result with
 * a literal. The walk keeps its own stack of pending work, which lets it handle deep trees without
 * recursion. Names go through one helper shared by elements, attributes and processing
 * instructions, and the list form joins the dumps of its nodes. Values are written raw, without
 * escaping.
 */
#pragma once
// A compact dump of E4X trees for the E4X tests.
//   element   <{uri}prefix:local @attr="v" @{uri}p:attr="v" xmlns:p="uri" xmlns="uri">children</>
//   text T"..." CDATA C"..." comment !"..." processing instruction ?target"value"
// Top-level nodes are separated by " | ".

#include <string>

#include "core/avm2/e4x/node.hpp"

namespace vindle::avm2::testing {

inline std::string dump_name(const E4XNode& n) {
    std::string s;
    // No braces means no namespace, and {} means a namespace with an empty URI. An empty prefix
    // would show as a bare colon, unlike an absent one.
    if (auto ns = n.namespace_()) {
        s += "{" + ns.uri().to_utf8() + "}";
        if (auto p = ns.prefix()) s += p->to_utf8() + ":";
    }
    if (auto l = n.local_name()) s += l->to_utf8();
    return s;
}

inline std::string dump(const E4XNode& root) {
    std::string out;
    // Explicit stack: strings to emit or nodes to open.
    struct Item {
        E4XNode node;
        std::string text;
    };
    std::vector<Item> work{{root, {}}};
    while (!work.empty()) {
        Item it = work.back();
        work.pop_back();
        // An empty node marks an item that carries finished text.
        if (!it.node) {
            out += it.text;
            continue;
        }
        const E4XNode& n = it.node;
        switch (n.kind()) {
            case E4XNodeKind::Text: out += "T\"" + n.value().to_utf8() + "\""; break;
            case E4XNodeKind::CData: out += "C\"" + n.value().to_utf8() + "\""; break;
            case E4XNodeKind::Comment: out += "!\"" + n.value().to_utf8() + "\""; break;
            case E4XNodeKind::ProcessingInstruction:
                out += "?" + dump_name(n) + "\"" + n.value().to_utf8() + "\"";
                break;
            case E4XNodeKind::Attribute:
                out += "@" + dump_name(n) + "=\"" + n.value().to_utf8() + "\"";
                break;
            case E4XNodeKind::Element: {
                out += "<" + dump_name(n);
                for (const auto& a : n.attributes())
                    out += " @" + dump_name(a) + "=\"" + a.value().to_utf8() + "\"";
                for (const auto& d : n.namespaces()) {
                    out += " xmlns";
                    // An empty prefix is the default declaration and prints as plain xmlns. A
                    // declaration whose prefix is absent gets "(none)", so the two can be told
                    // apart.
                    if (auto p = d.prefix(); p && !p->is_empty()) out += ":" + p->to_utf8();
                    if (auto p = d.prefix(); !p) out += "(none)";
                    out += "=\"" + d.uri().to_utf8() + "\"";
                }
                out += ">";
                // The stack is last in, first out, so the end mark goes in before the children and
                // the children go in backwards. For <a><b/><c/></a> the pushes are "</>", c, b,
                // and b comes off first.
                work.push_back({E4XNode(), "</>"});
                auto kids = n.children();
                for (auto k = kids.rbegin(); k != kids.rend(); ++k) work.push_back({*k, {}});
                break;
            }
        }
    }
    return out;
}

inline std::string dump(const E4XNodeList& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += " | ";
        out += dump(list[i]);
    }
    return out;
}

}  // namespace vindle::avm2::testing
