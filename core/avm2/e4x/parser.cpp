// E4XNode::parse: the E4X parser over the XML pull reader and its namespace
// scopes. Open elements live on an explicit stack, so nesting depth costs heap,
// not native stack.

#include <string>
#include <string_view>

#include "core/avm2/avm2.hpp"
#include "core/avm2/e4x/node.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/value_seams.hpp"
#include "core/movie/xml.hpp"
#include "xml/namespaces.hpp"
#include "xml/reader.hpp"

namespace vindle::avm2 {

using common::AvmString;

namespace {

// Holds the state of one parse. `open` and the scopes of `ns` move in step: a start tag adds one
// to each and its end tag takes both away. An error abandons the whole object without unwinding,
// so a Parse serves a single call of `run`.
struct Parse {
    Activation& act;
    E4XParseOptions options;
    xml::NamespaceResolver ns;
    // Elements whose end tag has not come yet, the innermost at the back. Only elements may go in,
    // since `attach` appends to the back one and `append_child` on another kind ends the process.
    std::vector<E4XNode> open;
    // Finished top-level nodes in document order. A root element joins only at its end tag.
    E4XNodeList top;

    gc::Mutation& mc() const { return act.gc(); }

    AvmString string(std::string_view bytes) const { return AvmString::new_utf8_bytes(mc(), bytes); }
    // Interned, unlike `string`; used for local names, prefixes and processing instruction
    // targets, while values and URIs go through `string`.
    AvmString atom(std::string_view bytes) const {
        return act.strings().intern(AvmString::new_utf8_bytes(mc(), bytes)).as_string();
    }
    // Entity and character references replaced; the raw text when it is no
    // valid UTF-8 (it always is: the input was made from a script string).
    static std::string unescape(std::string_view raw) {
        auto r = common::xml::avm2_unescape(raw);
        return r ? std::move(*r) : std::string(raw);
    }

    void attach(E4XNode node) {
        if (open.empty())
            top.push_back(node);
        else
            open.back().append_child(mc(), node);
    }

    // Expects text with its references already replaced, so a space written as a character
    // reference counts as white space too. CDATA skips this whole block and keeps its content
    // exactly, blank or not.
    void text_or_cdata(std::string_view content, bool is_text) {
        if (is_text && options.ignore_whitespace) {
            auto xml_space = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
            // Wider than `xml_space` by the form feed. Text made only of form feeds is therefore
            // not blank: it gets trimmed to nothing and is still attached, as an empty text node.
            auto trim_space = [](char c) {
                return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
            };
            bool blank = true;
            for (char c : content)
                if (!xml_space(c)) {
                    blank = false;
                    break;
                }
            // Blank text leaves no node at all, so the indentation between tags does not add to an
            // element's child count.
            if (blank) return;
            while (!content.empty() && trim_space(content.front())) content.remove_prefix(1);
            while (!content.empty() && trim_space(content.back())) content.remove_suffix(1);
        }
        attach(E4XNode::leaf(mc(), is_text ? E4XNodeKind::Text : E4XNodeKind::CData, string(content)));
    }

    Error attribute_error(const xml::Error& e, std::string_view input, std::string_view tag_name) const {
        if (e.is(xml::AttrError::Duplicated)) {
            // The position counts from the start of the whole input, not of the tag. For `<a b="1"
            // b="2">` with position 9, the scan stops at the `=` at 10 and the error names `b`.
            size_t end = e.position;
            while (end < input.size()) {
                const char c = input[end];
                if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=') break;
                ++end;
            }
            return make_error_1104(act, input.substr(e.position, end - e.position), tag_name);
        }
        return make_xml_error(act, XmlErrorKind::ElementMalformed);
    }

