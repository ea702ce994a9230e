// The display-object panels over Haxe movies loaded headless: the Bitmap
// panel's picture, the text-format tooltip, the Layout section's character
// table and font rows, the font window's renderer rows and glyph-atlas view,
// the Avm2Button panel over a SimpleButton and the Stage panel's tab order.
// The texts a frame draws are read from ImGui's log.
#include <gtest/gtest.h>
#include <imgui/imgui.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/backend/navigator.hpp"
#include "core/debug_ui/debug_ui.hpp"
#include "core/debug_ui/display_object/panels.hpp"
#include "core/debug_ui/display_object/rows.hpp"
#include "core/debug_ui/display_object/text_rows.hpp"
#include "core/debug_ui/font/font_window.hpp"
#include "core/debug_ui/names.hpp"
#include "core/debug_ui/tests/headless_gui.hpp"
#include "core/debug_ui/tests/test_files.hpp"
#include "core/display_object/avm2_button.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/stage.hpp"
#include "core/focus_tracker.hpp"
#include "core/font/font_renderer_debug.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "core/tests/font/test_util.hpp"
#include "render/utils.hpp"

namespace vindle::debug_ui {
namespace {

using test_files::read_file;
using test_files::run_command;
using test_files::TempDir;
using test_files::write_file;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Panel = DisplayObjectWindow::Panel;

// `source` as Main.hx compiled by Haxe into an AS3 movie (empty when haxe failed).
Bytes compile_haxe(const std::string& source) {
    TempDir dir;
    std::ofstream(dir.path / "Main.hx") << source;
    const fs::path out = dir.path / "movie.swf";
    run_command("cd " + dir.path.string() + " && haxe -swf " + out.string() +
                " -swf-version 10 -swf-header 400:300:30:FFFFFF -D dontWaitStage -main Main 2>&1");
    return read_file(out);
}

// "pic": a 4 x 3 Bitmap whose data is half-transparent red, its pixel (0, 0)
// set anew on every frame; "button": a SimpleButton with up, over and down
// states and a hit area, "bare": one without a hit area; "a", "b", "c" and
// "d": sprites with tab indices 3, 1, 2 and none; "field": a device-font text
// field of two lines, the second a bullet, with a bold word in the first.
constexpr const char* PANELS_HX = R"(import flash.display.*;
import flash.text.*;
class Main {
    static var frames = 0;
    static function square(colour:Int):Shape {
        var s = new Shape();
        s.graphics.beginFill(colour);
        s.graphics.drawRect(0, 0, 20, 20);
        return s;
    }
    static function sprite(name:String, x:Int, index:Int):Sprite {
        var s = new Sprite();
        s.name = name;
        s.x = x;
        s.tabEnabled = true;
        if (index >= 0) s.tabIndex = index;
        s.graphics.beginFill(0x3366cc);
        s.graphics.drawRect(0, 200, 20, 20);
        flash.Lib.current.addChild(s);
        return s;
    }
    static function main() {
        var root = flash.Lib.current;
        var data = new BitmapData(4, 3, true, 0x80ff0000);
        var pic = new Bitmap(data);
        pic.name = "pic";
        root.addChild(pic);
        root.addEventListener("enterFrame", function(_) { frames++; data.setPixel32(0, 0, 0xff000000 | frames); });
        var button = new SimpleButton(square(0xff0000), square(0x00ff00), square(0x0000ff), square(0));
        button.name = "button";
        button.x = 100;
        root.addChild(button);
        var bare = new SimpleButton(square(0xff0000), null, null, null);
        bare.name = "bare";
        root.addChild(bare);
        sprite("a", 0, 3);
        sprite("b", 30, 1);
        sprite("c", 60, 2);
        sprite("d", 90, -1);
        var field = new TextField();
        field.name = "field";
        field.width = 300;
        field.height = 60;
        field.multiline = true;
        field.defaultTextFormat = new TextFormat("DejaVu Sans", 12);
        field.text = "HelloWorld\nItem" + String.fromCharCode(0xE000) + String.fromCharCode(0x1F600);
        var bold = new TextFormat();
        bold.bold = true;
        field.setTextFormat(bold, 5, 10);
        var bullet = new TextFormat();
        bullet.bullet = true;
        field.setTextFormat(bullet, 11, 18);
        field.y = 100;
        root.addChild(field);
    }
}
)";

const Bytes& panels_movie() {
    static const Bytes bytes = compile_haxe(PANELS_HX);
    return bytes;
}

// GUI textures that keep the name and pixels of what they were asked for.
class KeptTextures final : public GuiTextures {
public:
    std::optional<ImTextureID> add_image(std::string_view name, std::span<const uint8_t> rgba, uint32_t width,
                                         uint32_t height) override {
        names.emplace_back(name);
        pixels.emplace_back(rgba.begin(), rgba.end());
        EXPECT_EQ(rgba.size(), size_t{width} * height * 4);
        ++live;
        return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(names.size()));
    }
    void release(ImTextureID) override { --live; }
    uint32_t max_texture_side() const override { return 16384; }
    std::vector<std::string> names;
    std::vector<Bytes> pixels;
    int live = 0;
};

