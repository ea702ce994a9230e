/*
 * Converts between raw bytes and script strings in the web's text encodings, and picks an encoding
 * from a web label. Decoding honours a byte order mark, mostly gathers UTF-16 units and then wraps
 * them as an AvmString; encoding walks a string by code point and appends bytes. UTF-8, UTF-16,
 * windows-1252, iso-8859-16, x-user-defined and replacement are handled by hand here, while the
 * other encodings go through an ICU converter named in the CONVERTERS table. A converter is opened
 * for each conversion and closed after it, so calls share only constant tables. When ICU cannot
 * supply one, decoding falls back to U+FFFD and encoding to ASCII plus numeric references.
 */
#include "core/avm2/globals/flash/utils/byte_array_text.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include "wstr/ops.hpp"

namespace vindle::avm2::globals::flash::utils::byte_array {

namespace {

// The web's label table.
// clang-format off
constexpr EncodingLabel LABELS[] = {
    {"unicode-1-1-utf-8", TextEncoding::Utf8}, {"unicode11utf8", TextEncoding::Utf8},
    {"unicode20utf8", TextEncoding::Utf8}, {"utf-8", TextEncoding::Utf8}, {"utf8", TextEncoding::Utf8},
    {"x-unicode20utf8", TextEncoding::Utf8},
    {"866", TextEncoding::Ibm866}, {"cp866", TextEncoding::Ibm866}, {"csibm866", TextEncoding::Ibm866},
    {"ibm866", TextEncoding::Ibm866},
    {"csisolatin2", TextEncoding::Iso8859_2}, {"iso-8859-2", TextEncoding::Iso8859_2},
    {"iso-ir-101", TextEncoding::Iso8859_2}, {"iso8859-2", TextEncoding::Iso8859_2},
    {"iso88592", TextEncoding::Iso8859_2}, {"iso_8859-2", TextEncoding::Iso8859_2},
    {"iso_8859-2:1987", TextEncoding::Iso8859_2}, {"l2", TextEncoding::Iso8859_2},
    {"latin2", TextEncoding::Iso8859_2},
    {"csisolatin3", TextEncoding::Iso8859_3}, {"iso-8859-3", TextEncoding::Iso8859_3},
    {"iso-ir-109", TextEncoding::Iso8859_3}, {"iso8859-3", TextEncoding::Iso8859_3},
    {"iso88593", TextEncoding::Iso8859_3}, {"iso_8859-3", TextEncoding::Iso8859_3},
    {"iso_8859-3:1988", TextEncoding::Iso8859_3}, {"l3", TextEncoding::Iso8859_3},
    {"latin3", TextEncoding::Iso8859_3},
    {"csisolatin4", TextEncoding::Iso8859_4}, {"iso-8859-4", TextEncoding::Iso8859_4},
    {"iso-ir-110", TextEncoding::Iso8859_4}, {"iso8859-4", TextEncoding::Iso8859_4},
    {"iso88594", TextEncoding::Iso8859_4}, {"iso_8859-4", TextEncoding::Iso8859_4},
    {"iso_8859-4:1988", TextEncoding::Iso8859_4}, {"l4", TextEncoding::Iso8859_4},
    {"latin4", TextEncoding::Iso8859_4},
    {"csisolatincyrillic", TextEncoding::Iso8859_5}, {"cyrillic", TextEncoding::Iso8859_5},
    {"iso-8859-5", TextEncoding::Iso8859_5}, {"iso-ir-144", TextEncoding::Iso8859_5},
    {"iso8859-5", TextEncoding::Iso8859_5}, {"iso88595", TextEncoding::Iso8859_5},
    {"iso_8859-5", TextEncoding::Iso8859_5}, {"iso_8859-5:1988", TextEncoding::Iso8859_5},
    {"arabic", TextEncoding::Iso8859_6}, {"asmo-708", TextEncoding::Iso8859_6},
    {"csiso88596e", TextEncoding::Iso8859_6}, {"csiso88596i", TextEncoding::Iso8859_6},
    {"csisolatinarabic", TextEncoding::Iso8859_6}, {"ecma-114", TextEncoding::Iso8859_6},
    {"iso-8859-6", TextEncoding::Iso8859_6}, {"iso-8859-6-e", TextEncoding::Iso8859_6},
    {"iso-8859-6-i", TextEncoding::Iso8859_6}, {"iso-ir-127", TextEncoding::Iso8859_6},
    {"iso8859-6", TextEncoding::Iso8859_6}, {"iso88596", TextEncoding::Iso8859_6},
    {"iso_8859-6", TextEncoding::Iso8859_6}, {"iso_8859-6:1987", TextEncoding::Iso8859_6},
    {"csisolatingreek", TextEncoding::Iso8859_7}, {"ecma-118", TextEncoding::Iso8859_7},
    {"elot_928", TextEncoding::Iso8859_7}, {"greek", TextEncoding::Iso8859_7}, {"greek8", TextEncoding::Iso8859_7},
    {"iso-8859-7", TextEncoding::Iso8859_7}, {"iso-ir-126", TextEncoding::Iso8859_7},
    {"iso8859-7", TextEncoding::Iso8859_7}, {"iso88597", TextEncoding::Iso8859_7},
    {"iso_8859-7", TextEncoding::Iso8859_7}, {"iso_8859-7:1987", TextEncoding::Iso8859_7},
    {"sun_eu_greek", TextEncoding::Iso8859_7},
    {"csiso88598e", TextEncoding::Iso8859_8}, {"csisolatinhebrew", TextEncoding::Iso8859_8},
    {"hebrew", TextEncoding::Iso8859_8}, {"iso-8859-8", TextEncoding::Iso8859_8},
    {"iso-8859-8-e", TextEncoding::Iso8859_8}, {"iso-ir-138", TextEncoding::Iso8859_8},
    {"iso8859-8", TextEncoding::Iso8859_8}, {"iso88598", TextEncoding::Iso8859_8},
    {"iso_8859-8", TextEncoding::Iso8859_8}, {"iso_8859-8:1988", TextEncoding::Iso8859_8},
    {"visual", TextEncoding::Iso8859_8},
    {"csiso88598i", TextEncoding::Iso8859_8I}, {"iso-8859-8-i", TextEncoding::Iso8859_8I},
    {"logical", TextEncoding::Iso8859_8I},
    {"csisolatin6", TextEncoding::Iso8859_10}, {"iso-8859-10", TextEncoding::Iso8859_10},
    {"iso-ir-157", TextEncoding::Iso8859_10}, {"iso8859-10", TextEncoding::Iso8859_10},
    {"iso885910", TextEncoding::Iso8859_10}, {"l6", TextEncoding::Iso8859_10}, {"latin6", TextEncoding::Iso8859_10},
    {"iso-8859-13", TextEncoding::Iso8859_13}, {"iso8859-13", TextEncoding::Iso8859_13},
    {"iso885913", TextEncoding::Iso8859_13},
    {"iso-8859-14", TextEncoding::Iso8859_14}, {"iso8859-14", TextEncoding::Iso8859_14},
    {"iso885914", TextEncoding::Iso8859_14},
    {"csisolatin9", TextEncoding::Iso8859_15}, {"iso-8859-15", TextEncoding::Iso8859_15},
    {"iso8859-15", TextEncoding::Iso8859_15}, {"iso885915", TextEncoding::Iso8859_15},
    {"iso_8859-15", TextEncoding::Iso8859_15}, {"l9", TextEncoding::Iso8859_15},
    {"iso-8859-16", TextEncoding::Iso8859_16},
    {"cskoi8r", TextEncoding::Koi8R}, {"koi", TextEncoding::Koi8R}, {"koi8", TextEncoding::Koi8R},
    {"koi8-r", TextEncoding::Koi8R}, {"koi8_r", TextEncoding::Koi8R},
    {"koi8-ru", TextEncoding::Koi8U}, {"koi8-u", TextEncoding::Koi8U},
    {"csmacintosh", TextEncoding::Macintosh}, {"mac", TextEncoding::Macintosh},
    {"macintosh", TextEncoding::Macintosh}, {"x-mac-roman", TextEncoding::Macintosh},
    {"dos-874", TextEncoding::Windows874}, {"iso-8859-11", TextEncoding::Windows874},
    {"iso8859-11", TextEncoding::Windows874}, {"iso885911", TextEncoding::Windows874},
    {"tis-620", TextEncoding::Windows874}, {"windows-874", TextEncoding::Windows874},
    {"cp1250", TextEncoding::Windows1250}, {"windows-1250", TextEncoding::Windows1250},
    {"x-cp1250", TextEncoding::Windows1250},
    {"cp1251", TextEncoding::Windows1251}, {"windows-1251", TextEncoding::Windows1251},
    {"x-cp1251", TextEncoding::Windows1251},
    {"ansi_x3.4-1968", TextEncoding::Windows1252}, {"ascii", TextEncoding::Windows1252},
    {"cp1252", TextEncoding::Windows1252}, {"cp819", TextEncoding::Windows1252},
    {"csisolatin1", TextEncoding::Windows1252}, {"ibm819", TextEncoding::Windows1252},
    {"iso-8859-1", TextEncoding::Windows1252}, {"iso-ir-100", TextEncoding::Windows1252},
    {"iso8859-1", TextEncoding::Windows1252}, {"iso88591", TextEncoding::Windows1252},
    {"iso_8859-1", TextEncoding::Windows1252}, {"iso_8859-1:1987", TextEncoding::Windows1252},
    {"l1", TextEncoding::Windows1252}, {"latin1", TextEncoding::Windows1252},
    {"us-ascii", TextEncoding::Windows1252}, {"windows-1252", TextEncoding::Windows1252},
    {"x-cp1252", TextEncoding::Windows1252},
    {"cp1253", TextEncoding::Windows1253}, {"windows-1253", TextEncoding::Windows1253},
    {"x-cp1253", TextEncoding::Windows1253},
    {"cp1254", TextEncoding::Windows1254}, {"csisolatin5", TextEncoding::Windows1254},
    {"iso-8859-9", TextEncoding::Windows1254}, {"iso-ir-148", TextEncoding::Windows1254},
    {"iso8859-9", TextEncoding::Windows1254}, {"iso88599", TextEncoding::Windows1254},
    {"iso_8859-9", TextEncoding::Windows1254}, {"iso_8859-9:1989", TextEncoding::Windows1254},
    {"l5", TextEncoding::Windows1254}, {"latin5", TextEncoding::Windows1254},
    {"windows-1254", TextEncoding::Windows1254}, {"x-cp1254", TextEncoding::Windows1254},
    {"cp1255", TextEncoding::Windows1255}, {"windows-1255", TextEncoding::Windows1255},
    {"x-cp1255", TextEncoding::Windows1255},
    {"cp1256", TextEncoding::Windows1256}, {"windows-1256", TextEncoding::Windows1256},
    {"x-cp1256", TextEncoding::Windows1256},
    {"cp1257", TextEncoding::Windows1257}, {"windows-1257", TextEncoding::Windows1257},
    {"x-cp1257", TextEncoding::Windows1257},
    {"cp1258", TextEncoding::Windows1258}, {"windows-1258", TextEncoding::Windows1258},
    {"x-cp1258", TextEncoding::Windows1258},
    {"x-mac-cyrillic", TextEncoding::XMacCyrillic}, {"x-mac-ukrainian", TextEncoding::XMacCyrillic},
    {"chinese", TextEncoding::Gbk}, {"csgb2312", TextEncoding::Gbk}, {"csiso58gb231280", TextEncoding::Gbk},
    {"gb2312", TextEncoding::Gbk}, {"gb_2312", TextEncoding::Gbk}, {"gb_2312-80", TextEncoding::Gbk},
    {"gbk", TextEncoding::Gbk}, {"iso-ir-58", TextEncoding::Gbk}, {"x-gbk", TextEncoding::Gbk},
    {"gb18030", TextEncoding::Gb18030},
    {"big5", TextEncoding::Big5}, {"big5-hkscs", TextEncoding::Big5}, {"cn-big5", TextEncoding::Big5},
    {"csbig5", TextEncoding::Big5}, {"x-x-big5", TextEncoding::Big5},
    {"cseucpkdfmtjapanese", TextEncoding::EucJp}, {"euc-jp", TextEncoding::EucJp}, {"x-euc-jp", TextEncoding::EucJp},
    {"csiso2022jp", TextEncoding::Iso2022Jp}, {"iso-2022-jp", TextEncoding::Iso2022Jp},
    {"csshiftjis", TextEncoding::ShiftJis}, {"ms932", TextEncoding::ShiftJis}, {"ms_kanji", TextEncoding::ShiftJis},
    {"shift-jis", TextEncoding::ShiftJis}, {"shift_jis", TextEncoding::ShiftJis}, {"sjis", TextEncoding::ShiftJis},
    {"windows-31j", TextEncoding::ShiftJis}, {"x-sjis", TextEncoding::ShiftJis},
    {"cseuckr", TextEncoding::EucKr}, {"csksc56011987", TextEncoding::EucKr}, {"euc-kr", TextEncoding::EucKr},
    {"iso-ir-149", TextEncoding::EucKr}, {"korean", TextEncoding::EucKr}, {"ks_c_5601-1987", TextEncoding::EucKr},
    {"ks_c_5601-1989", TextEncoding::EucKr}, {"ksc5601", TextEncoding::EucKr}, {"ksc_5601", TextEncoding::EucKr},
    {"windows-949", TextEncoding::EucKr},
    {"csiso2022kr", TextEncoding::Replacement}, {"hz-gb-2312", TextEncoding::Replacement},
    {"iso-2022-cn", TextEncoding::Replacement}, {"iso-2022-cn-ext", TextEncoding::Replacement},
    {"iso-2022-kr", TextEncoding::Replacement}, {"replacement", TextEncoding::Replacement},
    {"unicodefffe", TextEncoding::Utf16Be}, {"utf-16be", TextEncoding::Utf16Be},
    {"csunicode", TextEncoding::Utf16Le}, {"iso-10646-ucs-2", TextEncoding::Utf16Le},
    {"ucs-2", TextEncoding::Utf16Le}, {"unicode", TextEncoding::Utf16Le}, {"unicodefeff", TextEncoding::Utf16Le},
    {"utf-16", TextEncoding::Utf16Le}, {"utf-16le", TextEncoding::Utf16Le},
    {"x-user-defined", TextEncoding::XUserDefined},
};

// windows-1252 bytes 80 to 9F.
constexpr std::array<uint16_t, 32> WINDOWS_1252_HIGH = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// iso-8859-16 bytes A0 to FF.
constexpr std::array<uint16_t, 96> ISO_8859_16_HIGH = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD, 0x017A, 0x017B,
    0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C,
    0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x0111, 0x0144, 0x00F2, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// Decoder and encoder are separate ICU names because one encoding may need a different converter
// in each direction. The hand-written cases in decode_multi_byte and encode_multi_byte do not look
// at them.
struct Converters {
    std::string_view name;
    const char* decoder;
    const char* encoder;
};
// converters() indexes this table by the numeric value of the enumerator without a bounds check,
// so row N must belong to the enumerator with value N.
constexpr Converters CONVERTERS[] = {
#define VINDLE_TEXT_ENCODING_ROW(e, name, decoder, encoder) {name, decoder, encoder},
    VINDLE_TEXT_ENCODINGS(VINDLE_TEXT_ENCODING_ROW)
#undef VINDLE_TEXT_ENCODING_ROW
};
// clang-format on

const Converters& converters(TextEncoding e) { return CONVERTERS[static_cast<size_t>(e)]; }

// Lets unique_ptr close the converter on every return path, including the early error returns in
// icu_decode and icu_encode.
struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

// Gives null when ICU cannot open the name. U_FAILURE is true for errors only, so a converter
// opened with a mere warning is still used.
Converter open_converter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &status));
    // The unique_ptr already owns whatever ucnv_open returned, so nothing needs closing by hand
    // here.
    if (U_FAILURE(status)) return nullptr;
    return c;
}

