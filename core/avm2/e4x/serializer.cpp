/*
 * Turns E4X nodes into text, either as full markup or, for simple content, as the bare value. Both
 * forms share one walk over the tree, which uses a heap work list in place of recursion. An
 * element puts its closing step on the list below its children, so the end tag comes out after the
 * content. The walk also carries the namespace declarations written around the current node; they
 * decide which prefix a name gets and which `xmlns` attributes a tag still needs. Text and
 * attribute values are escaped as they are written.
 */
#include "core/avm2/e4x/serializer.hpp"

#include <optional>
#include <vector>

#include "core/avm2/avm2.hpp"

namespace vindle::avm2 {

using common::AvmString;

PrettyOptions PrettyOptions::from_settings(const XmlSettings& settings) {
    PrettyOptions o;
    // A negative indent switches pretty printing off, so the cast below only sees values from 0
    // up. An indent of 0 leaves it on: line breaks are written, but deeper levels add no spaces.
    o.on = settings.pretty_printing && settings.pretty_indent >= 0;
    o.step = o.on ? static_cast<uint32_t>(settings.pretty_indent) : 0;
    return o;
}

namespace {

// The markup's own ASCII pieces, copied as they are (no UTF-8 decoding).
void put(wstr::WString& out, std::string_view ascii) { out.push_str(wstr::WStr(ascii)); }

// Copies `s` with each unit `escape` names replaced: the runs between them are
// copied whole.
template <class Escape>
void escape_runs(wstr::WStr s, wstr::WString& out, Escape escape) {
    // `run` is the start of the units not copied yet. For `a<b`, the hit at 1 copies `a`, writes
    // `&lt;` and sets `run` to 2; the tail copy after the loop adds `b`. An empty result from
    // `escape` means the unit stays as it is.
    size_t run = 0;
    for (size_t i = 0; i < s.len(); ++i) {
        const std::string_view e = escape(s[i]);
        if (e.empty()) continue;
        if (i > run) out.push_str(s.slice(run, i));
        put(out, e);
        run = i + 1;
    }
    if (run < s.len()) out.push_str(s.slice_from(run));
}

}  // namespace

void escape_element_value(wstr::WStr s, wstr::WString& out) {
    // Quotes stay as they are, since they have no special meaning between tags.
    escape_runs(s, out, [](uint16_t u) -> std::string_view {
        switch (u) {
            case '&': return "&amp;";
            case '<': return "&lt;";
            case '>': return "&gt;";
            default: return {};
        }
    });
}

void escape_attribute_value(wstr::WStr s, wstr::WString& out) {
    escape_runs(s, out, [](uint16_t u) -> std::string_view {
        switch (u) {
            case '&': return "&amp;";
            case '<': return "&lt;";
            case '"': return "&quot;";
            // A raw tab or line break in an attribute would be read back as a space under XML's
            // attribute normalisation; a character reference survives it. `>` and the apostrophe
            // need no escape inside double quotes.
            case '\t': return "&#x9;";
            case '\n': return "&#xA;";
            case '\r': return "&#xD;";
            default: return {};
        }
    });
}

AvmString escape_element_value(gc::Mutation& mc, AvmString s) {
    wstr::WString out;
    escape_element_value(s.as_wstr(), out);
    return AvmString::make(mc, std::move(out));
}

AvmString escape_attribute_value(gc::Mutation& mc, AvmString s) {
    wstr::WString out;
    escape_attribute_value(s.as_wstr(), out);
    return AvmString::make(mc, std::move(out));
}

namespace {

void spaces(wstr::WString& out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) out.push(' ');
}

// The prefix written for a URI: from the first declaration in `decls` (the
// ancestors' then the element's own) with that URI, when present and not empty.
std::optional<AvmString> prefix_for(const std::vector<E4XNamespace>& decls, AvmString uri) {
    // The first declaration with the URI decides, even when it has no prefix: with `u` declared
    // first without one and then as `p`, the name is written bare.
    for (const auto& d : decls) {
        if (!(d.uri() == uri)) continue;
        auto p = d.prefix();
        if (p && !p->is_empty()) return p;
        return std::nullopt;
    }
    return std::nullopt;
}

void write_name(wstr::WString& out, const std::optional<AvmString>& prefix, AvmString local) {
    if (prefix) {
        out.push_str(prefix->as_wstr());
        out.push(':');
    }
    out.push_str(local.as_wstr());
}

// Compares URIs alone, so a declaration under any prefix counts.
bool has_uri(const std::vector<E4XNamespace>& list, AvmString uri) {
    for (const auto& d : list)
        if (d.uri() == uri) return true;
    return false;
}

// The element's own declarations with the shadowing rule of the scope walk.
std::vector<E4XNamespace> own_scope(const E4XNode& node) {
    std::vector<E4XNamespace> out;
    for (const auto& decl : node.namespaces()) {
        const auto prefix = decl.prefix();
        bool shadowed = false;
        for (const auto& e : out) {
            // A prefixed declaration is dropped when its prefix is already taken, an unprefixed
            // one when its URI is already listed under any prefix. After `p` for `u`, an
            // unprefixed `u` is left out; in the opposite order both stay.
            if (prefix) {
                const auto ep = e.prefix();
                shadowed = ep && *ep == *prefix;
            } else {
                shadowed = e.uri() == decl.uri();
            }
            if (shadowed) break;
        }
        if (!shadowed) out.push_back(decl);
    }
    return out;
}

// One pending step of the walk: writing a node, or closing an element whose children are done.
struct Item {
    enum class Kind : uint8_t { Write, Close } kind;
    E4XNode node;
    PrettyOptions options;
    bool newline_before = false;
    E4XNode written_parent{};  // Write: the element whose children this node is written as
    // Close:
    std::optional<AvmString> prefix{};
    bool indented = false;
    // Size of `decls` before the element added its own; closing cuts the list back to it.
    size_t decl_mark = 0;
};

}  // namespace

