// vindle-xml-dump FILE: reads an XML document with the pull reader and prints the
// tree of its first top-level element as JSON: an element is [name, [[key, raw
// value], ...], [children]], a text is a string (adjacent text and CDATA joined,
// references left as written, CDATA marked by wrapping it in {"cdata": ...} pieces).
// On a reader error prints "ERROR <text>" and exits 1. Used by oracle_test.py.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "xml/reader.hpp"

namespace {

void json_string(std::string& out, std::string_view s) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vindle::xml;
    if (argc != 2) {
        std::cerr << "usage: vindle-xml-dump FILE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string doc = ss.str();
    Reader reader(doc);
    // Each open element: its JSON text so far and whether a child was written.
    struct Open {
        std::string text;
        bool first = true;
        bool in_text = false;  // the last child is a text still open
    };
    std::vector<Open> stack;
    std::string result;
    bool done = false;
    auto child_sep = [&](Open& o) {
        if (!o.first) o.text += ',';
        o.first = false;
    };
    auto close_text = [&](Open& o) {
        if (o.in_text) o.text += ']';
        o.in_text = false;
    };
    auto element_head = [&](const Event& ev, std::string& out) -> bool {
        out += '[';
        json_string(out, ev.name());
        out += ",[";
        auto attrs = ev.attributes().collect();
        if (!attrs) {
            std::cout << "ERROR " << attrs.error().to_string() << "\n";
            return false;
        }
        bool first = true;
        for (const Attribute& a : *attrs) {
            if (!first) out += ',';
            first = false;
            out += '[';
            json_string(out, a.key);
            out += ',';
            json_string(out, a.value);
            out += ']';
        }
        out += "],[";
        return true;
    };
    while (!done) {
        auto ev = reader.next();
        if (!ev) {
            std::cout << "ERROR " << ev.error().to_string() << "\n";
            return 1;
        }
        switch (ev->kind) {
            case EventKind::Start: {
                Open o;
                if (!element_head(*ev, o.text)) return 1;
                if (!stack.empty()) close_text(stack.back());
                stack.push_back(std::move(o));
                break;
            }
            case EventKind::Empty: {
                std::string t;
                if (!element_head(*ev, t)) return 1;
                t += "]]";
                if (stack.empty()) {
                    if (result.empty()) result = t;
                } else {
                    close_text(stack.back());
                    child_sep(stack.back());
                    stack.back().text += t;
                }
                break;
            }
            case EventKind::End: {
                if (stack.empty()) break;
                Open o = std::move(stack.back());
                stack.pop_back();
                close_text(o);
                o.text += "]]";
                if (stack.empty()) {
                    if (result.empty()) result = o.text;
                } else {
                    child_sep(stack.back());
                    stack.back().text += o.text;
                }
                break;
            }
            case EventKind::Text:
            case EventKind::CData: {
                if (stack.empty()) break;
                Open& o = stack.back();
                // A text child is a list of pieces: ["t", raw] or ["c", raw].
                if (!o.in_text) {
                    child_sep(o);
                    o.text += '[';
                    o.in_text = true;
                } else {
                    o.text += ',';
                }
                o.text += ev->kind == EventKind::Text ? "[\"t\"," : "[\"c\",";
                json_string(o.text, ev->content);
                o.text += ']';
                break;
            }
            case EventKind::Eof: done = true; break;
            default: break;
        }
    }
    std::cout << (result.empty() ? "null" : result) << "\n";
    return 0;
}
