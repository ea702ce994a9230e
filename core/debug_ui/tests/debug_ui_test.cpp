// The debug UI over a real player: Haxe and ffmpeg movies loaded headless, the
// window manager driven through ImGui frames without a window, re-saved movies
// decoded by python3's own zlib and lzma.
#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/bitmap_data_object.hpp"
#include "core/avm2/object/style_sheet_object.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/backend/navigator.hpp"
#include "core/debug_ui/debug_ui.hpp"
#include "core/debug_ui/names.hpp"
#include "core/debug_ui/tests/test_files.hpp"
#include "core/debug_ui/text_format.hpp"
#include "core/display_object/stage.hpp"
#include "core/library.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::debug_ui {
namespace {

using test_files::read_file;
using test_files::run_command;
using test_files::TempDir;
using test_files::write_file;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// What python3 reads from an SWF file (see swf_tags.py), line by line.
std::map<std::string, std::string> python_view(const fs::path& file) {
    const std::string out = run_command("python3 " + std::string(VINDLE_SOURCE_DIR) +
                                        "/core/debug_ui/tests/swf_tags.py " + file.string() + " 2>&1");
    std::map<std::string, std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        lines[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    if (lines.empty()) lines["error"] = out;
    return lines;
}

// A package class with an interface, slots of several namespaces, a getter
// that counts its calls and an endless one; a root that keeps one, a sparse
// array of the largest length and a byte array.
constexpr const char* HERO_HX = R"(package game.model;
interface INamed { function label():String; }
class Hero implements INamed {
    public var name:String;
    @:protected var secret:Int = 7;
    public var calls:Int = 0;
    @:flash.property public var counter(get, never):Int;
    function get_counter():Int { return ++calls; }
    @:flash.property public var endless(get, never):Int;
    function get_endless():Int { var i = 0; while (i >= 0) { i = (i + 1) % 1000; } return i; }
    public function new(n:String) { name = n; }
    public function label():String { return "hero " + name; }
}
)";
constexpr const char* MAIN_HX = R"(import game.model.Hero;
class Main {
    static var kept:Hero;
    static var sparse:Array<Int>;
    static var bytes:flash.utils.ByteArray;
    static var bitmap:flash.display.BitmapData;
    static var gone:flash.display.BitmapData;
    static var sheet:flash.text.StyleSheet;
    static function main() {
        kept = new Hero("Ann");
        sparse = [1];
        untyped sparse[4294967294] = 7;
        bytes = new flash.utils.ByteArray();
        bytes.writeByte(1); bytes.writeByte(2); bytes.writeByte(3);
        bytes.position = 1;
        bitmap = new flash.display.BitmapData(550, 400, true, 0xFF3366CC);
        bitmap.setPixel32(1, 0, 0x80FF8000);
        bitmap.setPixel32(2, 0, 0x00000000);
        bitmap.setPixel32(3, 0, 0xFF102030);
        gone = new flash.display.BitmapData(3, 2, false, 0xFF00FF00);
        gone.dispose();
        sheet = new flash.text.StyleSheet();
        sheet.parseCSS(".b { color: #ff0000; } .a { font-size: 12; font-weight: bold; } p { }");
        var shape = new flash.display.Sprite();
        shape.graphics.beginFill(0x3366cc);
        shape.graphics.drawRect(20, 60, 200, 120);
        flash.Lib.current.addChild(shape);
        trace(kept.label() + " " + sparse.length + " " + kept.counter);
    }
}
)";

// A folder of the test's own, removed at the end.
// The Haxe movie, compiled once for the whole run (empty when haxe failed).
const Bytes& haxe_movie() {
    static const Bytes bytes = [] {
        TempDir dir;
        fs::create_directories(dir.path / "game" / "model");
        std::ofstream(dir.path / "game" / "model" / "Hero.hx") << HERO_HX;
        std::ofstream(dir.path / "Main.hx") << MAIN_HX;
        const fs::path out = dir.path / "movie.swf";
        run_command("cd " + dir.path.string() + " && haxe -swf " + out.string() +
                    " -swf-version 10 -D native_trace -D dontWaitStage -main Main 2>&1");
        return read_file(out);
    }();
    return bytes;
}

// A player of `movie` (saved as movie.swf in its own folder) with its debug UI,
// and ImGui frames without a window.
class DebugUiPlayer : public ::testing::Test {
protected:
    void start(const Bytes& movie, int frames = 2,
               std::chrono::nanoseconds script_limit = std::chrono::seconds(60)) {
        write_file(dir_.path / "movie.swf", movie);
        FrameHooks hooks = vindle::avm1::frame_hooks_with_avm1();
        vindle::avm2::install(hooks);
        player_ =
            PlayerBuilder()
                .with_navigator(std::make_unique<NullNavigatorBackend>(dir_.path, NullSpawner(executor_)))
                .with_hooks(std::move(hooks))
                .with_autoplay(true)
                .with_max_execution_duration(script_limit)
                .build();
        player_->lock()->set_debug_ui(ui_);
        player_->lock()->fetch_root_movie((dir_.path / "movie.swf").string(), {}, nullptr);
        executor_->run_until_idle();
        for (int i = 0; i < frames; ++i) player_->lock()->run_frame();

        gui_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1024, 768);
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override {
        if (gui_ != nullptr) ImGui::DestroyContext(gui_);
        player_.reset();
    }
    // One GUI frame with the debug windows.
    void frame() {
        ImGui::SetCurrentContext(gui_);
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        player_->lock()->show_debug_ui(gui_, 0.0);
        ImGui::Render();
    }
    template <class F>
    decltype(auto) in_player(F&& f) {
        return player_->lock()->mutate_with_update_context(std::forward<F>(f));
    }
    void full_collection() {
        auto p = player_->lock();
        p->request_full_collection();
        p->collect_garbage();
    }

    TempDir dir_;
    std::shared_ptr<LocalExecutor> executor_ = std::make_shared<LocalExecutor>();
    SharedPlayerRef player_;
    std::shared_ptr<DebugUi> ui_ = std::make_shared<DebugUi>();
    ImGuiContext* gui_ = nullptr;
};