    // The tag's declarations bound in a new scope of the resolver. Attribute
    // faults are left for `element` to report.
    Result<void> push_bindings(const xml::Event& ev) {
        // The scope is pushed even when the tag declares nothing, because `run` pops one for each
        // element without looking.
        ns.push_scope();
        auto it = ev.attributes();
        while (auto a = it.next()) {
            if (!*a) break;
            const std::string_view key = (*a)->key;
            std::optional<std::string_view> prefix;
            // A plain `xmlns` binds the empty prefix and `xmlns:p` binds `p`; 6 is the length of
            // `xmlns:`. Other attributes leave `prefix` unset and are skipped.
            if (key == "xmlns")
                prefix = std::string_view();
            else if (key.starts_with("xmlns:"))
                prefix = key.substr(6);
            if (!prefix) continue;
            if (!ns.bind(*prefix, unescape((*a)->value)))
                return fail(make_xml_error(act, XmlErrorKind::ElementMalformed));
        }
        return {};
    }

    static std::pair<std::optional<std::string_view>, std::string_view> split(std::string_view qname) {
        // Splits at the first colon only: `a:b:c` gives `a` and `b:c`. A name with a leading colon
        // has a prefix that is present but empty, which differs from having none.
        const size_t colon = qname.find(':');
        if (colon == std::string_view::npos) return {std::nullopt, qname};
        return {qname.substr(0, colon), qname.substr(colon + 1)};
    }

    Error unknown_prefix(std::string_view prefix, std::string_view local) const {
        return make_unknown_ns_error(act, prefix, local);
    }

    // The element of a start or empty-element tag, with its attributes and declarations.
    Result<E4XNode> element(const xml::Event& ev, std::string_view input) {
        const std::string_view tag_name = ev.name();
        auto attrs = ev.attributes().collect();
        if (!attrs) return fail(attribute_error(attrs.error(), input, tag_name));
        auto el = E4XNode::placeholder(mc());
        std::optional<AvmString> default_decl;
        for (const auto& a : *attrs) {
            const AvmString value = AvmString::new_utf8_bytes(mc(), unescape(a.value));
            auto [prefix, local] = split(a.key);
            const AvmString local_atom = atom(local);
            // The default declaration is recorded on the element and never becomes an attribute.
            // Its value is also kept for the element's own name, which is resolved after the loop.
            if (!prefix && local == "xmlns") {
                default_decl = value;
                el.add_namespace(
                    mc(), E4XNamespace::make(mc(), value, act.strings().common().str_empty.as_string()));
                continue;
            }
            // False keeps the default namespace away from attributes: by the XML namespace rules
            // it covers element names only. The Bound case below depends on this, as it
            // dereferences `prefix`.
            const auto r = ns.resolve(prefix, false);
            switch (r.kind) {
                case xml::Resolution::Kind::UnknownPrefix: return fail(unknown_prefix(*prefix, local));
                case xml::Resolution::Kind::Bound:
                    // `xmlns:p="u"` ends up here, because its prefix `xmlns` resolves to the
                    // reserved URI. It turns into a declaration of `p` for `u` and is not listed
                    // among the attributes.
                    if (r.uri == xml::XMLNS_NAMESPACE) {
                        el.add_namespace(mc(), E4XNamespace::make(mc(), value, local_atom));
                    } else {
                        auto attr = E4XNode::leaf(mc(), E4XNodeKind::Attribute, value, local_atom);
                        attr.set_namespace(mc(), E4XNamespace::make(mc(), string(r.uri), atom(*prefix)));
                        el.add_attribute(mc(), attr);
                    }
                    break;
                case xml::Resolution::Kind::Unbound:
                    // An attribute without a binding gets no namespace, not even the script's
                    // default one.
                    el.add_attribute(mc(), E4XNode::leaf(mc(), E4XNodeKind::Attribute, value, local_atom));
                    break;
            }
        }
        auto [prefix, local] = split(tag_name);
        el.set_local_name(mc(), atom(local));
        // True lets an unprefixed tag name pick up the default namespace in scope, whether this
        // tag or an enclosing one declared it.
        const auto r = ns.resolve(prefix, true);
        switch (r.kind) {
            case xml::Resolution::Kind::UnknownPrefix: return fail(unknown_prefix(*prefix, local));
            case xml::Resolution::Kind::Bound:
                el.set_namespace(mc(), E4XNamespace::make(
                                           mc(), string(r.uri),
                                           prefix ? std::optional<AvmString>(atom(*prefix)) : std::nullopt));
                break;
            case xml::Resolution::Kind::Unbound:
                // Without a binding, the tag's own `xmlns` value comes before the activation's
                // default XML namespace. That default is used only when the tag has no such
                // declaration, and with neither the element stays without a namespace.
                if (default_decl)
                    el.set_namespace(mc(), E4XNamespace::make(mc(), *default_decl));
                else if (act.default_xml_namespace)
                    el.set_namespace(mc(),
                                     E4XNamespace::make(mc(), act.default_xml_namespace->uri().as_string()));
                break;
        }
        return el;
    }

