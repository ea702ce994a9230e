#pragma once
// The texts of byte arrays: toString's byte-order-mark rule, and the
// character sets of readMultiByte and writeMultiByte, named by the labels of
// the web's encoding table (surrounding ASCII whitespace ignored, letters in
// any case; a label the table does not hold means UTF-8).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/strings/avm_string/avm_string.hpp"
#include "wstr/wstr.hpp"

namespace vindle::avm2::globals::flash::utils::byte_array {

enum class TextEncoding : uint8_t { Utf8, Utf16Le, Utf16Be, Windows1252, Replacement };

// The encoding a charSet label names; UTF-8 for every label the table lacks.
TextEncoding encoding_for_label(std::string_view label);

// toString: EF BB BF drops itself (lenient UTF-8 after it), FF FE and FE FF read
// 16-bit units of their byte order (a last odd byte dropped); anything else,
// and every content of at most 2 bytes, is lenient UTF-8. Zero bytes are kept.
common::AvmString strip_bom(gc::Mutation& mc, std::span<const uint8_t> bytes);

// readMultiByte's decoding of the bytes taken: UTF-8 leniently up to the first
// zero byte; the other encodings after a byte-order mark that replaces them,
// malformed input as U+FFFD, cut before the first U+0000.
common::AvmString decode_multi_byte(gc::Mutation& mc, std::span<const uint8_t> bytes, TextEncoding encoding);

// writeMultiByte's bytes: UTF-16 units without a mark, or the encoding's bytes
// with HTML decimal references for characters it cannot hold. Unpaired
// surrogates are taken as U+FFFD.
std::vector<uint8_t> encode_multi_byte(wstr::WStr text, TextEncoding encoding);

}  // namespace vindle::avm2::globals::flash::utils::byte_array