#define REQUIRE_HAXE_MOVIE()                                            \
    do {                                                                \
        if (haxe_movie().empty()) GTEST_FAIL() << "haxe made no movie"; \
    } while (false)

// ---- the movie list

TEST_F(DebugUiPlayer, KnownMoviesListsTheRootMovieAndSavesItAsItsOwnFile) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    ui_->queue_message(Message::plain(Message::Kind::OpenMovieList));
    EXPECT_FALSE(ui_->movie_list());
    frame();  // carried out at the end of the frame
    ASSERT_TRUE(ui_->movie_list());
    frame();
    ASSERT_TRUE(ui_->movie_list());  // still open after being drawn

    in_player([&](UpdateContext& context) {
        const auto rows = movie_rows(context, "");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_TRUE(rows[0].url.ends_with("/movie.swf")) << rows[0].url;
        EXPECT_EQ(rows[0].avm, "AVM2");
        EXPECT_EQ(rows[0].size, std::to_string(rows[0].movie->header().uncompressed_length));
        EXPECT_TRUE(rows[0].has_data);
        // The Save button's action.
        Messages messages;
        movie::save_swf(rows[0].movie, messages);
        movie::save_swf(rows[0].movie, messages);
        ASSERT_EQ(messages.size(), 2u);  // one request per click
        for (Message& m : messages) ui_->handle_message(context, std::move(m));
    });
    auto saves = ui_->take_save_requests();
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].suggested_name, "movie.swf");
    EXPECT_TRUE(ui_->take_save_requests().empty());  // taken once
    write_file(dir_.path / "saved.swf", saves[0].data);
    auto saved = python_view(dir_.path / "saved.swf");
    auto original = python_view(dir_.path / "movie.swf");
    EXPECT_EQ(saved["signature"], original["signature"]);
    EXPECT_EQ(saved["tags"], original["tags"]);
    EXPECT_EQ(saved["length-matches"], "True");
}

TEST_F(DebugUiPlayer, TheMovieListSearchFoldsAsciiCaseOnly) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    struct Case {
        const char* search;
        size_t rows;
    };
    const Case cases[] = {
        {"", 1}, {"SWF", 1}, {"MOVIE.swf", 1}, {"movie.swf ", 0}, {"MOVİE", 0}, {"nothing", 0},
    };
    in_player([&](UpdateContext& context) {
        for (const Case& c : cases) EXPECT_EQ(movie_rows(context, c.search).size(), c.rows) << c.search;
    });
}

TEST_F(DebugUiPlayer, AMovieWithoutDataShowsEmptyAvm1AndSizeZero) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    in_player([&](UpdateContext& context) {
        auto fake =
            common::SwfMovie::make(context.gc(), common::SwfMovieData::fake_with_compressed_len(9, {}, 0));
        context.library->library_for_movie_mut(context.gc(), fake);
        const auto rows = movie_rows(context, "");
        ASSERT_EQ(rows.size(), 2u);
        const MovieRow& row = rows[0].movie == fake ? rows[0] : rows[1];
        EXPECT_FALSE(row.has_data);
        EXPECT_EQ(row.avm, "AVM1");
        EXPECT_EQ(row.size, "0");
    });
}

// ---- re-saving movies

struct SaveCase {
    std::string name;
    std::function<Bytes(const TempDir&)> make;
};

class SaveSwf : public DebugUiPlayer, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveSwf, PythonDecodesTheSameHeaderAndTags) {
    TempDir work;
    const Bytes file = GetParam().make(work);
    ASSERT_GT(file.size(), 8u) << "the tool made no movie";
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    write_file(work.path / "original.swf", file);
    const auto saved = in_player([&](UpdateContext& context) {
        auto data =
            common::SwfMovieData::from_data(file, "file:///x/original.swf", std::nullopt, std::nullopt);
        EXPECT_TRUE(data);
        auto movie = common::SwfMovie::make(context.gc(), std::move(*data));
        return swf_bytes(movie);
    });
    ASSERT_TRUE(saved) << saved.error();
    write_file(work.path / "saved.swf", *saved);
    auto want = python_view(work.path / "original.swf");
    auto got = python_view(work.path / "saved.swf");
    ASSERT_FALSE(want.contains("error")) << want["error"];
    ASSERT_FALSE(got.contains("error")) << got["error"];
    for (const char* key : {"signature", "version", "rect", "rate", "tags"})
        EXPECT_EQ(got[key], want[key]) << key;
    EXPECT_EQ(got["length-matches"], "True");
    if (got["signature"] == "ZWS") {
        // The length at offset 8 is the file's length minus 17; the properties
        // are lc 3, lp 0, pb 2 and an 8 MiB dictionary.
        std::istringstream s(got["zws-length"]);
        std::string a, label, b;
        s >> a >> label >> b;
        EXPECT_EQ(a, b);
        EXPECT_EQ(got["zws-props"], "5d00008000");
    }
    if (got["signature"] == "FWS") {
        EXPECT_EQ(saved->size(), file.size());
    }
}

Bytes ffmpeg_movie(const TempDir& dir) {
    const fs::path out = dir.path / "ffmpeg.swf";
    run_command("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=5 -t 0.6 -c:v flv -f swf " +
                out.string() + " 2>&1");
    return read_file(out);
}

// The Haxe movie relaid by python3 as an LZMA movie.
Bytes lzma_movie(const TempDir& dir) {
    write_file(dir.path / "cws.swf", haxe_movie());
    const fs::path out = dir.path / "zws.swf";
    const std::string script =
        "import lzma,struct,sys,zlib\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "body=zlib.decompress(d[8:])\n"
        "a=lzma.compress(body,format=lzma.FORMAT_ALONE)\n"
        "open(sys.argv[2],'wb').write(b'ZWS'+bytes([13])+d[4:8]+struct.pack('<I',len(a)-13)+a[:5]+a[13:])\n";
    std::ofstream(dir.path / "relay.py") << script;
    run_command("python3 " + (dir.path / "relay.py").string() + " " + (dir.path / "cws.swf").string() + " " +
                out.string() + " 2>&1");
    return read_file(out);
}