    Error reader_error(const xml::Error& e) const {
        using xml::SyntaxError;
        if (e.kind == xml::Error::Kind::Syntax) {
            switch (static_cast<SyntaxError>(e.code)) {
                case SyntaxError::UnclosedPIOrXmlDecl:
                    return make_xml_error(act, XmlErrorKind::UnterminatedProcessingInstruction);
                case SyntaxError::UnclosedComment:
                    return make_xml_error(act, XmlErrorKind::UnterminatedComment);
                case SyntaxError::UnclosedDoctype:
                    return make_xml_error(act, XmlErrorKind::UnterminatedDocTypeDeclaration);
                case SyntaxError::UnclosedCData: return make_xml_error(act, XmlErrorKind::UnterminatedCData);
                // These leave the switch, fail both tests below and end as the general
                // malformed-element error.
                case SyntaxError::InvalidBangMarkup:
                case SyntaxError::UnclosedTag: break;
            }
        }
        // Reports the name that the reader expected, not the one found in the end tag.
        if (e.is(xml::IllFormedError::MismatchedEndTag)) return make_error_1085(act, e.expected);
        if (e.is(xml::IllFormedError::UnmatchedEndTag))
            return make_error_no_args_runtime(act, 1088, type_error);
        return make_xml_error(act, XmlErrorKind::ElementMalformed);
    }

