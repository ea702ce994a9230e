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

// X(enumerator, the encoding's name in the web's table, the ICU converter
// that decodes it and the one that encodes it; none for the encodings done
// here). GBK reads as gb18030 does and writes without its four-byte forms.
// clang-format off
#define VINDLE_TEXT_ENCODINGS(X) \
    X(Utf8, "utf-8", nullptr, nullptr) \
    X(Utf16Le, "utf-16le", nullptr, nullptr) \
    X(Utf16Be, "utf-16be", nullptr, nullptr) \
    X(Windows1252, "windows-1252", nullptr, nullptr) \
    X(Replacement, "replacement", nullptr, nullptr) \
    X(XUserDefined, "x-user-defined", nullptr, nullptr) \
    X(Iso8859_16, "iso-8859-16", nullptr, nullptr) \
    X(Ibm866, "ibm866", "ibm-866_P100-1995", "ibm-866_P100-1995") \
    X(Iso8859_2, "iso-8859-2", "ISO-8859-2", "ISO-8859-2") \
    X(Iso8859_3, "iso-8859-3", "ISO-8859-3", "ISO-8859-3") \
    X(Iso8859_4, "iso-8859-4", "ISO-8859-4", "ISO-8859-4") \
    X(Iso8859_5, "iso-8859-5", "ISO-8859-5", "ISO-8859-5") \
    X(Iso8859_6, "iso-8859-6", "ISO-8859-6", "ISO-8859-6") \
    X(Iso8859_7, "iso-8859-7", "ISO-8859-7", "ISO-8859-7") \
    X(Iso8859_8, "iso-8859-8", "ISO-8859-8", "ISO-8859-8") \
    X(Iso8859_8I, "iso-8859-8-i", "ISO-8859-8", "ISO-8859-8") \
    X(Iso8859_10, "iso-8859-10", "iso-8859_10-1998", "iso-8859_10-1998") \
    X(Iso8859_13, "iso-8859-13", "ISO-8859-13", "ISO-8859-13") \
    X(Iso8859_14, "iso-8859-14", "iso-8859_14-1998", "iso-8859_14-1998") \
    X(Iso8859_15, "iso-8859-15", "ISO-8859-15", "ISO-8859-15") \
    X(Koi8R, "koi8-r", "KOI8-R", "KOI8-R") \
    X(Koi8U, "koi8-u", "ibm-1168_P100-2002", "ibm-1168_P100-2002") \
    X(Macintosh, "macintosh", "macos-0_2-10.2", "macos-0_2-10.2") \
    X(Windows874, "windows-874", "windows-874-2000", "windows-874-2000") \
    X(Windows1250, "windows-1250", "windows-1250", "windows-1250") \
    X(Windows1251, "windows-1251", "windows-1251", "windows-1251") \
    X(Windows1253, "windows-1253", "windows-1253", "windows-1253") \
    X(Windows1254, "windows-1254", "windows-1254", "windows-1254") \
    X(Windows1255, "windows-1255", "windows-1255", "windows-1255") \
    X(Windows1256, "windows-1256", "windows-1256", "windows-1256") \
    X(Windows1257, "windows-1257", "windows-1257", "windows-1257") \
    X(Windows1258, "windows-1258", "windows-1258", "windows-1258") \
    X(XMacCyrillic, "x-mac-cyrillic", "macos-7_3-10.2", "macos-7_3-10.2") \
    X(Gbk, "gbk", "gb18030", "windows-936-2000") \
    X(Gb18030, "gb18030", "gb18030", "gb18030") \
    X(Big5, "big5", "ibm-1375_P100-2008", "ibm-1375_P100-2008") \
    X(EucJp, "euc-jp", "EUC-JP", "EUC-JP") \
    X(Iso2022Jp, "iso-2022-jp", "ISO_2022,locale=ja,version=0", "ISO_2022,locale=ja,version=0") \
    X(ShiftJis, "shift_jis", "windows-31j", "windows-31j") \
    X(EucKr, "euc-kr", "windows-949", "windows-949")
// clang-format on

enum class TextEncoding : uint8_t {
#define VINDLE_TEXT_ENCODING_ENUM(e, name, decoder, encoder) e,
    VINDLE_TEXT_ENCODINGS(VINDLE_TEXT_ENCODING_ENUM)
#undef VINDLE_TEXT_ENCODING_ENUM
};

// The encoding a charSet label names; UTF-8 for every label the table lacks.
TextEncoding encoding_for_label(std::string_view label);
// The encoding's name in the table ("shift_jis", "gbk", ...).
std::string_view encoding_name(TextEncoding encoding);
// Every label of the table with its encoding, in the table's order.
struct EncodingLabel {
    std::string_view label;
    TextEncoding encoding;
};
std::span<const EncodingLabel> encoding_labels();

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