// Each malformed or unmapped sequence becomes one U+FFFD.
void to_u_replace(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                  UConverterCallbackReason reason, UErrorCode* status) {
    // Reasons up to UCNV_IRREGULAR report bad input. The later ones announce a reset, close or
    // clone of the converter, where there is no sequence to replace and nothing may be written.
    if (reason > UCNV_IRREGULAR) return;
    // ICU enters the callback with the error already set in status. Clearing it is what tells ICU
    // to carry on after the bad sequence instead of stopping the conversion.
    static const UChar replacement = 0xFFFD;
    *status = U_ZERO_ERROR;
    // Writing through ICU rather than straight to the target covers a full buffer: ICU keeps the
    // unit inside the converter, reports an overflow, and delivers it on the next call from
    // convert_all.
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

// Runs one ICU conversion to its end into `out`, doubling it whenever it is
// full; `step` is ucnv_toUnicode or ucnv_fromUnicode over the converter. False
// on a conversion error.
template <typename Target, typename Unit, typename Source, typename Step>
bool convert_all(std::vector<Unit>& out, const Source* source, const Source* source_end, Step step) {
    // Counts the units finished so far and survives each retry. Together with `source`, which the
    // step advances, it makes a retry resume where the last call stopped rather than start again.
    size_t written = 0;
    while (true) {
        // Both pointers are worked out afresh on each pass because the resize below may move the
        // vector's storage.
        Target* target = reinterpret_cast<Target*>(out.data()) + written;
        Target* target_end = reinterpret_cast<Target*>(out.data()) + out.size();
        UErrorCode status = U_ZERO_ERROR;
        // The step gets the addresses of target and source and moves both forward, even when it
        // ends in an overflow.
        step(&target, target_end, &source, source_end, &status);
        written = static_cast<size_t>(target - reinterpret_cast<Target*>(out.data()));
        // This test must come before U_FAILURE, which also counts an overflow as a failure. `out`
        // must not start empty, since doubling zero would loop forever; both callers add 16 to the
        // size for that reason.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        if (U_FAILURE(status)) return false;
        // Cuts the unused tail. With 36 units of room and 10 written, the vector ends with 10.
        out.resize(written);
        return true;
    }
}

// The bytes in an ICU encoding; none when the converter is missing.
std::optional<std::vector<uint16_t>> icu_decode(const char* name, std::span<const uint8_t> bytes) {
    // The converter carries state between calls, such as a half-read sequence or pending output,
    // so the same one must serve all retries of a conversion.
    Converter c = open_converter(name);
    if (!c) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The callback has to be installed before the first conversion call, as it decides what bad
    // bytes turn into.
    ucnv_setToUCallBack(c.get(), to_u_replace, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    // A first guess, not a limit: 10 bytes get room for 36 units, and convert_all grows it if
    // needed.
    std::vector<uint16_t> out(bytes.size() * 2 + 16);
    const char* source = reinterpret_cast<const char*>(bytes.data());
    const bool done = convert_all<UChar>(
        out, source, source + bytes.size(),
        [&](UChar** target, UChar* target_end, const char** from, const char* from_end, UErrorCode* error) {
            // The flush flag is true because the whole input is given at once. A sequence cut off
            // at the end is then reported as malformed rather than held back for more bytes.
            ucnv_toUnicode(c.get(), target, target_end, from, from_end, nullptr, true, error);
        });
    if (!done) return std::nullopt;
    return out;
}

// The text in an ICU encoding, characters it cannot hold as "&#N;".
std::optional<std::vector<uint8_t>> icu_encode(const char* name, const std::vector<uint16_t>& units) {
    // A missing converter yields nullopt rather than an empty vector, so the caller can tell it
    // apart from the valid result for empty text.
    Converter c = open_converter(name);
    if (!c) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The context UCNV_ESCAPE_XML_DEC selects the decimal form, so an unmappable U+4E00 comes out
    // as "&#19968;". That matches append_reference, which the hand-written encoders use.
    ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr,
                          &status);
    if (U_FAILURE(status)) return std::nullopt;
    // Starts with four bytes per unit plus 16. References can be longer than that, in which case
    // convert_all doubles the buffer.
    std::vector<uint8_t> out(units.size() * 4 + 16);
    const UChar* source = reinterpret_cast<const UChar*>(units.data());
    const bool done = convert_all<char>(
        out, source, source + units.size(),
        [&](char** target, char* target_end, const UChar** from, const UChar* from_end, UErrorCode* error) {
            // Flushing also lets a stateful encoding such as ISO-2022-JP write its closing escape
            // back to ASCII.
            ucnv_fromUnicode(c.get(), target, target_end, from, from_end, nullptr, true, error);
        });
    if (!done) return std::nullopt;
    return out;
}

// Holds exactly tab, line feed, form feed, carriage return and space. Unlike isspace it leaves out
// the vertical tab and does not depend on the locale.
bool ascii_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Takes the vector by value so that callers can move their buffer in. The units are passed on
// unchecked, so any surrogate repair has to happen before this call.
common::AvmString from_units(gc::Mutation& mc, std::vector<uint16_t> units) {
    return common::AvmString::make(mc, wstr::WString::from_buf(wstr::Units(std::move(units))));
}

// Serves strip_bom with a plain byte-to-unit copy: an odd last byte is dropped by the division and
// unpaired surrogates stay as they are. The UTF-16 case of decode_multi_byte replaces both with
// U+FFFD instead.
common::AvmString utf16_units(gc::Mutation& mc, std::span<const uint8_t> bytes, bool big) {
    std::vector<uint16_t> units(bytes.size() / 2);
    for (size_t i = 0; i < units.size(); ++i) {
        uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
        // Bytes 12 34 become 0x1234 when big and 0x3412 otherwise.
        units[i] = big ? static_cast<uint16_t>(a << 8 | b) : static_cast<uint16_t>(b << 8 | a);
    }
    return from_units(mc, std::move(units));
}

// Writes one unit, or a surrogate pair from U+10000 up. For U+1F600 the remainder is 0xF600, whose
// top bits 0x3D give D83D and whose low ten bits 0x200 give DE00. The value must not exceed
// U+10FFFF, and a surrogate passed in would be copied as it is; the callers here exclude both.
void push_code_point(std::vector<uint16_t>& out, uint32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<uint16_t>(cp));
    }
}

