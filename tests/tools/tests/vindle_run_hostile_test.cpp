// vindle-run on movies a new user may come across: sprites that place themselves
// (once or twice) or each other without end, chains of sprites deeper than the display list
// allows, DefineSprite tags nested far too deep; and objects whose filters, blend
// mode, cacheAsBitmap or background colour change by a move (PlaceObject3 with
// the move flag), which must draw as if placed that way from the start.

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/tools/swf_builder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vindle::tests;

constexpr uint16_t PLACE_OBJECT3 = 70;

struct VindleRunHostileImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

std::optional<VindleRunHostileImage> vindle_run_hostile_read_png(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    VindleRunHostileImage out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) return std::nullopt;
    return out;
}

fs::path vindle_run_hostile_scratch(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("vindle-run-hostile-" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs vindle-run on `movie` for `frames` frames with PNG output in `out`; its
// standard output and error go to out/log.txt. Gives the exit status.
int vindle_run_hostile_run(const fs::path& movie, const fs::path& out, int frames) {
    const std::string command = std::string(VINDLE_RUN) + " " + movie.string() + " --frames " +
                                std::to_string(frames) + " --png " + (out / "f-%d.png").string() + " > " +
                                (out / "log.txt").string() + " 2>&1";
    return std::system(command.c_str());
}

// ---- movies

// DefineShape (version 1) of a solid rectangle w x h twips whose declared bounds
// reach `margin` twips further on every side.
Bytes shape_with_margin(uint16_t id, int32_t w, int32_t h, int32_t margin, uint8_t r, uint8_t g, uint8_t b) {
    SwfBuilder s;
    s.u16(id).rect(-margin, w + margin, -margin, h + margin);
    s.u8(1).u8(0x00).rgb(r, g, b);
    s.u8(0);
    s.u8(0x10);
    ShapeRecordWriter rec{s.bits(), 1, 0};
    rec.style_change(true, 0, 0, -1, 1, -1).line(w, 0).line(0, h).line(-w, 0).line(0, -h).end();
    return tag(tag_codes::DEFINE_SHAPE, s.take());
}

// A PlaceObject3 tag with the fields these tests use.
struct Place3 {
    explicit Place3(uint16_t depth) : depth_(depth) {}
    Place3& move() {
        move_ = true;
        return *this;
    }
    Place3& id(uint16_t id) {
        id_ = id;
        return *this;
    }
    Place3& translate(int32_t tx, int32_t ty) {
        translate_ = std::array<int32_t, 2>{tx, ty};
        return *this;
    }
    Place3& filters(std::vector<Bytes> f) {
        filters_ = std::move(f);
        return *this;
    }
    Place3& blend(uint8_t mode) {
        blend_ = mode;
        return *this;
    }
    Place3& cached(bool on) {
        cached_ = on;
        return *this;
    }
    Place3& background(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        background_ = std::array{r, g, b, a};
        return *this;
    }

    Bytes bytes() const {
        SwfBuilder s;
        const uint8_t flags = (move_ ? 0x01 : 0) | (id_ ? 0x02 : 0) | (translate_ ? 0x04 : 0);
        const uint8_t flags2 =
            (filters_ ? 0x01 : 0) | (blend_ ? 0x02 : 0) | (cached_ ? 0x04 : 0) | (background_ ? 0x40 : 0);
        s.u8(flags).u8(flags2).u16(depth_);
        if (id_) s.u16(*id_);
        if (translate_) s.matrix(65536, 0, 0, 65536, (*translate_)[0], (*translate_)[1]);
        if (filters_) {
            s.u8(static_cast<uint8_t>(filters_->size()));
            for (const Bytes& f : *filters_) s.bytes(f);
        }
        if (blend_) s.u8(*blend_);
        if (cached_) s.u8(*cached_ ? 1 : 0);
        if (background_) s.rgba((*background_)[0], (*background_)[1], (*background_)[2], (*background_)[3]);
        return tag(PLACE_OBJECT3, s.take());
    }

private:
    uint16_t depth_;
    bool move_ = false;
    std::optional<uint16_t> id_;
    std::optional<std::array<int32_t, 2>> translate_;
    std::optional<std::vector<Bytes>> filters_;
    std::optional<uint8_t> blend_;
    std::optional<bool> cached_;
    std::optional<std::array<uint8_t, 4>> background_;
};

Bytes colour_matrix(const std::array<float, 20>& m) {
    SwfBuilder s;
    s.u8(6);
    for (float v : m) s.f32(v);
    return s.take();
}

const Bytes GREY = colour_matrix(
    {0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0, 0, 0, 0, 1, 0});
const Bytes INVERT = colour_matrix({-1, 0, 0, 0, 255, 0, -1, 0, 0, 255, 0, 0, -1, 0, 255, 0, 0, 0, 1, 0});

constexpr uint8_t MULTIPLY = 3, SCREEN = 4, DIFFERENCE = 7, INVERT_BLEND = 10;

// A 550 x 400 movie: a green half-stage shape 2 at depth 1, an orange 200 x 200
// pixel shape 1 (declared 20 pixels larger on each side) and whatever `frames` adds.
Bytes movie(uint16_t frame_count, const Bytes& frames) {
    return swf_file_frames(10, frame_count,
                           concat({shape_with_margin(1, 4000, 4000, 400, 255, 128, 0),
                                   shape_with_margin(2, 5500, 4000, 0, 0, 160, 60),
                                   Place2(1).id(2).translate(0, 0).bytes(), frames, end_tag()}));
}

// ---- hostile nesting

// `count` sprites, sprite i placing sprite i - 1 one pixel to the right at depth 1
// and (when `column` is set) shape `column` at depth 2; sprite 1 places the shape.
Bytes sprite_chain(uint16_t count, std::optional<uint16_t> column) {
    Bytes tags;
    for (uint32_t i = 1; i <= count; ++i) {
        const uint16_t inner = static_cast<uint16_t>(i == 1 ? column.value_or(1000) : i - 1);
        Bytes body = Place2(1).id(inner).translate(i == 1 ? 0 : 20, 0).bytes();
        if (column) body = concat({body, Place2(2).id(*column).bytes()});
        Bytes s = define_sprite(static_cast<uint16_t>(i), 1, concat({body, show_frame(), end_tag()}));
        tags.insert(tags.end(), s.begin(), s.end());
    }
    return concat({tags, Place2(1).id(count).bytes(), show_frame(), end_tag()});
}

Bytes nested_define_sprites(uint32_t levels) {
    std::vector<uint32_t> body(levels + 1, 0);
    body[levels] = 4 + 2;
    for (uint32_t k = levels - 1; k >= 1; --k) body[k] = 4 + 6 + body[k + 1] + 2;
    Bytes out;
    for (uint32_t k = 1; k <= levels; ++k) {
        const uint16_t header = static_cast<uint16_t>((tag_codes::DEFINE_SPRITE << 6) | 0x3F);
        out.push_back(static_cast<uint8_t>(header));
        out.push_back(static_cast<uint8_t>(header >> 8));
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(body[k] >> (8 * i)));
        out.insert(out.end(), {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8), 1, 0});
    }
    for (uint32_t k = 0; k < levels; ++k) out.insert(out.end(), {0, 0});
    return out;
}