class PanelsTest : public ::testing::Test {
protected:
    void start(const Bytes& movie) {
        write_file(dir_.path / "movie.swf", movie);
        FrameHooks hooks = vindle::avm1::frame_hooks_with_avm1();
        vindle::avm2::install(hooks);
        player_ =
            PlayerBuilder()
                .with_navigator(std::make_unique<NullNavigatorBackend>(dir_.path, NullSpawner(executor_)))
                .with_ui(std::make_unique<font_testing::FontFilesUi>())
                .with_hooks(std::move(hooks))
                .with_autoplay(true)
                .build();
        player_->lock()->set_debug_ui(ui_);
        player_->lock()->fetch_root_movie((dir_.path / "movie.swf").string(), {}, nullptr);
        executor_->run_until_idle();
        for (int i = 0; i < 2; ++i) player_->lock()->run_frame();

        gui_ = make_headless_gui(ImVec2(1600, 1200));
        register_gui_textures(gui_, textures_);
    }
    void TearDown() override {
        ui_.reset();
        player_.reset();
        if (gui_ != nullptr) {
            register_gui_textures(gui_, nullptr);
            ImGui::DestroyContext(gui_);
        }
    }
    // One GUI frame: the debug windows, or `body` in a window of its own when
    // given; returns the texts drawn (ImGui's log). `before` feeds input first.
    std::string frame(const std::function<void(UpdateContext&)>& body = {},
                      const std::function<void(ImGuiIO&)>& before = {}) {
        ImGui::SetCurrentContext(gui_);
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        if (before) before(io);
        ImGui::NewFrame();
        for (const auto& [window, label, inside] : std::exchange(to_open_, {})) {
            ImGui::SetNextWindowSize(ImVec2(1000, 1000));  // everything in view, to be pressed
            ImGui::Begin(window.c_str());
            if (inside) ImGui::PushID(*inside);
            ImGui::GetStateStorage()->SetInt(ImGui::GetID(label.c_str()), 1);
            if (inside) ImGui::PopID();
            ImGui::End();
        }
        // The log goes to the "clipboard" when it finishes.
        logged_.clear();
        io.SetClipboardTextFn = [](void* out, const char* text) { *static_cast<std::string*>(out) += text; };
        io.ClipboardUserData = &logged_;
        ImGui::LogToClipboard();
        if (body) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1500, 1100));
            ImGui::Begin("test");
            player_->lock()->mutate_with_update_context(body);
            ImGui::End();
        } else {
            player_->lock()->show_debug_ui(gui_, 0.0);
        }
        ImGui::LogFinish();
        ImGui::Render();
        return logged_;
    }
    template <class F>
    decltype(auto) in_player(F&& f) {
        return player_->lock()->mutate_with_update_context(std::forward<F>(f));
    }
    // Opens, at the next frame, the section `label` of the window whose
    // toolkit identity is `window` (sections start closed, and ImGui's log
    // opens none); `inside`: the section lies under that pushed integer.
    void open_section(const std::string& window, const std::string& label, std::optional<int> inside = {}) {
        to_open_.push_back({window, label, inside});
    }
    // The identity of a debug window: its kind and the thing's address.
    static std::string window_id(std::string_view kind, uintptr_t identity) {
        return "###" + std::string(kind) + pointer_text(identity);
    }
    std::string display_object_window() const {
        EXPECT_EQ(ui_->display_objects().size(), 1u);
        return window_id("display_object", ui_->display_objects().begin()->first.identity());
    }
    static DisplayObject child(UpdateContext& c, std::string_view name) {
        const DisplayObject root = c.stage->root_clip();
        for (const DisplayObject& o : root->raw_container()->children())
            if (auto n = o->name(); n && n->to_utf8() == name) return o;
        return {};
    }
    // Opens the window of the root's child `name` on `panel`.
    void open(std::string_view name, Panel panel) {
        in_player([&](UpdateContext& c) {
            const DisplayObject o = child(c, name);
            ASSERT_TRUE(o) << name;
            ui_->handle_message(c, Message::open(DisplayObjectHandle(c.gc(), o)));
        });
        for (auto& [h, w] : ui_->display_objects_mut()) w.open_panel = panel;
    }
    void run_frame() { player_->lock()->run_frame(); }

    struct Section {
        std::string window, label;
        std::optional<int> inside;
    };
    std::vector<Section> to_open_;
    std::string logged_;
    TempDir dir_;
    std::shared_ptr<LocalExecutor> executor_ = std::make_shared<LocalExecutor>();
    SharedPlayerRef player_;
    std::shared_ptr<DebugUi> ui_ = std::make_shared<DebugUi>();
    std::shared_ptr<KeptTextures> textures_ = std::make_shared<KeptTextures>();
    ImGuiContext* gui_ = nullptr;
};