    void processing_instruction(std::string_view raw) {
        const std::string content = unescape(raw);
        // Only a plain space ends the target. With a tab or a line break in its place, the whole
        // content becomes the target and the value is empty.
        const size_t sp = content.find(' ');
        if (sp == std::string::npos) {
            attach(E4XNode::leaf(mc(), E4XNodeKind::ProcessingInstruction,
                                 act.strings().common().str_empty.as_string(), atom(content)));
            return;
        }
        // Leading white space of the data removed, in the Unicode sense.
        const AvmString rest = string(std::string_view(content).substr(sp + 1));
        const wstr::WStr w = rest.as_wstr();
        size_t start = 0;
        // All of these code points fit in one 16-bit unit, so testing unit by unit never has to
        // join a surrogate pair. For content `t`, two spaces, `d`, the split uses up the first
        // space and this loop the second, leaving `d`.
        auto white = [](uint16_t u) {
            return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
                   (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
                   u == 0x3000;
        };
        while (start < w.len() && white(w[start])) ++start;
        attach(E4XNode::leaf(mc(), E4XNodeKind::ProcessingInstruction,
                             act.strings().substring(rest, start, w.len()),
                             atom(std::string_view(content).substr(0, sp))));
    }

    // The caller keeps `input` alive throughout, since the reader takes a view and
    // `attribute_error` indexes into it.
    Result<E4XNodeList> run(std::string_view input) {
        xml::ReaderOptions ro;
        ro.check_end_names = true;
        ro.check_comments = false;
        // Elements still open at the end are reported by the Eof case below, which knows their
        // names.
        ro.require_closed = false;
        ro.skip_bom = true;
        ro.tolerant_end_names = true;
        xml::Reader reader(input, ro);
        while (true) {
            auto ev = reader.next();
            if (!ev) return fail(reader_error(ev.error()));
            switch (ev->kind) {
                case xml::EventKind::Start:
                case xml::EventKind::Empty: {
                    // Bindings come first, then the element that resolves names through them. An
                    // empty-element tag drops its scope at once; a start tag keeps it for its
                    // content.
                    if (auto b = push_bindings(*ev); !b) return fail(std::move(b.error()));
                    auto el = element(*ev, input);
                    if (!el) return fail(std::move(el.error()));
                    if (ev->kind == xml::EventKind::Start) {
                        // A nested element joins its parent when it opens, which keeps it in order
                        // with its siblings. A root has no parent to join and waits on `open`.
                        if (!open.empty()) open.back().append_child(mc(), *el);
                        open.push_back(*el);
                    } else {
                        attach(*el);
                        ns.pop_scope();
                    }
                    break;
                }
                case xml::EventKind::End: {
                    // `open` must not be empty here, as `back` on an empty vector is undefined. An
                    // end tag without a start tag has to arrive as a reader error, the one mapped
                    // to 1088.
                    auto el = open.back();
                    open.pop_back();
                    ns.pop_scope();
                    if (open.empty()) top.push_back(el);
                    break;
                }
                // References are replaced before the white space test. CDATA is passed on raw,
                // since `&amp;` inside it is five literal characters.
                case xml::EventKind::Text: text_or_cdata(unescape(ev->content), true); break;
                case xml::EventKind::CData: text_or_cdata(ev->content, false); break;
                case xml::EventKind::Comment:
                    if (!options.ignore_comments)
                        attach(E4XNode::leaf(mc(), E4XNodeKind::Comment, string(unescape(ev->content))));
                    break;
                case xml::EventKind::PI:
                    if (!options.ignore_processing_instructions) processing_instruction(ev->content);
                    break;
                case xml::EventKind::Decl:
                // The XML declaration and the document type leave no node, whatever the options
                // say.
                case xml::EventKind::DocType: break;
                case xml::EventKind::Eof:
                    if (!open.empty()) {
                        // Names the innermost open element by its local name: `<a><p:b>`, with `p`
                        // declared, fails with 1085 for `b`.
                        const std::string name = open.back().local_name()->to_utf8();
                        return fail(make_error_1085(act, name));
                    }
                    // `top` is a member, so a plain return would copy the list instead of moving
                    // it.
                    return std::move(top);
            }
        }
    }
};

}  // namespace

Result<E4XNodeList> E4XNode::parse_text(Activation& activation, AvmString text, E4XParseOptions options) {
    // A named local, because the reader works on views of these bytes until `run` returns.
    const std::string utf8 = text.as_wstr().to_utf8();
    Parse p{activation, options, {}, {}, {}};
    return p.run(utf8);
}

Result<E4XNodeList> E4XNode::parse(Activation& activation, Value value, E4XParseOptions options) {
    // Null and undefined give an empty list here, ahead of the string conversion, which would turn
    // them into words.
    if (value.is_nullish()) return E4XNodeList{};
    // XML values and lists are read again from their markup, so the result
    // holds new nodes.
    if (value.is_object() && xml_kind(value.as_object()) != XmlKind::None) {
        const Multiname m = Multiname::new_qname(activation.avm2().namespaces.public_all(),
                                                 activation.strings().intern_static("toXMLString"));
        // The options apply to this second reading as well, so comments inside an XML value are
        // lost while `ignore_comments` is set. An error thrown by the call is passed on unchanged.
        auto text = call_property(activation, value, m, {});
        if (!text) return fail(std::move(text.error()));
        value = *text;
    }
    auto s = value.coerce_to_string<Error>(activation);
    if (!s) return fail(std::move(s.error()));
    return parse_text(activation, *s, options);
}

}  // namespace vindle::avm2