// Strict UTF-8 decoding, each maximal bad subpart one U+FFFD.
void decode_utf8_replacing(std::span<const uint8_t> in, std::vector<uint16_t>& out) {
    size_t i = 0;
    while (i < in.size()) {
        uint8_t b = in[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        size_t need = 0;
        uint32_t cp = 0;
        // The range allowed for the next continuation byte. Some lead bytes narrow it for the
        // first continuation only, and the loop widens it again after that.
        uint8_t lo = 0x80, hi = 0xBF;
        // C0 and C1 are left out because they could only begin overlong forms of ASCII, so they
        // end up in the error branch.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            // After E0, a byte below A0 would be an overlong form; after ED, a byte above 9F would
            // encode a surrogate.
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            // After F0, a byte below 90 would be an overlong form; after F4, a byte above 8F would
            // pass U+10FFFF.
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            // Covers stray continuation bytes 80 to BF, C0, C1 and F5 to FF. Each gives its own
            // U+FFFD.
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool bad = false;
        for (size_t k = 0; k < need; ++k, ++j) {
            // Running out of input counts as bad, too. On a break, j points at the byte that did
            // not fit, not past it.
            if (j >= in.size() || in[j] < lo || in[j] > hi) {
                bad = true;
                break;
            }
            // Each step shifts in six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = cp << 6 | (in[j] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        if (bad) {
            out.push_back(0xFFFD);
            // Resumes at the offending byte, which may itself begin a valid character: E2 82 41
            // gives one U+FFFD and then "A". As j is at least i + 1, the loop still moves forward.
            i = j;
            continue;
        }
        push_code_point(out, cp);
        i = j;
    }
}

// The code points of a script string, unpaired surrogates as U+FFFD.
template <class F>
void for_each_code_point(wstr::WStr text, F&& f) {
    size_t n = text.len();
    for (size_t i = 0; i < n; ++i) {
        uint32_t u = text.unit(i);
        // The i + 1 < n test comes before the lookahead, so a high surrogate in last place is not
        // read past the end and falls to the next branch as unpaired.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text.unit(i + 1) >= 0xDC00 &&
            text.unit(i + 1) <= 0xDFFF) {
            // The reverse of push_code_point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            f(0x10000 + ((u - 0xD800) << 10) + (text.unit(i + 1) - 0xDC00));
            // Skips the low surrogate just used, on top of the loop's own step. Without this it
            // would be reported again as unpaired.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            f(0xFFFD);
        } else {
            f(u);
        }
    }
}

