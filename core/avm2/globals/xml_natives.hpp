#pragma once
// What the XML and XMLList natives share: the conversion of name arguments,
// the parse of a constructor argument, and the preparation of a child to insert.

#include "core/avm2/e4x/node.hpp"
#include "core/avm2/multiname.hpp"

namespace vindle::avm2::globals {

// The SWF version of the root movie (of the runtime's record before there is one).
uint8_t root_movie_version(Activation& activation);
// A QName's name; TypeError 1010 for undefined and null; else the string read
// as an E4X name ("@" attribute, "*" any).
Result<Multiname> name_argument_to_multiname(Activation& activation, const Value& name);
// The top-level nodes of a constructor argument: XML values and lists by their
// markup, anything else by its string.
Result<E4XNodeList> parse_xml_value(Activation& activation, const Value& value, bool ignore_comments,
                                    bool ignore_processing_instructions, bool ignore_whitespace);
// The child that appendChild and its kin insert: for old movies a string parsed
// as XML; for new ones an XML child first leaves its old parent.
Result<Value> maybe_escape_child(Activation& activation, const Value& value);

}  // namespace vindle::avm2::globals
