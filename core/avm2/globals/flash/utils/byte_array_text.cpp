#include "core/avm2/globals/flash/utils/byte_array_text.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "wstr/ops.hpp"

namespace vindle::avm2::globals::flash::utils::byte_array {

namespace {

struct Label {
    std::string_view name;
    TextEncoding encoding;
};

// clang-format off
constexpr Label LABELS[] = {
    {"unicode-1-1-utf-8", TextEncoding::Utf8}, {"unicode11utf8", TextEncoding::Utf8},
    {"unicode20utf8", TextEncoding::Utf8}, {"utf-8", TextEncoding::Utf8}, {"utf8", TextEncoding::Utf8},
    {"x-unicode20utf8", TextEncoding::Utf8},
    {"unicodefffe", TextEncoding::Utf16Be}, {"utf-16be", TextEncoding::Utf16Be},
    {"csunicode", TextEncoding::Utf16Le}, {"iso-10646-ucs-2", TextEncoding::Utf16Le},
    {"ucs-2", TextEncoding::Utf16Le}, {"unicode", TextEncoding::Utf16Le}, {"unicodefeff", TextEncoding::Utf16Le},
    {"utf-16", TextEncoding::Utf16Le}, {"utf-16le", TextEncoding::Utf16Le},
    {"ansi_x3.4-1968", TextEncoding::Windows1252}, {"ascii", TextEncoding::Windows1252},
    {"cp1252", TextEncoding::Windows1252}, {"cp819", TextEncoding::Windows1252},
    {"csisolatin1", TextEncoding::Windows1252}, {"ibm819", TextEncoding::Windows1252},
    {"iso-8859-1", TextEncoding::Windows1252}, {"iso-ir-100", TextEncoding::Windows1252},
    {"iso8859-1", TextEncoding::Windows1252}, {"iso88591", TextEncoding::Windows1252},
    {"iso_8859-1", TextEncoding::Windows1252}, {"iso_8859-1:1987", TextEncoding::Windows1252},
    {"l1", TextEncoding::Windows1252}, {"latin1", TextEncoding::Windows1252},
    {"us-ascii", TextEncoding::Windows1252}, {"windows-1252", TextEncoding::Windows1252},
    {"x-cp1252", TextEncoding::Windows1252},
    {"csiso2022kr", TextEncoding::Replacement}, {"hz-gb-2312", TextEncoding::Replacement},
    {"iso-2022-cn", TextEncoding::Replacement}, {"iso-2022-cn-ext", TextEncoding::Replacement},
    {"iso-2022-kr", TextEncoding::Replacement}, {"replacement", TextEncoding::Replacement},
};

// windows-1252 bytes 80 to 9F.
constexpr std::array<uint16_t, 32> WINDOWS_1252_HIGH = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

bool ascii_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

common::AvmString from_units(gc::Mutation& mc, std::vector<uint16_t> units) {
    return common::AvmString::make(mc, wstr::WString::from_buf(wstr::Units(std::move(units))));
}

common::AvmString utf16_units(gc::Mutation& mc, std::span<const uint8_t> bytes, bool big) {
    std::vector<uint16_t> units(bytes.size() / 2);
    for (size_t i = 0; i < units.size(); ++i) {
        uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
        units[i] = big ? static_cast<uint16_t>(a << 8 | b) : static_cast<uint16_t>(b << 8 | a);
    }
    return from_units(mc, std::move(units));
}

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
        uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool bad = false;
        for (size_t k = 0; k < need; ++k, ++j) {
            if (j >= in.size() || in[j] < lo || in[j] > hi) {
                bad = true;
                break;
            }
            cp = cp << 6 | (in[j] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        if (bad) {
            out.push_back(0xFFFD);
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
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text.unit(i + 1) >= 0xDC00 &&
            text.unit(i + 1) <= 0xDFFF) {
            f(0x10000 + ((u - 0xD800) << 10) + (text.unit(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            f(0xFFFD);
        } else {
            f(u);
        }
    }
}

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

}  // namespace

TextEncoding encoding_for_label(std::string_view label) {
    while (!label.empty() && ascii_whitespace(label.front())) label.remove_prefix(1);
    while (!label.empty() && ascii_whitespace(label.back())) label.remove_suffix(1);
    std::string lower(label);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    for (const Label& l : LABELS)
        if (l.name == lower) return l.encoding;
    return TextEncoding::Utf8;
}

common::AvmString strip_bom(gc::Mutation& mc, std::span<const uint8_t> bytes) {
    if (bytes.size() > 2) {
        if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            return common::AvmString::new_utf8_bytes(mc, bytes.subspan(3));
        if (bytes[0] == 0xFF && bytes[1] == 0xFE) return utf16_units(mc, bytes.subspan(2), false);
        if (bytes[0] == 0xFE && bytes[1] == 0xFF) return utf16_units(mc, bytes.subspan(2), true);
    }
    return common::AvmString::new_utf8_bytes(mc, bytes);
}

common::AvmString decode_multi_byte(gc::Mutation& mc, std::span<const uint8_t> bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8) {
        if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            bytes = bytes.subspan(3);
        auto text = wstr::avm1_utf8_to_str(bytes);
        return common::AvmString::new_utf8(mc, text.view());
    }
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
            if (bytes.size() % 2) units.push_back(0xFFFD);
            // Unpaired surrogates are malformed input.
            for (size_t i = 0; i < units.size(); ++i) {
                uint16_t u = units[i];
                if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                    units[i + 1] <= 0xDFFF) {
                    ++i;
                } else if (u >= 0xD800 && u <= 0xDFFF) {
                    units[i] = 0xFFFD;
                }
            }
            break;
        }
        case TextEncoding::Windows1252:
            for (uint8_t b : bytes) units.push_back(b >= 0x80 && b < 0xA0 ? WINDOWS_1252_HIGH[b - 0x80] : b);
            break;
        case TextEncoding::Replacement:
            if (!bytes.empty()) units.push_back(0xFFFD);
            break;
    }
    auto zero = std::find(units.begin(), units.end(), uint16_t{0});
    units.erase(zero, units.end());
    return from_units(mc, std::move(units));
}

std::vector<uint8_t> encode_multi_byte(wstr::WStr text, TextEncoding encoding) {
    std::vector<uint8_t> out;
    switch (encoding) {
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be: {
            bool big = encoding == TextEncoding::Utf16Be;
            for_each_code_point(text, [&](uint32_t cp) {
                std::vector<uint16_t> units;
                push_code_point(units, cp);
                for (uint16_t u : units) {
                    uint8_t hi = static_cast<uint8_t>(u >> 8), lo = static_cast<uint8_t>(u);
                    out.push_back(big ? hi : lo);
                    out.push_back(big ? lo : hi);
                }
            });
            break;
        }
        case TextEncoding::Windows1252:
            for_each_code_point(text, [&](uint32_t cp) {
                if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
                    out.push_back(static_cast<uint8_t>(cp));
                    return;
                }
                for (size_t i = 0; i < WINDOWS_1252_HIGH.size(); ++i) {
                    if (WINDOWS_1252_HIGH[i] == cp) {
                        out.push_back(static_cast<uint8_t>(0x80 + i));
                        return;
                    }
                }
                std::string ref = "&#" + std::to_string(cp) + ";";
                out.insert(out.end(), ref.begin(), ref.end());
            });
            break;
        case TextEncoding::Utf8:
        case TextEncoding::Replacement:
            for_each_code_point(text, [&](uint32_t cp) { append_utf8(out, cp); });
            break;
    }
    return out;
}

}  // namespace vindle::avm2::globals::flash::utils::byte_array