// Picks one to four bytes by magnitude; U+20AC becomes E2 82 AC. Surrogates are not checked for,
// which holds because the code points come from for_each_code_point, where they are already
// U+FFFD.
void append_utf8(std::vector<uint8_t>& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<uint8_t>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<uint8_t>(0xC0 | cp >> 6));
        out.push_back(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<uint8_t>(0xE0 | cp >> 12));
        out.push_back(static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<uint8_t>(0xF0 | cp >> 18));
        out.push_back(static_cast<uint8_t>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    }
}

// Writes the decimal code point in plain ASCII, so U+20AC becomes "&#8364;". A character above
// U+FFFF gives one reference, not one for each surrogate.
void append_reference(std::vector<uint8_t>& out, uint32_t cp) {
    std::string ref = "&#" + std::to_string(cp) + ";";
    out.insert(out.end(), ref.begin(), ref.end());
}

}  // namespace

// The view refers to static storage, so callers may keep it.
std::string_view encoding_name(TextEncoding encoding) { return converters(encoding).name; }

std::span<const EncodingLabel> encoding_labels() { return LABELS; }

// Trims ASCII whitespace at both ends, lowers the case and looks for an exact match: " Latin1 "
// finds "latin1" and gives Windows1252.
TextEncoding encoding_for_label(std::string_view label) {
    while (!label.empty() && ascii_whitespace(label.front())) label.remove_prefix(1);
    while (!label.empty() && ascii_whitespace(label.back())) label.remove_suffix(1);
    std::string lower(label);
    // Only A to Z change. Using tolower instead would bring in the locale and be undefined for
    // negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    // The comparison is exact, so labels in the table must be in lower case to be found. The first
    // match wins.
    for (const EncodingLabel& l : LABELS)
        if (l.label == lower) return l.encoding;
    // An empty or unknown label is not an error and means UTF-8.
    return TextEncoding::Utf8;
}