INSTANTIATE_TEST_SUITE_P(Movies, SaveSwf,
                         ::testing::Values(SaveCase{"HaxeZlib", [](const TempDir&) { return haxe_movie(); }},
                                           SaveCase{"FfmpegUncompressed", ffmpeg_movie},
                                           SaveCase{"HaxeRelaidAsLzma", lzma_movie}),
                         [](const auto& info) { return info.param.name; });

TEST_F(DebugUiPlayer, SuggestedNamesComeFromTheUrlsLastSegment) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    struct Case {
        const char* url;
        const char* name;  // null: the movie's address and ".swf"
    };
    const Case cases[] = {
        {"http://example.org/dir/game.swf?x=1", "game.swf"},
        {"http://example.org/dir/My%20Game.swf", "My Game.swf"},
        {"http://example.org/a/..%2F..%2Fetc%2Fpasswd", ".._.._etc_passwd"},
        {"http://example.org/a/%2E%2E", nullptr},
        {"http://example.org/dir/", nullptr},
        {"not a url", nullptr},
        {"data:application/x-shockwave-flash,abc", nullptr},
    };
    in_player([&](UpdateContext& context) {
        for (const Case& c : cases) {
            auto data = common::SwfMovieData::from_data(haxe_movie(), c.url, std::nullopt, std::nullopt);
            ASSERT_TRUE(data);
            auto movie = common::SwfMovie::make(context.gc(), std::move(*data));
            const std::string want = c.name ? c.name : pointer_text(movie.repr().get()) + ".swf";
            EXPECT_EQ(suggested_swf_name(movie), want) << c.url;
        }
    });
}

// ---- the movie window's Information panel

TEST_F(DebugUiPlayer, InformationRowsShowTheHeader) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    struct Case {
        uint16_t rate;
        int32_t width, height;
        uint8_t flags;
        const char* frame_rate;
        const char* size;
        std::vector<std::string> flag_lines;
    };
    const Case cases[] = {
        {0x1DF8, 11000, 8000, 0x09, "29.96875", "550 x 400", {"Uses Actionscript 3", "Use Network Sandbox"}},
        {24 << 8, 11010, 8001, 0x00, "24", "550.5 x 400.05", {}},
        {0x0C80,
         20,
         20,
         0x78,
         "12.5",
         "1 x 1",
         {"Uses Actionscript 3", "Has XMP Metadata", "Use Direct Blit", "Use GPU"}},
    };
    in_player([&](UpdateContext& context) {
        for (const Case& c : cases) {
            using namespace vindle::tests;
            Bytes body = swf_body_header(c.width, c.height, c.rate, 3);
            const Bytes tags = concat({file_attributes(c.flags), show_frame(), end_tag()});
            body.insert(body.end(), tags.begin(), tags.end());
            Bytes file{'F', 'W', 'S', 10};
            const uint32_t len = static_cast<uint32_t>(body.size() + 8);
            for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(len >> (8 * i)));
            file.insert(file.end(), body.begin(), body.end());
            auto data = common::SwfMovieData::from_data(file, "file:///m.swf", std::nullopt, std::nullopt);
            ASSERT_TRUE(data);
            auto movie = common::SwfMovie::make(context.gc(), std::move(*data));
            std::map<std::string, std::string> rows;
            for (auto& [k, v] : movie_information(movie)) rows[k] = v;
            EXPECT_EQ(rows["Frame Rate"], c.frame_rate);
            EXPECT_EQ(rows["Size"], c.size);
            EXPECT_EQ(rows["Compression"], "None");
            EXPECT_EQ(rows["Num Frames"], "3");
            EXPECT_EQ(rows["Version"], "10");
            EXPECT_EQ(rows["Length"],
                      std::to_string(len) + " bytes (" + std::to_string(len) + " compressed)");
            EXPECT_EQ(flag_lines(c.flags), c.flag_lines);
        }
    });
}

// ---- the window manager and handles

TEST_F(DebugUiPlayer, HandlesAreEqualByIdentityAcrossFrames) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    auto first =
        in_player([&](UpdateContext& c) { return DisplayObjectHandle(c.gc(), DisplayObject(c.stage)); });
    auto second =
        in_player([&](UpdateContext& c) { return DisplayObjectHandle(c.gc(), DisplayObject(c.stage)); });
    auto root =
        in_player([&](UpdateContext& c) { return DisplayObjectHandle(c.gc(), c.stage->root_clip()); });
    EXPECT_EQ(first, second);
    EXPECT_EQ(HandleHash()(first), HandleHash()(second));
    EXPECT_FALSE(first == root);

    // Two requests for one object in one frame leave one window in its default state.
    in_player([&](UpdateContext& c) {
        ui_->handle_message(c, Message::open(first));
        ui_->display_objects_mut().begin()->second.debug_rect_visible = true;
        ui_->handle_message(c, Message::open(second));
    });
    ASSERT_EQ(ui_->display_objects().size(), 1u);
    EXPECT_FALSE(ui_->display_objects().begin()->second.debug_rect_visible);
    EXPECT_EQ(ui_->display_objects().begin()->first.identity(), first.identity());
}

