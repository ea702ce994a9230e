#pragma once
// The XML name test that isXMLName is and that E4X uses for prefixes and
// local names.

#include "wstr/wstr.hpp"

namespace vindle::avm2 {

// Whether `s` is a non-empty XML name without colon: a letter or "_", then
// letters, digits, combining characters, extenders, ".", "-" or "_", with the
// character classes of XML 1.0. A surrogate pair is one code point (never a
// name character); an unpaired surrogate makes the test false.
bool is_xml_name(wstr::WStr s);

}  // namespace vindle::avm2