// `ancestors` are declarations taken as already written around `root`, so they are not repeated.
// The root has no `written_parent` and takes its full scope: `b` alone from `<a
// xmlns:p="u"><b/></a>` comes out as `<b xmlns:p="u"/>`.
void to_xml_string_inner(E4XNode root, wstr::WString& out, const std::vector<E4XNamespace>& ancestors,
                         PrettyOptions root_options) {
    // The declarations written around the current node, outermost first; each
    // element with children adds its own until its end tag.
    std::vector<E4XNamespace> decls = ancestors;
    std::vector<Item> work;
    std::vector<E4XNamespace> own;  // the declarations the element being written adds
    work.push_back(Item{.kind = Item::Kind::Write, .node = root, .options = root_options});
    while (!work.empty()) {
        // Moved out before the pop, because later pushes may reallocate `work` while `node` and
        // `o` still refer to this item.
        Item it = std::move(work.back());
        work.pop_back();
        if (it.kind == Item::Kind::Close) {
            if (it.indented) {
                out.push('\n');
                spaces(out, it.options.indent);
            }
            put(out, "</");
            // The prefix saved at the start tag is used again, so both tags carry the same name.
            write_name(out, it.prefix, *it.node.local_name());
            out.push('>');
            decls.resize(it.decl_mark);
            continue;
        }
        const E4XNode& node = it.node;
        const PrettyOptions& o = it.options;
        if (it.newline_before) out.push('\n');
        if (o.on) spaces(out, o.indent);
        switch (node.kind()) {
            case E4XNodeKind::Text: escape_element_value(node.value().as_wstr(), out); continue;
            // CDATA, comments and processing instructions are written raw, as references are not
            // recognised inside them.
            case E4XNodeKind::CData:
                put(out, "<![CDATA[");
                out.push_str(node.value().as_wstr());
                put(out, "]]>");
                continue;
            case E4XNodeKind::Comment:
                put(out, "<!--");
                out.push_str(node.value().as_wstr());
                put(out, "-->");
                continue;
            case E4XNodeKind::ProcessingInstruction:
                put(out, "<?");
                out.push_str(node.local_name()->as_wstr());
                // Written even when the value is empty, giving `<?t ?>`.
                out.push(' ');
                out.push_str(node.value().as_wstr());
                put(out, "?>");
                continue;
            // An attribute written by itself gives only its escaped value, without name or quotes.
            case E4XNodeKind::Attribute: escape_attribute_value(node.value().as_wstr(), out); continue;
            case E4XNodeKind::Element: break;
        }
        // The declarations this element writes: those in scope not yet written,
        // then its own namespace and its attributes' where no declaration gives their URI.
        own.clear();
        // A child whose parent is the element just written has that element's
        // scope among the written declarations already: only its own
        // declarations can be new, which keeps deep documents linear.
        const auto parent = node.parent();
        const bool under_written = it.written_parent && parent && *parent == it.written_parent;
        if (!under_written || node.namespace_count() != 0) {
            for (const auto& d : under_written ? own_scope(node) : node.in_scope_namespaces()) {
                bool written = false;
                // Here prefix and URI must both match, so a second prefix for a known URI is still
                // declared.
                for (const auto& a : decls)
                    if (a == d) {
                        written = true;
                        break;
                    }
                if (!written) own.push_back(d);
            }
        }
        const size_t attribute_count = node.attribute_count();
        auto need = [&](const E4XNamespace& ns) {
            // Checks `own` as well, so an element and its attributes sharing an undeclared URI add
            // it once. An element in `u` without any declaration comes out as `<a xmlns="u"/>`.
            if (ns && !has_uri(decls, ns.uri()) && !has_uri(own, ns.uri())) own.push_back(ns);
        };
        need(node.namespace_());
        for (size_t i = 0; i < attribute_count; ++i) need(node.attribute(i).namespace_());
        // Taken before the insertion, and the insertion before any prefix lookup: names in this
        // tag may use the declarations it is about to write.
        const size_t mark = decls.size();
        decls.insert(decls.end(), own.begin(), own.end());

        std::optional<AvmString> prefix;
        if (auto ns = node.namespace_()) prefix = prefix_for(decls, ns.uri());
        out.push('<');
        write_name(out, prefix, *node.local_name());
        for (size_t i = 0; i < attribute_count; ++i) {
            const E4XNode a = node.attribute(i);
            if (!a.is_attribute()) continue;
            out.push(' ');
            std::optional<AvmString> ap;
            if (auto ns = a.namespace_()) ap = prefix_for(decls, ns.uri());
            write_name(out, ap, *a.local_name());
            put(out, "=\"");
            escape_attribute_value(a.value().as_wstr(), out);
            out.push('"');
        }
        for (const auto& d : own) {
            put(out, " xmlns");
            // An absent prefix and an empty one are both written as a plain `xmlns`.
            if (auto p = d.prefix(); p && !p->is_empty()) {
                out.push(':');
                out.push_str(p->as_wstr());
            }
            put(out, "=\"");
            escape_attribute_value(d.uri().as_wstr(), out);
            out.push('"');
        }
        const size_t child_count = node.child_count();
        if (child_count == 0) {
            put(out, "/>");
            // No Close item follows an empty element, so its declarations have to be removed here
            // or its siblings would count them as written.
            decls.resize(mark);
            continue;
        }
        out.push('>');
        // A single text or CDATA child stays on the line, as in `<a>x</a>`, so no white space is
        // added to its value. Two or more children are put on separate lines even if all are text.
        const bool indented = o.on && (child_count > 1 || !node.child(0).is_text_like());
        Item close{.kind = Item::Kind::Close, .node = node, .options = o};
        close.prefix = prefix;
        close.indented = indented;
        close.decl_mark = mark;
        work.push_back(std::move(close));
        const PrettyOptions child_options =
            indented ? PrettyOptions{true, o.indent + o.step, o.step} : PrettyOptions{};
        // Pushed last to first on top of the Close item, since the list is taken from the back:
        // for children `b` and `c` it holds close, `c`, `b`.
        for (size_t i = child_count; i-- > 0;)
            work.push_back(Item{.kind = Item::Kind::Write,
                                .node = node.child(i),
                                .options = child_options,
                                .newline_before = indented,
                                .written_parent = node});
    }
}