TEST_F(DebugUiPlayer, EveryMenuRequestOpensItsWindow) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    using K = Message::Kind;
    for (K k : {K::OpenStage, K::OpenRootMovie, K::OpenMovieList, K::OpenDomainList, K::SearchDisplayObjects,
                K::OpenRootMovieClip})
        ui_->queue_message(Message::plain(k));
    frame();
    const bool root_is_clip = in_player(
        [&](UpdateContext& c) { return c.stage->root_clip().kind() == DisplayObjectKind::MovieClip; });
    EXPECT_EQ(ui_->display_objects().size(), root_is_clip ? 2u : 1u);  // the stage, the root clip
    EXPECT_EQ(ui_->movies().size(), 1u);
    EXPECT_TRUE(ui_->movie_list());
    EXPECT_TRUE(ui_->domain_list());
    EXPECT_TRUE(ui_->display_object_search_open());
    if (root_is_clip) {
        size_t kind_panels = 0;
        for (const auto& [h, w] : ui_->display_objects())
            kind_panels += w.open_panel == DisplayObjectWindow::Panel::Kind ? 1 : 0;
        EXPECT_EQ(kind_panels, 1u);
    }
    for (int i = 0; i < 3; ++i) frame();  // every window draws without trouble
    // Each window records its rectangle under its title while a recorder is set.
    std::vector<gui_widgets::WidgetRecord> records;
    set_window_recorder(&records);
    frame();
    set_window_recorder(nullptr);
    std::map<std::string, gui_widgets::WidgetRecord> windows;
    for (const auto& r : records) windows[r.label] = r;
    for (const char* title : {"window:Known Movie List", "window:Domain List"}) {
        ASSERT_TRUE(windows.count(title)) << title;
        EXPECT_GT(windows[title].max.x, windows[title].min.x);
        EXPECT_GT(windows[title].max.y, windows[title].min.y);
    }
    size_t recorded = 0;
    for (const auto& r : records) recorded += r.label.starts_with("window:") ? 1 : 0;
    // The stage, the root clip, the movie, the two lists; the picker records nothing.
    EXPECT_EQ(recorded, (root_is_clip ? 2u : 1u) + 3u);
    frame();
    // Asking again for the movie list while it is open empties its search.
    ui_->movie_list_mut()->search = "abc";
    ui_->queue_message(Message::plain(K::OpenMovieList));
    frame();
    EXPECT_EQ(ui_->movie_list()->search, "");
}

TEST_F(DebugUiPlayer, AClosedDomainWindowLetsTheDomainBeCollected) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    auto count_children = [&] {
        return in_player([&](UpdateContext& c) {
            return live_child_domains(c.gc(), c.avm2->playerglobals_domain).size();
        });
    };
    const size_t before = count_children();
    in_player([&](UpdateContext& c) {
        auto child = vindle::avm2::Domain::movie_domain(c.gc(), c.avm2->playerglobals_domain);
        ui_->handle_message(c, Message::open(DomainHandle(c.gc(), child)));
    });
    ASSERT_EQ(count_children(), before + 1);
    frame();
    full_collection();
    EXPECT_EQ(count_children(), before + 1);  // held by its window
    ui_->domains_mut().clear();               // the user closed the window
    full_collection();
    EXPECT_EQ(count_children(), before);
}

TEST_F(DebugUiPlayer, HighlightedObjectsAreOutlinedInTheirColourAndHoveredOnesInRed) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    ui_->queue_message(Message::plain(Message::Kind::OpenRootMovieClip));
    frame();
    ASSERT_EQ(ui_->display_objects().size(), 1u);
    auto& window = ui_->display_objects_mut().begin()->second;
    window.debug_rect_color = {0.0f, 0.39f, 0.0f};
    auto rects = [&] {
        std::vector<render::DrawRect> out;
        in_player([&](UpdateContext& c) {
            RenderContext rc;
            rc.gc_context = &c.gc();
            ui_->draw_debug_rects(rc, render::Matrix::identity());
            for (const render::Command& cmd : rc.commands.commands)
                if (const auto* r = std::get_if<render::DrawRect>(&cmd.value)) out.push_back(*r);
        });
        return out;
    };
    EXPECT_TRUE(rects().empty());  // nothing highlighted yet
    window.debug_rect_visible = true;
    auto shown = rects();
    ASSERT_EQ(shown.size(), 4u);  // four bars
    for (const auto& r : shown) EXPECT_EQ(r.color, (render::Color{0, 99, 0, 255}));
    window.debug_rect_visible = false;
    in_player([&](UpdateContext& c) { window.hovered_debug_rect.emplace(c.gc(), c.stage->root_clip()); });
    shown = rects();
    ASSERT_EQ(shown.size(), 4u);
    for (const auto& r : shown) EXPECT_EQ(r.color, (render::Color{255, 0, 0, 255}));
    // Drawing the window again clears the hover: the pointer is over none of its buttons.
    frame();
    EXPECT_TRUE(rects().empty());
}

// ---- the domain tree

TEST_F(DebugUiPlayer, DomainTreeFindsPackageClassesAndSortsByCodeUnit) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    in_player([&](UpdateContext& c) {
        const auto top = c.avm2->playerglobals_domain;
        // The whole list is sorted by local name, capitals first.
        const auto all = class_entries(top, "");
        ASSERT_FALSE(all.empty());
        for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].position, i);
        for (size_t i = 1; i < all.size(); ++i) {
            // UTF-8 byte order is code-unit order for these ASCII names.
            EXPECT_LE(all[i - 1].local_name, all[i].local_name);
        }
        // The search keeps the positions of the full list.
        const auto sprites = class_entries(top, "sprite");
        bool found = false;
        for (const ClassEntry& e : sprites) {
            EXPECT_NE(ascii_lower(e.text).find("sprite"), std::string::npos) << e.text;
            EXPECT_EQ(all[e.position].text, e.text);
            found |= e.text == "flash.display.Sprite";
        }
        EXPECT_TRUE(found);
        EXPECT_TRUE(class_entries(top, "no class has this name").empty());

        // The movie's classes sit in a domain below; "HERO" finds game.model.Hero.
        std::vector<std::string> heroes;
        std::function<void(gc::Gc<vindle::avm2::DomainData>)> walk = [&](gc::Gc<vindle::avm2::DomainData> d) {
            for (const ClassEntry& e : class_entries(d, ascii_lower("HERO"))) heroes.push_back(e.text);
            for (auto child : live_child_domains(c.gc(), d)) walk(child);
        };
        walk(top);
        EXPECT_EQ(heroes, std::vector<std::string>{"game.model.Hero"});
    });
}

// ---- the AS3 object window

// The statics of the root class Main, read through its class object's slots.
vindle::avm2::Value main_static(UpdateContext& c, std::string_view name) {
    std::function<gc::Gc<vindle::avm2::ClassData>(gc::Gc<vindle::avm2::DomainData>)> find =
        [&](gc::Gc<vindle::avm2::DomainData> d) -> gc::Gc<vindle::avm2::ClassData> {
        for (const ClassEntry& e : class_entries(d, "main"))
            if (e.text == "Main") return e.cls;
        for (auto child : live_child_domains(c.gc(), d))
            if (auto found = find(child)) return found;
        return nullptr;
    };
    auto main = find(c.avm2->playerglobals_domain);
    if (!main || main->class_objects.empty()) return vindle::avm2::Value::undefined();
    const vindle::avm2::Object cls = main->class_objects[0];
    for (const PropertyRow& row : property_rows(c.gc(), cls, true, name))
        if (row.name == name && row.kind == PropertyRow::Kind::Slot) return cls.get_slot(row.id);
    return vindle::avm2::Value::undefined();
}