#define REQUIRE_MOVIE()                                                   \
    do {                                                                  \
        if (panels_movie().empty()) GTEST_FAIL() << "haxe made no movie"; \
    } while (false)

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// ---- Bitmap

// The picture is uploaded once as straight-alpha pixels and kept with the
// bitmap; a script's setPixel32 empties the slot, so the next frame uploads
// the new pixels.
TEST_F(PanelsTest, TheBitmapPreviewIsKeptUntilAScriptChangesThePixels) {
    REQUIRE_MOVIE();
    start(panels_movie());
    open("pic", Panel::TypeSpecific);
    frame();
    open_section(display_object_window(), "Preview");
    const std::string text = frame();
    EXPECT_TRUE(contains(text, "4 px")) << text;
    ASSERT_EQ(textures_->names.size(), 1u);
    std::string address;
    in_player([&](UpdateContext& c) {
        address = pointer_text(child(c, "pic").as<display_object::Bitmap>()->bitmap_data().gc().get());
    });
    EXPECT_EQ(textures_->names[0], "bitmap-" + address);
    // Pixel (0, 0) is opaque, its blue the number of frames the script saw;
    // the others are half-transparent red, unpremultiplied.
    const Bytes& rgba = textures_->pixels[0];
    ASSERT_EQ(rgba.size(), 4u * 3u * 4u);
    const uint8_t blue = rgba[2];
    EXPECT_GE(blue, 1);
    EXPECT_EQ((Bytes{rgba[0], rgba[1], rgba[3]}), (Bytes{0, 0, 255}));
    std::vector<uint8_t> red{128, 0, 0, 128};  // as stored, unpremultiplied by the renderer's rule
    render::unmultiply_alpha_rgba(red);
    EXPECT_EQ((Bytes{rgba[4], rgba[5], rgba[6], rgba[7]}), red);
    EXPECT_EQ(red[3], 128);
    frame();
    frame();
    EXPECT_EQ(textures_->names.size(), 1u);  // kept
    EXPECT_EQ(textures_->live, 1);
    run_frame();
    EXPECT_EQ(textures_->live, 0);  // the changed pixels dropped the old picture
    frame();
    ASSERT_EQ(textures_->names.size(), 2u);
    EXPECT_EQ(textures_->pixels[1][2], blue + 1);  // the next frame's pixel
    EXPECT_EQ(textures_->live, 1);
}

// ---- the text-format tooltip

TEST_F(PanelsTest, TheTextFormatHoverShowsEveryPropertyWhileThePointerRestsOnIt) {
    REQUIRE_MOVIE();
    start(panels_movie());
    html::TextFormat format;
    format.font = wstr::WString::from_utf8("Serif");
    format.size = 12.0;
    ImVec2 min, max;
    const auto body = [&](UpdateContext&) {
        ImGui::SetCursorPos(ImVec2(100, 100));
        show_text_format_hover(format);
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
    };
    const std::string away = frame(body, [](ImGuiIO& io) { io.MousePos = ImVec2(700, 700); });
    EXPECT_TRUE(contains(away, "(hover)")) << away;
    EXPECT_FALSE(contains(away, "Font Face")) << away;
    const ImVec2 middle((min.x + max.x) / 2, (min.y + max.y) / 2);
    frame(body, [&](ImGuiIO& io) { io.MousePos = middle; });
    const std::string over = frame(body, [&](ImGuiIO& io) { io.MousePos = middle; });
    // Every row, set or not: 19 labels, the two set values, "None" for the rest.
    for (const char* label : {"Font Face", "Font Size", "Color", "Align", "Bold?", "Italic?", "Underline?",
                              "Left Margin", "Right Margin", "Indent", "Block Indent", "Kerning?", "Leading",
                              "Letter Spacing", "Tab Stops", "Bullet?", "URL", "Target", "Display"})
        EXPECT_TRUE(contains(over, label)) << label << " in " << over;
    EXPECT_TRUE(contains(over, "Serif")) << over;
    EXPECT_TRUE(contains(over, "12")) << over;
    EXPECT_TRUE(contains(over, "None")) << over;
    const std::string left = frame(body, [](ImGuiIO& io) { io.MousePos = ImVec2(700, 700); });
    EXPECT_FALSE(contains(left, "Font Face")) << left;
}