TEST(VindleRunHostile, MoviesNestingWithoutEndPlayThirtyFramesWithOneWarning) {
    struct Case {
        const char* name;
        Bytes tags;
        const char* warning;
    };
    const Case cases[] = {
        {"self",
         concat({define_sprite(1, 1, concat({Place2(1).id(1).bytes(), show_frame(), end_tag()})),
                 Place2(1).id(1).bytes(), show_frame(), end_tag()}),
         "display list nested too deeply"},
        {"mutual",
         concat({define_sprite(1, 1, concat({Place2(1).id(2).bytes(), show_frame(), end_tag()})),
                 define_sprite(2, 1, concat({Place2(1).id(1).bytes(), show_frame(), end_tag()})),
                 Place2(1).id(1).bytes(), show_frame(), end_tag()}),
         "display list nested too deeply"},
        {"fork",
         concat(
             {define_sprite(
                  1, 1, concat({Place2(1).id(1).bytes(), Place2(2).id(1).bytes(), show_frame(), end_tag()})),
              Place2(1).id(1).bytes(), show_frame(), end_tag()}),
         "too many objects placed in one frame"},
        {"chain-65535", concat({define_shape(1000, 20, 20), sprite_chain(65534, std::nullopt)}),
         "display list nested too deeply"},
        {"nested-define-sprite", concat({nested_define_sprites(100000), show_frame(), end_tag()}),
         "DefineSprite nested too deeply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = vindle_run_hostile_scratch(c.name);
        write(out / "movie.swf", swf_file_frames(10, 1, c.tags));
        ASSERT_EQ(vindle_run_hostile_run(out / "movie.swf", out, 30), 0) << read_text(out / "log.txt");
        EXPECT_TRUE(fs::exists(out / "f-30.png"));
        EXPECT_EQ(occurrences(read_text(out / "log.txt"), c.warning), 1u) << read_text(out / "log.txt");
        fs::remove_all(out);
    }
}

TEST(VindleRunHostile, AChainDeeperThanTheBoundDrawsItsFirstLevels) {
    // 300 sprites, each drawing a 1 x 20 pixel red column and placing the next one
    // pixel to the right. Stage, root and 254 sprites with their columns fit in
    // the 256 levels a chain of parents may have (the 255th sprite's column would
    // be the 257th level).
    const fs::path out = vindle_run_hostile_scratch("chain-300");
    write(out / "movie.swf",
          swf_file_frames(10, 1, concat({define_shape(1000, 20, 400), sprite_chain(300, uint16_t{1000})})));
    ASSERT_EQ(vindle_run_hostile_run(out / "movie.swf", out, 30), 0) << read_text(out / "log.txt");
    EXPECT_EQ(occurrences(read_text(out / "log.txt"), "display list nested too deeply"), 1u);
    auto image = vindle_run_hostile_read_png(out / "f-30.png");
    ASSERT_TRUE(image);
    size_t red = 0;
    for (uint32_t x = 0; x < image->width; ++x) {
        const size_t i = (size_t{10} * image->width + x) * 4;
        if (image->rgba[i] == 255 && image->rgba[i + 1] == 0 && image->rgba[i + 2] == 0) ++red;
    }
    EXPECT_EQ(red, 254u);
    fs::remove_all(out);
}

// ---- changes carried by a move

// Frame 2 of a movie that places with `first` on frame 1 and moves with `second`
// on frame 2 equals frame 1 of a movie placing with `second` from the start.
struct MoveCase {
    const char* name;
    Place3 first;
    Place3 second;        // the move (depth 2, no id)
    Place3 direct;        // the placement with the second state from the start
    bool visible = true;  // whether frames 1 and 2 of the move movie differ at all
};

TEST(VindleRunHostile, ChangesCarriedByAMoveAreDrawn) {
    const MoveCase cases[] = {
        {"filter-replaced", Place3(2).id(1).translate(1000, 1000).filters({GREY}),
         Place3(2).move().filters({INVERT}), Place3(2).id(1).translate(1000, 1000).filters({INVERT})},
        {"filter-emptied", Place3(2).id(1).translate(1000, 1000).filters({GREY}),
         Place3(2).move().filters({}), Place3(2).id(1).translate(1000, 1000)},
        {"filter-added", Place3(2).id(1).translate(1000, 1000), Place3(2).move().filters({INVERT}),
         Place3(2).id(1).translate(1000, 1000).filters({INVERT})},
        {"filter-two", Place3(2).id(1).translate(1000, 1000).filters({INVERT}),
         Place3(2).move().filters({INVERT, GREY}),
         Place3(2).id(1).translate(1000, 1000).filters({INVERT, GREY})},
        {"blend-multiply-to-difference", Place3(2).id(1).translate(1000, 1000).blend(MULTIPLY),
         Place3(2).move().blend(DIFFERENCE), Place3(2).id(1).translate(1000, 1000).blend(DIFFERENCE)},
        {"blend-screen-to-invert", Place3(2).id(1).translate(1000, 1000).blend(SCREEN),
         Place3(2).move().blend(INVERT_BLEND), Place3(2).id(1).translate(1000, 1000).blend(INVERT_BLEND)},
        {"blend-with-filter", Place3(2).id(1).translate(1000, 1000).filters({GREY}).blend(MULTIPLY),
         Place3(2).move().blend(DIFFERENCE),
         Place3(2).id(1).translate(1000, 1000).filters({GREY}).blend(DIFFERENCE)},
        {"cached-on", Place3(2).id(1).translate(1000, 1000).cached(false), Place3(2).move().cached(true),
         Place3(2).id(1).translate(1000, 1000).cached(true), false},
        {"cached-off-with-filter", Place3(2).id(1).translate(1000, 1000).cached(true).filters({GREY}),
         Place3(2).move().cached(false).filters({INVERT}),
         Place3(2).id(1).translate(1000, 1000).filters({INVERT})},
        {"background-added", Place3(2).id(1).translate(1000, 1000).cached(true),
         Place3(2).move().background(0, 0, 255, 255),
         Place3(2).id(1).translate(1000, 1000).cached(true).background(0, 0, 255, 255)},
        {"moved-and-filtered", Place3(2).id(1).translate(1000, 1000).filters({GREY}),
         Place3(2).move().translate(2000, 1500).filters({INVERT}),
         Place3(2).id(1).translate(2000, 1500).filters({INVERT})},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = vindle_run_hostile_scratch(std::string("move-") + c.name);
        const fs::path direct_out = out / "direct";
        fs::create_directories(direct_out);
        write(out / "move.swf",
              movie(2, concat({c.first.bytes(), show_frame(), c.second.bytes(), show_frame()})));
        write(out / "direct.swf", movie(1, concat({c.direct.bytes(), show_frame()})));
        ASSERT_EQ(vindle_run_hostile_run(out / "move.swf", out, 2), 0) << read_text(out / "log.txt");
        ASSERT_EQ(vindle_run_hostile_run(out / "direct.swf", direct_out, 1), 0)
            << read_text(direct_out / "log.txt");
        auto moved = vindle_run_hostile_read_png(out / "f-2.png");
        auto first = vindle_run_hostile_read_png(out / "f-1.png");
        auto direct = vindle_run_hostile_read_png(direct_out / "f-1.png");
        ASSERT_TRUE(moved && first && direct);
        EXPECT_TRUE(moved->rgba == direct->rgba);
        // The change shows at all: frame 1 differs from frame 2.
        if (c.visible) {
            EXPECT_FALSE(first->rgba == moved->rgba);
        }
        fs::remove_all(out);
    }
}

// A child moved or recoloured inside a parent drawn through its bitmap cache:
// the parent's cache is drawn again.
TEST(VindleRunHostile, AMoveInsideACachedParentIsDrawn) {
    struct Case {
        const char* name;
        Bytes second;  // the child's change on the sprite's frame 2
        Bytes direct;  // the child placed that way from the start
    };
    const Case cases[] = {
        {"matrix", Place2(1).move().translate(1000, 0).bytes(), Place2(1).id(1).translate(1000, 0).bytes()},
        {"colour", Place2(1).move().cxform({0, 256, 256, 256, 0, 0, 0, 0}).bytes(),
         Place2(1).id(1).translate(0, 0).cxform({0, 256, 256, 256, 0, 0, 0, 0}).bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = vindle_run_hostile_scratch(std::string("cached-parent-") + c.name);
        const fs::path direct_out = out / "direct";
        fs::create_directories(direct_out);
        const Bytes moving = define_sprite(3, 2,
                                           concat({Place2(1).id(1).translate(0, 0).bytes(), show_frame(),
                                                   c.second, show_frame(), end_tag()}));
        const Bytes placed = define_sprite(3, 1, concat({c.direct, show_frame(), end_tag()}));
        const Bytes root = concat({Place3(2).id(3).translate(1000, 1000).cached(true).bytes(), show_frame()});
        write(out / "move.swf", movie(2, concat({moving, root, show_frame()})));
        write(out / "direct.swf", movie(1, concat({placed, root})));
        ASSERT_EQ(vindle_run_hostile_run(out / "move.swf", out, 2), 0) << read_text(out / "log.txt");
        ASSERT_EQ(vindle_run_hostile_run(out / "direct.swf", direct_out, 1), 0)
            << read_text(direct_out / "log.txt");
        auto first = vindle_run_hostile_read_png(out / "f-1.png");
        auto moved = vindle_run_hostile_read_png(out / "f-2.png");
        auto direct = vindle_run_hostile_read_png(direct_out / "f-1.png");
        ASSERT_TRUE(first && moved && direct);
        EXPECT_TRUE(moved->rgba == direct->rgba);
        EXPECT_FALSE(first->rgba == moved->rgba);
        fs::remove_all(out);
    }
}

}  // namespace