TEST(ValueTexts, NumbersShowAsTheirShortestPlainDecimal) {
    using V = vindle::avm2::Value;
    struct Case {
        V value;
        const char* text;
    };
    const Case cases[] = {
        {V::integer(5), "5"},
        {V::number(5.0), "5"},
        {V::number(0.1), "0.1"},
        {V::number(2147483648.0), "2147483648"},
        {V::integer(268435456), "268435456"},
        {V::integer(-268435456), "-268435456"},
        {V::number(-0.0), "-0"},
        {V::number(std::nan("")), "NaN"},
        {V::number(INFINITY), "inf"},
        {V::number(-INFINITY), "-inf"},
        {V::number(1e21), "1000000000000000000000"},
        {V::number(1e-7), "0.0000001"},
        {V::number(-2.5), "-2.5"},
        {V::number(123456789012.0), "123456789012"},
    };
    for (const Case& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.text;
}

TEST_F(DebugUiPlayer, PropertyRowsListSlotsAndGettersOfTheClassLayout) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    in_player([&](UpdateContext& c) {
        const auto hero = main_static(c, "kept");
        ASSERT_TRUE(hero.is_object());
        EXPECT_EQ(avm2::object_name(hero.as_object()).rfind("Hero 0x", 0), 0u);
        auto names = [&](bool show_private, std::string_view search) {
            std::vector<std::string> out;
            for (const PropertyRow& r : property_rows(c.gc(), hero.as_object(), show_private, search))
                out.push_back(r.name + (r.kind == PropertyRow::Kind::Getter ? "()" : ""));
            return out;
        };
        // Methods are never listed; the private slot only with private items.
        using L = std::vector<std::string>;
        EXPECT_EQ(names(false, ""), (L{"calls", "counter()", "endless()", "name"}));
        const L all = names(true, "");
        EXPECT_NE(std::find(all.begin(), all.end(), "secret"), all.end());
        EXPECT_EQ(std::find(all.begin(), all.end(), "label"), all.end());
        EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
        EXPECT_EQ(names(false, "NAME"), (L{"name"}));
        EXPECT_EQ(names(false, "C"), (L{"calls", "counter()"}));
        // A kept order is reused only while it still sorts the rows: one from
        // another filter, a reversed one, one with a repeated index or one out
        // of range are all sorted afresh.
        auto with_hint = [&](std::vector<uint32_t> hint, std::string_view search) {
            std::vector<std::string> out;
            for (const PropertyRow& r : property_rows(c.gc(), hero.as_object(), false, search, &hint))
                out.push_back(r.name);
            return out;
        };
        const L sorted{"calls", "counter", "endless", "name"};
        for (const std::vector<uint32_t>& hint :
             {std::vector<uint32_t>{}, std::vector<uint32_t>{3, 2, 1, 0}, std::vector<uint32_t>{0, 0, 1, 2},
              std::vector<uint32_t>{0, 1, 2, 9}, std::vector<uint32_t>{1, 0}})
            EXPECT_EQ(with_hint(hint, ""), sorted);
        std::vector<uint32_t> kept;
        property_rows(c.gc(), hero.as_object(), false, "", &kept);
        EXPECT_EQ(with_hint(kept, "C"), (L{"calls", "counter"}));
    });
}

TEST_F(DebugUiPlayer, GettersRunWithSideEffectsAndAnEndlessOneEndsAsAnError) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    in_player([&](UpdateContext& c) {
        const auto hero = main_static(c, "kept").as_object();
        ASSERT_TRUE(hero);
        std::map<std::string, PropertyRow> rows;
        for (const PropertyRow& r : property_rows(c.gc(), hero, false, "")) rows.emplace(r.name, r);
        auto activation = vindle::avm2::Activation::from_nothing(*c.avm2, c.gc());
        auto text = [&](const PropertyRow& r) {
            auto w = r.kind == PropertyRow::Kind::Slot
                         ? ValueResultWidget::make(c, hero.get_slot(r.id))
                         : ValueResultWidget::make(c, call_getter(activation, hero, r.id));
            return w.value ? w.value->text : "error: " + w.error;
        };
        // The root's trace already called the counter once.
        EXPECT_EQ(text(rows.at("calls")), "1");
        EXPECT_EQ(text(rows.at("counter")), "2");
        EXPECT_EQ(text(rows.at("counter")), "3");
        EXPECT_EQ(text(rows.at("calls")), "3");
        EXPECT_EQ(text(rows.at("name")), "Ann");
        c.avm2->max_execution_duration = std::chrono::milliseconds(200);
        const std::string endless = text(rows.at("endless"));
        EXPECT_EQ(endless.rfind("error: AvmError", 0), 0u) << endless;
        // The window goes on: the next getter runs as before.
        EXPECT_EQ(text(rows.at("counter")), "4");
    });
}