// ---- the Layout section

TEST_F(PanelsTest, TheCharacterTableNumbersAcrossBoxesAndNamesTheFontWithTheGlyph) {
    REQUIRE_MOVIE();
    start(panels_movie());
    in_player([&](UpdateContext& c) {
        auto field = child(c, "field").as<display_object::EditText>();
        ASSERT_TRUE(field);
        const wstr::WString text = field->text();
        const html::LayoutResult& layout = field->layout();
        ASSERT_EQ(layout.lines.size(), 2u);
        // The first line: two text boxes (a format change at 5), numbered 0 to 9 without a repeat.
        const auto first = layout_character_rows(layout.lines[0], text.as_wstr());
        std::vector<size_t> indices;
        std::string chars;
        for (const auto& r : first) {
            indices.push_back(r.index);
            chars += r.character;
            if (r.index >= 10) continue;  // the line's end
            ASSERT_TRUE(r.font) << r.index;
            EXPECT_EQ(font_button_label(*r.font), r.index < 5 ? "DejaVu Sans" : "DejaVu Sans (bold)")
                << r.index;
        }
        EXPECT_GE(layout.lines[0].boxes.size(), 2u);
        EXPECT_EQ(chars.substr(0, 10), "HelloWorld");
        ASSERT_GE(indices.size(), 10u);
        for (size_t i = 0; i < 10; ++i) EXPECT_EQ(indices[i], i);
        EXPECT_EQ(first[0].code, "0x48");
        EXPECT_TRUE(first[5].format->bold.value_or(false));
        EXPECT_FALSE(first[4].format->bold.value_or(false));

        // The second line, in the order of its boxes: "Item", U+E000 that no
        // font has, the two halves of U+1F600, then the bullet box, which
        // the layout puts last, as U+2022 at its position.
        const html::LayoutLine& line = layout.lines[1];
        const auto bullet = std::find_if(line.boxes.begin(), line.boxes.end(), [](const html::LayoutBox& b) {
            return b.content.kind == html::LayoutContent::Kind::Bullet;
        });
        ASSERT_NE(bullet, line.boxes.end());
        const auto second = layout_character_rows(line, text.as_wstr());
        ASSERT_EQ(second.size(), 8u);
        EXPECT_EQ(second[0].index, 11u);
        EXPECT_EQ(second[0].character, "I");
        EXPECT_EQ(second[4].code, "0xe000");
        EXPECT_FALSE(second[4].font);
        EXPECT_EQ(second[5].code, "0xd83d");
        EXPECT_EQ(second[5].character, std::string(1, '\0'));
        EXPECT_EQ(second[6].code, "0xde00");
        EXPECT_EQ(second[6].index, 17u);
        EXPECT_EQ(second[7].code, "0x2022");
        EXPECT_EQ(second[7].character, "\u2022");
        EXPECT_EQ(second[7].index, bullet->content.position);
        ASSERT_TRUE(second[7].font);
        EXPECT_EQ(font_button_label(*second[7].font), "DejaVu Sans");
    });
    // The box grid's font rows and the table as drawn.
    const std::string drawn = frame([&](UpdateContext& c) {
        auto field = child(c, "field").as<display_object::EditText>();
        const wstr::WString text = field->text();
        Messages messages;
        show_edit_text_layout_box(c, messages, field->layout().lines[0].boxes[0], text.as_wstr());
        show_edit_text_layout_characters(c, messages, field->layout().lines[1], text.as_wstr());
    });
    EXPECT_TRUE(contains(drawn, "Main Font")) << drawn;
    EXPECT_TRUE(contains(drawn, "DejaVu Sans")) << drawn;
    for (const char* part : {"Index", "Code", "Char", "Text Format", "0x2022", "0xe000", "(hover)"})
        EXPECT_TRUE(contains(drawn, part)) << part << " in " << drawn;
}

