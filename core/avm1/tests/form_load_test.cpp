// Form-load text decoding by code page, byte-order mark and SWF version, and the
// method names scripts give. The expected texts of movies up to version 5 are
// python3's codecs on the same bytes (errors="replace").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/avm1/globals/net/form_load.hpp"

namespace vindle {
namespace {

struct DecodeCase {
    std::vector<uint8_t> body;
    bool use_codepage;
    uint8_t version;
    std::string text;
    bool codepage_pairs;
};

TEST(FormLoad, DecodesByCodePageMarkAndVersion) {
    const std::vector<DecodeCase> cases{
        // Windows-1252 up to version 5; AVM1's UTF-8 reading drops a cut sequence from 6.
        {{'A', 0xE9}, false, 5, "A\xC3\xA9", false},
        {{'A', 0xE9}, false, 6, "A", false},
        {{0x80, 0x9F}, false, 5, "\xE2\x82\xAC\xC5\xB8", false},
        // Marks up to version 5: malformed sequences become U+FFFD.
        {{0xEF, 0xBB, 0xBF, 'A', 0xE9}, false, 5, "A\xEF\xBF\xBD", false},
        {{0xEF, 0xBB, 0xBF, 0xE2, 0x82}, false, 5, "\xEF\xBF\xBD", false},
        {{0xFF, 0xFE, 'A', 0, 0xAC, 0x20}, false, 5, "A\xE2\x82\xAC", false},
        {{0xFE, 0xFF, 0, 'A', 0xD8, 0x00}, false, 5, "A\xEF\xBF\xBD", false},
        {{0xFF, 0xFE, 'A', 0, 'B'}, false, 5, "A\xEF\xBF\xBD", false},
        {{0xFF, 0xFE, 'A', 0, 0xAC, 0x20}, false, 6, "A\xE2\x82\xAC", false},
        // System.useCodepage: the whole body as Windows-1252, unless it starts
        // with the UTF-8 mark.
        {{'a', '=', 0xE9}, true, 6, "a=\xC3\xA9", true},
        {{0xEF, 0xBB, 0xBF, 'a', '=', 0xC3, 0xA9}, true, 6, "a=\xC3\xA9", false},
        {{}, false, 5, "", false},
        {{0xFF}, false, 5, "\xC3\xBF", false},
    };
    for (const DecodeCase& c : cases) {
        bool pairs = !c.codepage_pairs;
        EXPECT_EQ(loader::decode_form_body(c.body, c.use_codepage, c.version, pairs), c.text)
            << "version " << int(c.version) << " size " << c.body.size();
        EXPECT_EQ(pairs, c.codepage_pairs);
    }
}

TEST(FormLoad, MethodNamesIgnoreAsciiCase) {
    using navigation_method::from_method_str;
    EXPECT_EQ(from_method_str(wstr::WStr("get")), NavigationMethod::Get);
    EXPECT_EQ(from_method_str(wstr::WStr("GeT")), NavigationMethod::Get);
    EXPECT_EQ(from_method_str(wstr::WStr("POST")), NavigationMethod::Post);
    const std::u16string wide = u"pOsT";
    EXPECT_EQ(from_method_str(wstr::WStr::from_units(
                  std::span<const uint16_t>(reinterpret_cast<const uint16_t*>(wide.data()), wide.size()))),
              NavigationMethod::Post);
    EXPECT_EQ(from_method_str(wstr::WStr("")), std::nullopt);
    EXPECT_EQ(from_method_str(wstr::WStr("gets")), std::nullopt);
    EXPECT_EQ(from_method_str(wstr::WStr("put")), std::nullopt);
}

}  // namespace
}  // namespace vindle