TEST_F(DebugUiPlayer, ObjectWindowsOfferTheirKindsTabsAndDrawHeadless) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    using P = Avm2ObjectWindow::Panel;
    in_player([&](UpdateContext& c) {
        const auto hero = main_static(c, "kept").as_object();
        const auto sparse = main_static(c, "sparse").as_object();
        const auto bytes = main_static(c, "bytes").as_object();
        ASSERT_TRUE(hero && sparse && bytes);
        ASSERT_EQ(sparse.as<vindle::avm2::ArrayObjectData>()->storage()->length(), 4294967295u);
        EXPECT_EQ(avm2_tabs(hero), (std::vector<P>{P::Information, P::Properties}));
        EXPECT_EQ(avm2_tabs(sparse), (std::vector<P>{P::Information, P::Properties, P::Elements}));
        EXPECT_EQ(avm2_tabs(hero->instance_class()->class_objects[0]),
                  (std::vector<P>{P::Information, P::Properties, P::ClassInfo}));
        EXPECT_EQ(avm2::object_name(hero->instance_class()->class_objects[0]), "game.model.Hero");
        EXPECT_EQ(information_labels(bytes), (std::vector<std::string>{"Instance Of", "Byte Array"}));
        // All the bytes, whatever the position, named by the object's address.
        auto save = byte_array_save(bytes);
        ASSERT_TRUE(save);
        EXPECT_EQ(save->data, (Bytes{1, 2, 3}));
        EXPECT_EQ(save->suggested_name, pointer_text(bytes.ptr().get()) + ".bin");
        // A window of each, drawn below.
        ui_->handle_message(c, Message::open(AVM2ObjectHandle(c.gc(), hero)));
        ui_->handle_message(c, Message::open(AVM2ObjectHandle(c.gc(), sparse)));
        ui_->handle_message(c, Message::open(AVM2ObjectHandle(c.gc(), bytes)));
    });
    for (auto& [h, w] : ui_->avm2_objects_mut()) {
        w.call_getters = false;
        w.open_panel = P::Elements;  // the sparse array's rows: only those in view are laid out
    }
    frame();
    frame();
    for (auto& [h, w] : ui_->avm2_objects_mut()) w.open_panel = P::Information;
    frame();
    EXPECT_EQ(ui_->avm2_objects().size(), 3u);
}

// Pixels of a PNG as python3-pil reads them: "x,y r g b a" per asked pixel.
std::string pil_pixels(const fs::path& png, const std::string& points) {
    return run_command(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "print(im.mode, *im.size); "
        "[print(p, *im.getpixel(tuple(map(int, p.split(','))))) for p in sys.argv[2:]]\" " +
        png.string() + " " + points + " 2>&1");
}

TEST_F(DebugUiPlayer, BitmapRowsSaveTheStraightAlphaPixelsAsPng) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    std::optional<SaveRequest> saved;
    in_player([&](UpdateContext& c) {
        const auto bitmap = main_static(c, "bitmap").as_object();
        const auto gone = main_static(c, "gone").as_object();
        ASSERT_TRUE(bitmap && gone);
        const std::vector<std::string> rows{"Instance Of", "Bitmap Data Size", "Bitmap Data Status",
                                            "Bitmap Data Transparency", "Bitmap Data Sync"};
        EXPECT_EQ(information_labels(bitmap), rows);
        EXPECT_EQ(information_labels(gone), rows);  // a disposed bitmap keeps its rows
        EXPECT_TRUE(gone.as<vindle::avm2::BitmapDataObjectData>()->bitmap_data().disposed());
        auto r = bitmap_png_save(c, bitmap);
        ASSERT_TRUE(r) << r.error();
        ASSERT_TRUE(*r);
        saved = std::move(**r);
        EXPECT_EQ(saved->suggested_name, pointer_text(bitmap.ptr().get()) + ".png");
        ui_->handle_message(c, Message::open(AVM2ObjectHandle(c.gc(), bitmap)));
        ui_->handle_message(c, Message::open(AVM2ObjectHandle(c.gc(), gone)));
    });
    ASSERT_TRUE(saved);
    write_file(dir_.path / "saved.png", saved->data);
    // Opaque pixels exactly; the half-transparent one in its straight colour
    // (not the stored 128, 64, 0), the cleared one as transparent black.
    std::istringstream pil(pil_pixels(dir_.path / "saved.png", "0,0 1,0 2,0 3,0 549,399"));
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(pil, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u) << pil.str();
    EXPECT_EQ(lines[0], "RGBA 550 400");
    EXPECT_EQ(lines[1], "0,0 51 102 204 255");
    EXPECT_EQ(lines[3], "2,0 0 0 0 0");
    EXPECT_EQ(lines[4], "3,0 16 32 48 255");
    EXPECT_EQ(lines[5], "549,399 51 102 204 255");
    int x = 0, red = 0, green = 0, blue = 0, alpha = 0;
    ASSERT_EQ(std::sscanf(lines[2].c_str(), "%d,0 %d %d %d %d", &x, &red, &green, &blue, &alpha), 5);
    EXPECT_GE(red, 254);
    EXPECT_NEAR(green, 128, 1);
    EXPECT_EQ(blue, 0);
    EXPECT_EQ(alpha, 128);
    // ImageMagick finds exactly the three set pixels apart from a plain fill.
    run_command("convert -size 550x400 xc:'#3366CCFF' " + (dir_.path / "fill.png").string());
    EXPECT_EQ(run_command("compare -metric AE " + (dir_.path / "saved.png").string() + " " +
                          (dir_.path / "fill.png").string() + " null: 2>&1"),
              "3");
    // Both windows draw their Information rows (the disposed one offers no button).
    for (auto& [h, w] : ui_->avm2_objects_mut()) w.open_panel = Avm2ObjectWindow::Panel::Information;
    frame();
    frame();
    EXPECT_EQ(ui_->avm2_objects().size(), 2u);
}

TEST(BitmapSyncText, SaysWhichCopyIsNewerAndWhere) {
    bitmap::BitmapRawData data;
    EXPECT_EQ(bitmap_sync_text(data), "Clean");
    data.dirty_state.kind = bitmap::DirtyState::Kind::CpuModified;
    data.dirty_state.region = render::PixelRegion{0, 0, 10, 20};
    EXPECT_EQ(bitmap_sync_text(data), "CPU modified from 0, 0 to 10, 20");
    data.dirty_state.kind = bitmap::DirtyState::Kind::GpuModified;
    data.dirty_state.region = render::PixelRegion{3, 4, 550, 400};
    EXPECT_EQ(bitmap_sync_text(data), "GPU modified from 3, 4 to 550, 400");
}