AvmString to_xml_string(gc::Mutation& mc, E4XNode node, const XmlSettings& settings) {
    wstr::WString out;
    to_xml_string_inner(node, out, {}, PrettyOptions::from_settings(settings));
    return AvmString::make(mc, std::move(out));
}

// Text, CDATA and attribute values come back unescaped, unlike in `to_xml_string`.
AvmString xml_to_string(gc::Mutation& mc, E4XNode node, const XmlSettings& settings) {
    switch (node.kind()) {
        case E4XNodeKind::Text:
        case E4XNodeKind::CData:
        case E4XNodeKind::Attribute: return node.value();
        case E4XNodeKind::Comment:
        case E4XNodeKind::ProcessingInstruction: return to_xml_string(mc, node, settings);
        case E4XNodeKind::Element: break;
    }
    const auto children = node.children();
    // One child element is enough to switch to full markup. Looking at direct children suffices,
    // since other kinds have no children.
    for (const auto& c : children)
        if (c.is_element()) return to_xml_string(mc, node, settings);
    wstr::WString out;
    // Comments and processing instructions are skipped: `<a>x<!--c-->y</a>` gives `xy`. An element
    // without children gives an empty string, not its tag.
    for (const auto& c : children)
        if (c.is_text_like()) out.push_str(c.value().as_wstr());
    return AvmString::make(mc, std::move(out));
}

AvmString to_xml_string(Activation& activation, E4XNode node) {
    return to_xml_string(activation.gc(), node, activation.avm2().xml_settings);
}

AvmString xml_to_string(Activation& activation, E4XNode node) {
    return xml_to_string(activation.gc(), node, activation.avm2().xml_settings);
}

}  // namespace vindle::avm2