// Decodes by byte order mark alone, with UTF-8 as the default. Unlike decode_multi_byte, the
// UTF-16 branches neither repair surrogates nor stop at a zero unit.
common::AvmString strip_bom(gc::Mutation& mc, std::span<const uint8_t> bytes) {
    // At least three bytes are required even for the two-byte marks, so an input of just FF FE
    // goes to the UTF-8 path below. With FF FE 41 the mark is removed and the odd byte dropped,
    // leaving an empty string.
    if (bytes.size() > 2) {
        if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            return common::AvmString::new_utf8_bytes(mc, bytes.subspan(3));
        if (bytes[0] == 0xFF && bytes[1] == 0xFE) return utf16_units(mc, bytes.subspan(2), false);
        if (bytes[0] == 0xFE && bytes[1] == 0xFF) return utf16_units(mc, bytes.subspan(2), true);
    }
    return common::AvmString::new_utf8_bytes(mc, bytes);
}

// Follows two routes. A request for UTF-8 returns early through the wstr helper; the others may be
// redirected by a byte order mark, gather units in the switch and are cut at the first zero unit.
common::AvmString decode_multi_byte(gc::Mutation& mc, std::span<const uint8_t> bytes, TextEncoding encoding) {
    // On this route only the UTF-8 mark is looked for, so FF FE does not switch to UTF-16, and the
    // cut at a zero unit further down is not reached.
    if (encoding == TextEncoding::Utf8) {
        if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            bytes = bytes.subspan(3);
        auto text = wstr::avm1_utf8_to_str(bytes);
        return common::AvmString::new_utf8(mc, text.view());
    }
    // A byte order mark outranks the requested encoding: EF BB BF 41 asked for as windows-1252 is
    // read as UTF-8 and gives "A". The mark itself is removed so it does not appear in the text.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        encoding = TextEncoding::Utf8;
        bytes = bytes.subspan(3);
    } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        encoding = TextEncoding::Utf16Le;
        bytes = bytes.subspan(2);
    } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        encoding = TextEncoding::Utf16Be;
        bytes = bytes.subspan(2);
    }
    std::vector<uint16_t> units;
    switch (encoding) {
        // Reached only when a mark switched another encoding to UTF-8, since a direct request has
        // already returned. This route uses the strict decoder above.
        case TextEncoding::Utf8: decode_utf8_replacing(bytes, units); break;
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be: {
            bool big = encoding == TextEncoding::Utf16Be;
            size_t pairs = bytes.size() / 2;
            for (size_t i = 0; i < pairs; ++i) {
                uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
                uint16_t u = big ? static_cast<uint16_t>(a << 8 | b) : static_cast<uint16_t>(b << 8 | a);
                units.push_back(u);
            }
            // A lone last byte cannot form a unit and becomes U+FFFD: little-endian 41 00 42 gives
            // "A" and U+FFFD.
            if (bytes.size() % 2) units.push_back(0xFFFD);
            // Unpaired surrogates are malformed input.
            for (size_t i = 0; i < units.size(); ++i) {
                uint16_t u = units[i];
                if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                    units[i + 1] <= 0xDFFF) {
                    // Steps over the low half of a valid pair, which would otherwise be replaced
                    // in the next round.
                    ++i;
                } else if (u >= 0xD800 && u <= 0xDFFF) {
                    units[i] = 0xFFFD;
                }
            }
            break;
        }
        case TextEncoding::Windows1252:
            // Only bytes 80 to 9F differ from their code points, so byte 80 gives U+20AC while E9
            // stays U+00E9.
            for (uint8_t b : bytes) units.push_back(b >= 0x80 && b < 0xA0 ? WINDOWS_1252_HIGH[b - 0x80] : b);
            break;
        case TextEncoding::Replacement:
            // The whole input, whatever its length, collapses into one U+FFFD; empty input stays
            // empty.
            if (!bytes.empty()) units.push_back(0xFFFD);
            break;
        case TextEncoding::XUserDefined:
            // Bytes 80 to FF move to U+F780 to U+F7FF, so each keeps a distinct value that
            // encode_multi_byte can turn back.
            for (uint8_t b : bytes) units.push_back(b < 0x80 ? b : static_cast<uint16_t>(0xF780 + b - 0x80));
            break;
        case TextEncoding::Iso8859_16:
            for (uint8_t b : bytes) units.push_back(b < 0xA0 ? b : ISO_8859_16_HIGH[b - 0xA0]);
            break;
        default:
            if (encoding == TextEncoding::Gbk || encoding == TextEncoding::Gb18030) {
                // The web's gb18030 reads a lead byte 80 as the euro sign, which
                // ICU's refuses: it reads A2 E3, the sign's two-byte form, instead.
                std::vector<uint8_t> fixed;
                // Each 80 adds one byte to the copy, so up to eight of them fit without a
                // reallocation.
                fixed.reserve(bytes.size() + 8);
                // The header has no increment because the body advances by whole sequences. Moving
                // byte by byte would mistake a trail byte 80, as in 81 80, for a euro sign.
                for (size_t i = 0; i < bytes.size();) {
                    const uint8_t b = bytes[i];
                    if (b == 0x80) {
                        fixed.insert(fixed.end(), {0xA2, 0xE3});
                        ++i;
                        continue;
                    }
                    // A lead byte followed by 30 to 39 starts a four-byte sequence, and one
                    // followed by another byte starts a pair. Everything else, including a lead
                    // byte at the very end, is copied singly.
                    size_t n = 1;
                    if (b >= 0x81 && b <= 0xFE && i + 1 < bytes.size())
                        n = bytes[i + 1] >= 0x30 && bytes[i + 1] <= 0x39 ? 4 : 2;
                    // Keeps a cut-off sequence inside the input: 81 30 at the end asks for four
                    // bytes but copies two, and ICU then reports it as malformed.
                    n = std::min(n, bytes.size() - i);
                    fixed.insert(fixed.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(i + n));
                    i += n;
                }
                // This break leaves the switch. If the conversion fails, control goes on to the
                // general ICU path below with the unpatched bytes.
                if (auto decoded = icu_decode(converters(encoding).decoder, fixed)) {
                    units = std::move(*decoded);
                    break;
                }
            }
            if (auto decoded = icu_decode(converters(encoding).decoder, bytes)) {
                units = std::move(*decoded);
            } else {
                // Without the converter every byte is malformed input.
                units.assign(bytes.size(), 0xFFFD);
            }
            break;
    }
    // Text ends at the first zero unit, so "A", 0, "B" gives "A". Without a zero, find returns the
    // end and nothing is erased. This runs after the switch and so applies to each encoding
    // handled there.
    auto zero = std::find(units.begin(), units.end(), uint16_t{0});
    units.erase(zero, units.end());
    return from_units(mc, std::move(units));
}