TEST_F(DebugUiPlayer, AStyleSheetOffersItsTabWithTheSelectorsSorted) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    using P = Avm2ObjectWindow::Panel;
    in_player([&](UpdateContext& c) {
        const auto sheet = main_static(c, "sheet").as_object();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(avm2_tabs(sheet), (std::vector<P>{P::Information, P::Properties, P::StyleSheetView}));
        const auto& styles = *sheet.as<vindle::avm2::StyleSheetObjectData>()->sheet();
        std::vector<std::string> names;
        for (const auto& n : sorted_selectors(styles)) names.push_back(n.to_utf8());
        EXPECT_EQ(names, (std::vector<std::string>{".a", ".b", "p"}));
        const auto a = styles.get_style(wstr::WString::from_utf8(".a").as_wstr());
        ASSERT_TRUE(a);
        std::map<std::string, std::string> shown;
        for (const auto& row : text_format_rows(*a, true)) shown[std::string(row.label)] = row.value;
        EXPECT_EQ(shown["Font Size"], "12");
        EXPECT_EQ(shown["Bold?"], "true");
        ui_->handle_message(c, Message::open(AVM2ObjectHandle(c.gc(), sheet)));
    });
    for (auto& [h, w] : ui_->avm2_objects_mut()) w.open_panel = P::StyleSheetView;
    frame();
    frame();
    EXPECT_EQ(ui_->avm2_objects().size(), 1u);
}

TEST_F(DebugUiPlayer, ClassWindowsShowNameFlagsMovieChainAndInterfaces) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    in_player([&](UpdateContext& c) {
        const auto hero = main_static(c, "kept").as_object()->instance_class();
        std::map<std::string, std::string> info;
        for (auto& [k, v] : class_information(hero)) info[k] = v;
        EXPECT_EQ(info["Namespace"], "game.model");
        EXPECT_EQ(info["Name"], "Hero");
        EXPECT_EQ(info["Interface?"], "false");
        EXPECT_TRUE(class_movie(hero) == c.root_movie());
        const auto chain = super_chain(hero);
        ASSERT_EQ(chain.size(), 2u);
        EXPECT_EQ(chain[0], hero);
        EXPECT_EQ(chain[1]->name.err_message_utf8(), "Object");
        EXPECT_EQ(super_chain(chain[1]).size(), 1u);  // the root class alone
        const auto interfaces = gathered_interfaces(hero);
        ASSERT_TRUE(interfaces);
        ASSERT_EQ(interfaces->size(), 1u);
        EXPECT_EQ((*interfaces)[0]->name.err_message_utf8(), "game.model.INamed");
        std::map<std::string, std::string> named;
        for (auto& [k, v] : class_information((*interfaces)[0])) named[k] = v;
        EXPECT_EQ(named["Interface?"], "true");
        ui_->handle_message(c, Message::open(ClassHandle(c.gc(), hero)));
    });
    // Both panels draw.
    frame();
    for (auto& [h, w] : ui_->classes_mut()) w.open_panel = Avm2ClassWindow::Panel::Hierarchy;
    frame();
    EXPECT_EQ(ui_->classes().size(), 1u);
}

// ---- the AVM1 object window

constexpr const char* AVM1_JS = R"(var o = {};
o.zeta = 1.5;
o.alpha = "a";
o.Beta = true;
o.child = [1, 2];
o.xABy = 2;
o._ab = 3;
o.f = function () { return 1; };
var ss = new TextField.StyleSheet();
ss.parseCSS(".b { color: #ff0000; } .a { font-size: 12px; }");
_root.ss = ss;
var count = 0;
o.addProperty("counter", function () { count = count + 1; return count; }, null);
o.addProperty("endless", function () { while (true) {} return 0; }, null);
ASSetPropFlags(o, "zeta", 1);
_root.o = o;
)";

Bytes avm1_movie() {
    TempDir dir;
    std::ofstream(dir.path / "o.js") << AVM1_JS;
    run_command("python3 " + std::string(VINDLE_SOURCE_DIR) + "/tests/tools/js2avm1 " +
                (dir.path / "o.js").string() + " --swf 8 -o " + (dir.path / "o.swf").string() + " 2>&1");
    return read_file(dir.path / "o.swf");
}

TEST_F(DebugUiPlayer, Avm1RowsListHiddenNamesSortedAndReadThroughGetters) {
    const Bytes movie = avm1_movie();
    ASSERT_FALSE(movie.empty()) << "js2avm1 made no movie";
    start(movie, 2, std::chrono::milliseconds(200));
    in_player([&](UpdateContext& c) {
        vindle::avm1::Activation a = debug_activation(c);
        use_stage_as_base_clip(c, a);
        auto found = a.get_variable(common::AvmString::new_utf8(c.gc(), "_level0.o"));
        ASSERT_TRUE(found);
        const vindle::avm1::Object o = found->value.object_or_null();
        ASSERT_TRUE(o);
        std::map<std::string, std::string> shown;
        std::vector<std::string> order;
        for (const Avm1Row& r : avm1_rows(a, o, "")) {
            order.push_back(r.name);
            shown[r.name] = r.value ? avm1_value_text(a, *r.value) : "error: " + r.error;
        }
        // Capitals before small letters, "_" between them; the hidden name is listed.
        const std::vector<std::string> mine{"Beta",    "_ab", "alpha", "child", "counter",
                                            "endless", "f",   "xABy",  "zeta"};
        std::vector<std::string> seen;
        for (const std::string& n : order)
            if (std::find(mine.begin(), mine.end(), n) != mine.end()) seen.push_back(n);
        EXPECT_EQ(seen, mine);
        EXPECT_EQ(shown["zeta"], "1.5");
        EXPECT_EQ(shown["alpha"], "a");
        EXPECT_EQ(shown["Beta"], "true");
        EXPECT_EQ(shown["f"], "Function");
        EXPECT_EQ(shown["child"].rfind("Array 0x", 0), 0u) << shown["child"];
        EXPECT_EQ(shown["counter"], "1");
        EXPECT_EQ(shown["endless"],
                  "error: A script in this movie has taken too long to execute and has been terminated.");
        // The window reads anew: the getter runs again, after the endless one ended.
        std::vector<std::string> filtered;
        for (const Avm1Row& r : avm1_rows(a, o, "counter")) filtered.push_back(avm1_value_text(a, *r.value));
        EXPECT_EQ(filtered, std::vector<std::string>{"2"});
        filtered.clear();
        for (const Avm1Row& r : avm1_rows(a, o, "ab")) filtered.push_back(r.name);
        for (const char* kept : {"_ab", "xABy"})
            EXPECT_NE(std::find(filtered.begin(), filtered.end(), kept), filtered.end()) << kept;
        for (const char* dropped : {"Beta", "alpha", "zeta"})
            EXPECT_EQ(std::find(filtered.begin(), filtered.end(), dropped), filtered.end()) << dropped;
        ui_->handle_message(c, Message::open(AVM1ObjectHandle(c.gc(), o)));
    });
    frame();  // the window draws (the endless getter ends under the limit again)
    EXPECT_EQ(ui_->avm1_objects().size(), 1u);
}

