#pragma once
// The debug UI's player tests' fixture: a Haxe movie compiled once per test
// process, a player that loads it headless, ImGui frames without a window, and
// what python3 reads from a saved SWF.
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
#include "core/debug_ui/tests/headless_gui.hpp"
#include "core/debug_ui/tests/test_files.hpp"
#include "core/debug_ui/text_format.hpp"
#include "core/display_object/stage.hpp"
#include "core/library.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::debug_ui::fixture {

using test_files::read_file;
using test_files::run_command;
using test_files::TempDir;
using test_files::write_file;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// What python3 reads from an SWF file (see swf_tags.py), line by line.
inline std::map<std::string, std::string> python_view(const fs::path& file) {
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
inline const Bytes& haxe_movie() {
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

        gui_ = make_headless_gui();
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

}  // namespace vindle::debug_ui::fixture