// A click on a font button of the table opens that font's window.
TEST_F(PanelsTest, AFontButtonOfTheLayoutOpensTheFontWindow) {
    REQUIRE_MOVIE();
    start(panels_movie());
    Messages messages;
    in_player([&](UpdateContext& c) {
        auto field = child(c, "field").as<display_object::EditText>();
        const auto rows = layout_character_rows(field->layout().lines[0], field->text().as_wstr());
        ASSERT_FALSE(rows.empty());
        ui_->handle_message(c, Message::open(FontHandle(c.gc(), *rows[0].font)));
    });
    ASSERT_EQ(ui_->fonts().size(), 1u);
    const std::string text = frame();
    EXPECT_TRUE(contains(text, "DejaVu Sans")) << text;
}

// ---- the font window's external renderer

class AtlasRenderer final : public font::FontRenderer, public font::FontRendererDebug {
public:
    explicit AtlasRenderer(std::optional<font::FontAtlas> atlas) : atlas_(std::move(atlas)) {}
    float font_scale() override { return 1.0f; }
    font::FontMetrics font_metrics() override { return {}; }
    bool has_kerning_info() override { return false; }
    std::optional<font::Glyph> render_glyph(char32_t) override { return std::nullopt; }
    int32_t calculate_kerning(char32_t, char32_t) override { return 0; }
    std::string debug_text() override { return "AtlasRenderer 1.0"; }
    std::optional<font::FontAtlas> glyph_atlas() override { return atlas_; }

private:
    std::optional<font::FontAtlas> atlas_;
};

// A click at the centre of the item recorded under `name` in the last frame.
std::function<void(ImGuiIO&)> press_at(const std::vector<gui_widgets::WidgetRecord>& records,
                                       const std::string& name, bool down) {
    ImVec2 at(-1, -1);
    for (const auto& r : records)
        if (r.label == "item:" + name) at = ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
    EXPECT_GE(at.x, 0) << "no " << name << " recorded";
    return [at, down](ImGuiIO& io) {
        io.MousePos = at;
        io.MouseDown[0] = down;
    };
}

TEST_F(PanelsTest, TheRendererRowsAndTheGlyphAtlasPagesWithRefresh) {
    REQUIRE_MOVIE();
    start(panels_movie());
    font::FontAtlas atlas;
    std::vector<uint8_t> white(8 * 6 * 4, 255);
    auto glyph =
        atlas.add(render::Bitmap(8, 6, render::BitmapFormat::Rgba, white), swf::Twips(0), swf::Twips(0));
    ASSERT_TRUE(glyph);
    auto with_atlas = std::make_shared<AtlasRenderer>(atlas);
    auto without_pages = std::make_shared<AtlasRenderer>(font::FontAtlas());
    std::optional<FontHandle> kept[2];
    in_player([&](UpdateContext& c) {
        const auto descriptor =
            font::FontDescriptor::from_parts(wstr::WString::from_utf8("Host"), false, false);
        const font::Font a = font::Font::from_renderer(c.gc(), descriptor, with_atlas);
        const font::Font b = font::Font::from_renderer(c.gc(), descriptor, without_pages);
        EXPECT_EQ(renderer_rows(a).at(0),
                  (std::pair<std::string, std::string>{"Renderer", "AtlasRenderer 1.0"}));
        kept[0].emplace(c.gc(), a);
        kept[1].emplace(c.gc(), b);
    });
    // ImGui's log holds the first window of a frame: one font window at a time.
    const auto show = [&](const FontHandle& font) {
        in_player([&](UpdateContext& c) { ui_->handle_message(c, Message::open(font)); });
        ASSERT_EQ(ui_->fonts().size(), 1u);
        frame();
        const std::string id = window_id("font", font.identity());
        open_section(id, "###glyph_source");
        frame();
        open_section(id, "Glyph Atlas (RGBA)");
    };
    show(*kept[1]);
    const std::string empty = frame();
    EXPECT_TRUE(contains(empty, "AtlasRenderer 1.0")) << empty;
    EXPECT_TRUE(contains(empty, "(no pages allocated yet)")) << empty;
    ui_->fonts_mut().clear();
    show(*kept[0]);
    const std::string closed = frame();
    EXPECT_TRUE(contains(closed, "Atlas: " + pointer_text(&atlas.data()))) << closed;
    EXPECT_TRUE(contains(closed, "Page 0")) << closed;
    EXPECT_FALSE(contains(closed, "(no pages allocated yet)")) << closed;
    EXPECT_TRUE(textures_->names.empty());  // a closed page uploads nothing

    // The page's section: one upload, reused until "Refresh".
    open_section(window_id("font", kept[0]->identity()), "Page 0", 0);
    std::vector<gui_widgets::WidgetRecord> records;
    set_window_recorder(&records);
    const std::string shown = frame();
    ASSERT_EQ(textures_->names.size(), 1u) << shown;
    EXPECT_EQ(textures_->names[0], "font-atlas-RGBA-page-0");
    EXPECT_TRUE(contains(shown, "512x512")) << shown;
    records.clear();
    frame();
    EXPECT_EQ(textures_->names.size(), 1u);
    // "Refresh" drops the page's texture and uploads it again in that frame.
    const auto records_before = records;
    for (bool down : {true, false, false}) {
        records.clear();
        frame(nullptr, press_at(records_before, "Refresh", down));
    }
    set_window_recorder(nullptr);
    EXPECT_EQ(textures_->names.size(), 2u);
    EXPECT_EQ(textures_->live, 1);
}