vindle::avm1::Object avm1_root_value(UpdateContext& c, const char* path) {
    vindle::avm1::Activation a = debug_activation(c);
    use_stage_as_base_clip(c, a);
    auto found = a.get_variable(common::AvmString::new_utf8(c.gc(), path));
    return found ? found->value.object_or_null() : vindle::avm1::Object();
}

TEST_F(DebugUiPlayer, Avm1StyleSheetTabAndANumberCommittedWithEnter) {
    const Bytes movie = avm1_movie();
    ASSERT_FALSE(movie.empty()) << "js2avm1 made no movie";
    start(movie, 2, std::chrono::milliseconds(200));
    using P = Avm1ObjectWindow::Panel;
    in_player([&](UpdateContext& c) {
        const auto o = avm1_root_value(c, "_level0.o");
        const auto ss = avm1_root_value(c, "_level0.ss");
        ASSERT_TRUE(o && ss);
        EXPECT_EQ(avm1_tabs(o), std::vector<P>{P::ObjectView});
        EXPECT_EQ(avm1_tabs(ss), (std::vector<P>{P::ObjectView, P::StyleSheetView}));
        ui_->handle_message(c, Message::open(AVM1ObjectHandle(c.gc(), o)));
        ui_->handle_message(c, Message::open(AVM1ObjectHandle(c.gc(), ss)));
    });
    ASSERT_EQ(ui_->avm1_objects().size(), 2u);
    in_player([&](UpdateContext& c) {
        for (auto& [h, w] : ui_->avm1_objects_mut()) {
            if (avm1_tabs(h.fetch(c.gc())).size() == 2) {
                w.open_panel = P::StyleSheetView;
                continue;
            }
            // "✏" on the hidden number, its field then holding 1e3.
            w.start_edit(common::AvmString::new_utf8(c.gc(), "zeta"), "1e3");
        }
    });
    frame();
    frame();  // the field has the keyboard focus
    ImGui::SetCurrentContext(gui_);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = 13;
    io.KeysDown[13] = true;
    frame();
    io.KeysDown[13] = false;
    frame();
    in_player([&](UpdateContext& c) {
        vindle::avm1::Activation a = debug_activation(c);
        use_stage_as_base_clip(c, a);
        const auto rows = avm1_rows(a, avm1_root_value(c, "_level0.o"), "zeta");
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_TRUE(rows[0].value);
        EXPECT_EQ(avm1_value_text(a, *rows[0].value), "1000");
    });
    for (auto& [h, w] : ui_->avm1_objects_mut()) EXPECT_FALSE(w.edited_key);
    // Enter does not commit a string: the edit stays open and the value as it was.
    in_player([&](UpdateContext& c) {
        for (auto& [h, w] : ui_->avm1_objects_mut())
            if (w.open_panel == P::ObjectView)
                w.start_edit(common::AvmString::new_utf8(c.gc(), "alpha"), "changed");
    });
    frame();
    frame();
    io.KeysDown[13] = true;
    frame();
    io.KeysDown[13] = false;
    frame();
    in_player([&](UpdateContext& c) {
        vindle::avm1::Activation a = debug_activation(c);
        use_stage_as_base_clip(c, a);
        const auto rows = avm1_rows(a, avm1_root_value(c, "_level0.o"), "alpha");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(avm1_value_text(a, *rows[0].value), "a");
    });
    size_t editing = 0;
    for (auto& [h, w] : ui_->avm1_objects_mut()) editing += w.edited_key ? 1 : 0;
    EXPECT_EQ(editing, 1u);
}

// ---- object names

TEST_F(DebugUiPlayer, Avm1ObjectNamesSayWhatTheObjectIs) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    in_player([&](UpdateContext& c) {
        using vindle::avm1::NativeKind;
        auto with = [&](vindle::avm1::NativeObject native) {
            return vindle::avm1::obj::new_impl(c.strings, std::nullopt, native);
        };
        const vindle::avm1::Object plain = with(vindle::avm1::NativeObject::none());
        const vindle::avm1::Object array = with(vindle::avm1::NativeObject::of(NativeKind::Array));
        vindle::avm1::NativeObject no_code = vindle::avm1::NativeObject::of(NativeKind::Function);
        no_code.state = c.gc().alloc<vindle::avm1::FunctionObject>(std::nullopt, nullptr);
        const vindle::avm1::Object constructor_only = with(no_code);
        EXPECT_EQ(avm1::object_name(plain), "Object " + pointer_text(plain.get()));
        EXPECT_EQ(avm1::object_name(array), "Array " + pointer_text(array.get()));
        EXPECT_EQ(avm1::object_name(constructor_only), "Object " + pointer_text(constructor_only.get()));
    });
}

TEST(DebugUiTexts, PointersAndDecimals) {
    EXPECT_EQ(pointer_text(uintptr_t{0x7f00ab}), "0x7f00ab");
    EXPECT_EQ(pointer_text(uintptr_t{0}), "0x0");
    struct Case {
        double v;
        const char* text;
    };
    for (const Case& c : {Case{24, "24"}, Case{12.5, "12.5"}, Case{29.96875, "29.96875"},
                          Case{550.05, "550.05"}, Case{0.1, "0.1"}, Case{-3.25, "-3.25"}})
        EXPECT_EQ(shortest_decimal(c.v), c.text) << c.v;
    EXPECT_EQ(ascii_lower("ÀBC.Swf"), "Àbc.swf");
    EXPECT_TRUE(matches_search("Flash.Display.SPRITE", "sprite"));
    EXPECT_FALSE(matches_search("Émile", "émile"));
}

}  // namespace
}  // namespace vindle::debug_ui
