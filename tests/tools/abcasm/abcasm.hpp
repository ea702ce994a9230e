#pragma once
// vindle-abcasm: a text assembler for ABC (AVM2 bytecode) files and its
// disassembler, for fixtures no compiler produces (malformed files included).
//
// The text is line-oriented; ";" starts a comment. Pool entries are declared in
// order and named; a reference is a name, a raw index "#N" (any number, so
// dangling indices can be written), or for strings a quoted literal (added to
// the string pool after the declared entries when not already there; bare
// numbers likewise for pushint, pushuint and pushdouble).
//
//     .abc minor=16 major=46
//     .string sMain "Main"
//     .ns pub package ""                 ; kinds: namespace package internal protected
//                                        ;        explicit staticprotected private
//     .nsset set1 (pub)
//     .mn Main qname pub sMain           ; qname qnamea rtqname rtqnamea rtqnamel rtqnamela
//                                        ; multiname multinamea multinamel multinamela typename
//     .method init name="init" flags=0x00 return=#0 params=(#0 Main) defaults=(int:#1) names=("a" "b")
//     .metadata md name="Meta" items=("key" "value")
//     .class cMain name=Main super=Object sealed final interface protected=pub interfaces=(I)
//         iinit=init cinit=cinit
//         itrait slot x id=1 type=int value=int:#1 final override meta=(md)
//         ctrait method f method=m id=0
//     .end
//     .script init=sinit
//         trait class Main id=1 class=cMain
//     .end
//     .body init max_stack=2 locals=1 init_scope=0 max_scope=1   ; sizes omitted are computed
//     top:
//         getlocal_0
//         pushscope
//         iftrue top                     ; branch targets are labels, or "@N" raw offsets
//         lookupswitch top (top top)
//         .raw 0x02 0xFF                 ; bytes as they are
//         .try top end handler type=Error name=e
//         returnvoid
//     end:
//         trait slot v id=0
//     .end
//
// Trait kinds: slot const method getter setter class function. Values:
// int:R uint:R double:R string:R true false null undefined namespace:R
// package:R internal:R protected:R explicit:R staticprotected:R private:R.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "swf/avm2/types.hpp"

namespace vindle::abcasm {

// "line 12: unknown op 'getlcoal'".
using Result = std::expected<swf::avm2::AbcFile, std::string>;

Result assemble(std::string_view text);

// The text of a file; assembling it gives the same records (and, through the
// writer, the same bytes for minimally encoded input).
std::string disassemble(const swf::avm2::AbcFile& abc);

// A SWF holding one DoAbc2 tag (or DoAbc when `name` is empty and `doabc2` is
// false), a SymbolClass for `symbol_class` (id 0) when set, one frame.
std::vector<uint8_t> make_swf(std::span<const uint8_t> abc, uint8_t version, bool doabc2,
                              std::string_view name, std::string_view symbol_class);

// The ABC payloads of the DoAbc and DoAbc2 tags of an SWF ("FWS" or "CWS").
std::expected<std::vector<std::vector<uint8_t>>, std::string> abc_tags_of_swf(std::span<const uint8_t> file);

}  // namespace vindle::abcasm