// ---- the Avm2Button and Stage panels

TEST_F(PanelsTest, AButtonUntickedWhileOverGoesUpAndTheStatesAreListed) {
    REQUIRE_MOVIE();
    start(panels_movie());
    in_player([&](UpdateContext& c) {
        const DisplayObject o = child(c, "button");
        auto button = o.as<display_object::Avm2Button>();
        ASSERT_TRUE(button);
        button->set_state(c, ButtonState::Over);
        set_avm2_button_enabled_from_ui(c, o, false);
        EXPECT_EQ(button->state(), ButtonState::Up);
        EXPECT_FALSE(button->enabled);
        button->set_state(c, ButtonState::Down);
        set_avm2_button_enabled_from_ui(c, o, true);
        EXPECT_EQ(button->state(), ButtonState::Down);  // ticking again changes nothing
        EXPECT_TRUE(button->enabled);
    });
    // ImGui's log holds the first window of a frame: one window at a time.
    open("button", Panel::TypeSpecific);
    const std::string text = frame();
    for (const char* part : {"| Enabled | [x] Enabled |", "| State | { Down } |", "| Use Hand Cursor |",
                             "| Hit Test | [ Graphic", "| Up State | [ Graphic", "| Over State | [ Graphic",
                             "| Down State | [ Graphic"})
        EXPECT_TRUE(contains(text, part)) << part << " in " << text;
    ui_->display_objects_mut().clear();
    // "bare" has only an up state.
    open("bare", Panel::TypeSpecific);
    const std::string bare = frame();
    for (const char* part :
         {"| Hit Test | None |", "| Up State | [ Graphic", "| Over State | None |", "| Down State | None |"})
        EXPECT_TRUE(contains(bare, part)) << part << " in " << bare;
}

// The tab order of the stage: the tab indices 1, 2, 3 first (custom), the
// focused one marked ".*", an object without an index reads "(none)".
TEST_F(PanelsTest, TheStagePanelListsTheTabOrder) {
    REQUIRE_MOVIE();
    start(panels_movie());
    std::vector<std::string> names;
    bool custom = false;
    in_player([&](UpdateContext& c) {
        const FocusTracker::TabOrder order = FocusTracker::tab_order(c);
        custom = order.has_tab_index;
        for (const DisplayObject& o : order.objects) names.push_back(o->name() ? o->name()->to_utf8() : "");
        focus_from_ui(c, child(c, "c"));
    });
    EXPECT_TRUE(custom);
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ((std::vector<std::string>(names.begin(), names.begin() + 3)),
              (std::vector<std::string>{"b", "c", "a"}));
    ui_->queue_message(Message::plain(Message::Kind::OpenStage));
    frame();
    for (auto& [h, w] : ui_->display_objects_mut()) w.open_panel = Panel::TypeSpecific;
    frame();
    open_section(display_object_window(), "Tab Order (custom)");
    const std::string text = frame();
    for (const char* part : {"Tab Order (custom)", "#", "Object", "Actions", "Tab Index", "1.", "2.*", "3.",
                             "Current Focus", "Clear", "Re-focus"})
        EXPECT_TRUE(contains(text, part)) << part << " in " << text;
    EXPECT_EQ(tab_order_position(1, true), "2.*");
}

}  // namespace
}  // namespace vindle::debug_ui
