// Reads arbitrary bytes as the body of a font tag and makes its font: the first
// byte picks the tag (DefineFont, DefineFont2, DefineFont3, DefineFont4, or a
// DefineFont2/3 handed over by a host as a device font), the rest is the body.
// Every glyph, a sweep of kerning pairs and the width of a text in a font set
// must come back without reading outside the bytes or ending the process.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/font/device_fonts.hpp"
#include "core/font/font.hpp"
#include "core/movie/preparse.hpp"
#include "gc/gc.hpp"
#include "swf/read.hpp"
#include "swf/text.hpp"

namespace {

using namespace vindle;

struct Root final : gc::Object {
    void trace(gc::Tracer&) const override {}
};

void exercise(gc::Mutation& mc, const font::Font& f) {
    for (char32_t c = 0; c < 0x180; ++c) (void)f.get_glyph_for_char(c);
    (void)f.get_glyph_for_char(0xD834);
    for (char32_t l : {U'A', U'T', U'V', U'\0'})
        for (char32_t r : {U'A', U'o', U'.', U'\0'}) (void)f.get_kerning_offset(l, r);
    auto set = font::FontSet::single(mc, f);
    static const wstr::WString text = wstr::WString::from_utf8("AVATAR To. \xE2\x80\xA2");
    for (bool precise : {false, true})
        (void)set.measure(text, font::EvalParameters{.height = 240, .kerning = true, .precise = precise});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t kind = data[0] % 5;
    const std::span<const uint8_t> body(data + 1, size - 1);
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); });
    arena.mutate([&](gc::Mutation& mc, Root&) {
        switch (kind) {
            case 0: {
                swf::Reader r(body, 10);
                auto v1 = swf::read_define_font_1(r);
                if (!v1) return;
                swf::Font f;
                f.version = 1;
                for (auto& g : v1->glyphs) f.glyphs.push_back(swf::Glyph{std::move(g), 0, 0, std::nullopt});
                exercise(mc, font::Font::from_swf_tag_compact(
                                 mc, f, {}, {}, common::TextEncoding::Windows1252, FontType::Embedded));
                return;
            }
            case 1:
            case 2: {
                auto bytes = std::make_shared<const common::ByteVec>(body);
                const std::span<const uint8_t> own(bytes->data(), bytes->size());
                auto c = common::CompactFont::read(own, 10, kind == 1 ? 2 : 3);
                if (!c) return;
                std::vector<common::SwfSlice> slices;
                for (auto v : c->glyph_views(own))
                    slices.emplace_back(bytes, 10, static_cast<size_t>(v.data() - own.data()), own.size());
                exercise(
                    mc, font::Font::from_swf_tag_compact(mc, c->font, c->name(own).bytes(), std::move(slices),
                                                         common::TextEncoding::Utf8, FontType::Embedded));
                return;
            }
            case 3: {
                auto bytes = std::make_shared<const std::vector<uint8_t>>(body.begin(), body.end());
                auto f =
                    font::Font::from_font_file(mc, font::FontDescriptor{}, bytes, 0, FontType::EmbeddedCFF);
                if (f) exercise(mc, *f);
                return;
            }
            default: {
                font::DeviceFonts fonts;
                auto bytes = std::make_shared<const std::vector<uint8_t>>(body.begin(), body.end());
                fonts.register_device_font(mc, FontDefinition{FontDefinition::SwfTag{bytes, 3, 10}});
                for (const font::Font& f : fonts.device_fonts().all()) exercise(mc, f);
                return;
            }
        }
    });
    return 0;
}
