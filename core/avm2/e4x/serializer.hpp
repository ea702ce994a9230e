#pragma once
// The E4X serialiser: a node's markup (`to_xml_string`) with the namespace
// declarations it needs and optional pretty printing, a node's string value
// (`xml_to_string`), and the two escapes. The walk keeps its own stack, so
// document depth never becomes native stack depth.

#include <cstdint>

#include "core/avm2/e4x/node.hpp"
#include "core/avm2/e4x/settings.hpp"
#include "wstr/wstr.hpp"

namespace vindle::avm2 {

class Activation;

struct PrettyOptions {
    bool on = false;
    uint32_t indent = 0;  // spaces before the current node
    uint32_t step = 0;    // spaces added per level
    // On when pretty printing is set and the indent is not negative.
    static PrettyOptions from_settings(const XmlSettings& settings);
};

// The node's markup under `settings`' pretty printing.
common::AvmString to_xml_string(gc::Mutation& mc, E4XNode node, const XmlSettings& settings);
// The same under the runtime's settings.
common::AvmString to_xml_string(Activation& activation, E4XNode node);
// Appends the node's markup; `ancestors` are the declarations already written
// around it (outermost first).
void to_xml_string_inner(E4XNode node, wstr::WString& out, const std::vector<E4XNamespace>& ancestors,
                         PrettyOptions options);
// The node's string value: the text of simple content, else its markup.
common::AvmString xml_to_string(gc::Mutation& mc, E4XNode node, const XmlSettings& settings);
common::AvmString xml_to_string(Activation& activation, E4XNode node);

// "&", "<", ">" as entities.
void escape_element_value(wstr::WStr s, wstr::WString& out);
// "&", "<", the double quote as entities, tab, line feed and carriage return as
// character references.
void escape_attribute_value(wstr::WStr s, wstr::WString& out);
common::AvmString escape_element_value(gc::Mutation& mc, common::AvmString s);
common::AvmString escape_attribute_value(gc::Mutation& mc, common::AvmString s);

}  // namespace vindle::avm2
