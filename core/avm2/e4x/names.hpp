#pragma once
// E4X names: how a property name becomes the name that selects children and
// attributes, and the test of a node against such a name (E4XNode::matches_name).

#include <optional>

#include "core/avm2/error.hpp"
#include "core/avm2/multiname.hpp"
#include "core/strings/avm_string/avm_string.hpp"

namespace vindle::avm2 {

class Activation;

// "@x" an attribute name, "@*" and "*" the wildcards, anything else a public name.
Multiname string_to_multiname(Activation& activation, common::AvmString name);
// The E4X form of a property name used on an XML or XMLList value.
Multiname handle_input_multiname(const Multiname& name, Activation& activation,
                                 std::optional<common::AvmString> default_xml_namespace);

// Whether a name's local part is an index name: an optional "+", then ASCII
// digits only, fitting 64 bits; its value.
std::optional<uint64_t> e4x_index_name(wstr::WStr local_name);

// A node namespace as a script Namespace: a public namespace of the root API
// version; the prefix as E4X keeps it (TypeError 1098 for a prefix without URI).
Result<Object> as_namespace_object(Activation& activation, common::AvmString uri,
                                   std::optional<common::AvmString> prefix);

}  // namespace vindle::avm2