// Each case reads the text through for_each_code_point, so an unpaired surrogate is encoded as
// U+FFFD. No byte order mark is written, and zero units do not end the text as they do in
// decoding.
std::vector<uint8_t> encode_multi_byte(wstr::WStr text, TextEncoding encoding) {
    std::vector<uint8_t> out;
    switch (encoding) {
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be: {
            bool big = encoding == TextEncoding::Utf16Be;
            // Going to code points and back to units looks redundant, but it is what replaces
            // unpaired surrogates before the bytes are written.
            for_each_code_point(text, [&](uint32_t cp) {
                std::vector<uint16_t> units;
                push_code_point(units, cp);
                for (uint16_t u : units) {
                    // U+20AC splits into 20 and AC, written as 20 AC for big-endian and AC 20 for
                    // little-endian.
                    uint8_t hi = static_cast<uint8_t>(u >> 8), lo = static_cast<uint8_t>(u);
                    out.push_back(big ? hi : lo);
                    out.push_back(big ? lo : hi);
                }
            });
            break;
        }
        case TextEncoding::Windows1252:
            for_each_code_point(text, [&](uint32_t cp) {
                // U+0080 to U+009F must not be copied directly, since those byte values mostly
                // stand for other characters. The table decides: U+0081 maps to byte 81, while
                // U+0080 is absent and becomes "&#128;".
                if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
                    out.push_back(static_cast<uint8_t>(cp));
                    return;
                }
                // A reverse lookup in the decoding table, where the index gives the byte: U+20AC
                // at 0 is byte 80 and U+0178 at 31 is byte 9F.
                for (size_t i = 0; i < WINDOWS_1252_HIGH.size(); ++i) {
                    if (WINDOWS_1252_HIGH[i] == cp) {
                        out.push_back(static_cast<uint8_t>(0x80 + i));
                        return;
                    }
                }
                append_reference(out, cp);
            });
            break;
        // The replacement encoding has no output form of its own and is written as UTF-8, so
        // encoding and decoding with it do not round-trip.
        case TextEncoding::Utf8:
        case TextEncoding::Replacement:
            for_each_code_point(text, [&](uint32_t cp) { append_utf8(out, cp); });
            break;
        case TextEncoding::XUserDefined:
            // Undoes the decoder's mapping, so U+F7FF becomes byte FF. Other characters from
            // U+0080 up become references, even those that would fit in a byte, such as U+00E9.
            for_each_code_point(text, [&](uint32_t cp) {
                if (cp < 0x80)
                    out.push_back(static_cast<uint8_t>(cp));
                else if (cp >= 0xF780 && cp <= 0xF7FF)
                    out.push_back(static_cast<uint8_t>(cp - 0xF780 + 0x80));
                else
                    append_reference(out, cp);
            });
            break;
        case TextEncoding::Iso8859_16:
            for_each_code_point(text, [&](uint32_t cp) {
                // Below A0, bytes and code points agree. From there on even Latin-1 characters
                // must be found in the table: U+20AC at index 4 gives byte A4, while U+00A4 is
                // absent and becomes "&#164;".
                if (cp < 0xA0) {
                    out.push_back(static_cast<uint8_t>(cp));
                    return;
                }
                for (size_t i = 0; i < ISO_8859_16_HIGH.size(); ++i) {
                    if (ISO_8859_16_HIGH[i] == cp) {
                        out.push_back(static_cast<uint8_t>(0xA0 + i));
                        return;
                    }
                }
                append_reference(out, cp);
            });
            break;
        default: {
            // ICU is given a rebuilt copy of the text in which unpaired surrogates are already
            // U+FFFD, so its escape callback does not meet them.
            std::vector<uint16_t> units;
            for_each_code_point(text, [&](uint32_t cp) { push_code_point(units, cp); });
            if (auto encoded = icu_encode(converters(encoding).encoder, units)) {
                out = std::move(*encoded);
            } else {
                // Without the converter nothing but ASCII can be held.
                for_each_code_point(text, [&](uint32_t cp) {
                    // The output uses the same reference form as the ICU path, so "é" becomes
                    // "&#233;" and the text stays readable as ASCII.
                    if (cp < 0x80)
                        out.push_back(static_cast<uint8_t>(cp));
                    else
                        append_reference(out, cp);
                });
            }
            break;
        }
    }
    return out;
}

}  // namespace vindle::avm2::globals::flash::utils::byte_array
