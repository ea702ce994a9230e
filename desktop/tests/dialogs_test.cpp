// The menu bar and the dialogs in headless GUI frames: an ImGui context of its
// own, input through its IO, and the widget layer recording each frame.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui/imgui.h>

#include "desktop/backends/path_allow_list.hpp"
#include "desktop/gui/dialogs/dialogs.hpp"
#include "desktop/gui/menu_bar.hpp"
#include "desktop/gui/vindle_gui.hpp"
#include "desktop/settings/cli.hpp"
#include "desktop/settings/global_preferences.hpp"
#include "frontend-utils/bundle/bundle.hpp"

namespace vindle::desktop::gui {
namespace {

namespace fs = std::filesystem;

// Owns one ImGui context and drives it without a window or a renderer. Several instances can be
// alive at once, so the methods that depend on the context first make their own current, except
// press(), which acts on whichever context is current.
class DialogsHeadlessGui {
public:
    DialogsHeadlessGui(float w = 1280, float h = 800) {
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither reads nor writes its layout file, so window positions
        // do not carry over from one run to the next.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int pw = 0, ph = 0;
        // NewFrame needs a built font atlas, and asking for the pixels builds it, adding the
        // default font when none was set. The pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &pw, &ph);
        // Has to follow the atlas request above: until then the font list is empty and Fonts[0]
        // does not exist.
        gui_widgets::add_bidi_control_glyphs(io.Fonts->Fonts[0]);
    }
    ~DialogsHeadlessGui() { ImGui::DestroyContext(context_); }
    // Runs `body` between NewFrame and Render and returns what it recorded. The mouse buttons are
    // let go after Render, so a press() is seen as held by exactly one frame and as released by
    // the next.
    template <class F>
    std::vector<gui_widgets::WidgetRecord> frame(F&& body) {
        ImGui::SetCurrentContext(context_);
        std::vector<gui_widgets::WidgetRecord> records;
        ImGui::NewFrame();
        body(records);
        ImGui::Render();
        ImGuiIO& io = ImGui::GetIO();
        // Limited to frames that follow press(): a test that sets MouseDown itself, as the volume
        // drag does, keeps the button down over as many frames as it needs.
        if (release_next_)
            for (bool& b : io.MouseDown) b = false;
        release_next_ = false;
        return records;
    }
    void make_current() { ImGui::SetCurrentContext(context_); }
    void move(ImVec2 at) {
        make_current();
        ImGui::GetIO().MousePos = at;
    }
    // Takes effect in the next frame. It writes to the current context's input, so call it after
    // move() or a frame of the same instance. A widget that acts on release reacts one frame later
    // still.
    void press() {
        ImGui::GetIO().MouseDown[0] = true;
        release_next_ = true;
    }

private:
    ImGuiContext* context_;
    bool release_next_ = false;
};

ImVec2 dialogs_centre(const gui_widgets::WidgetRecord& r) {
    return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
}

// Returns the first record whose label matches exactly, or null. The pointer leads into `rs` and
// dies when that vector is assigned again, so tests take what they need from it before storing the
// next frame's records.
const gui_widgets::WidgetRecord* dialogs_find(const std::vector<gui_widgets::WidgetRecord>& rs,
                                              std::string_view label) {
    for (const auto& r : rs)
        if (r.label == label) return &r;
    return nullptr;
}

// Collects what the GUI sends through its proxy. The queue is declared first because the proxy is
// initialised from it; both share the same queue, so events sent through copies of the proxy can
// be read here.
struct DialogsEvents {
    std::shared_ptr<EventQueue> queue = std::make_shared<EventQueue>([] { return true; });
    EventLoopProxy proxy{queue};
    // Empties the queue while reading it. Tests call it once just to discard earlier events, so
    // that the next call returns those of the step under test.
    std::vector<VindleEvent> take() {
        auto all = queue->take_all();
        return {std::make_move_iterator(all.begin()), std::make_move_iterator(all.end())};
    }
    // Goes through take(), so the payloads are lost; use take() directly when they matter.
    std::vector<VindleEventKind> kinds() {
        std::vector<VindleEventKind> out;
        for (auto& e : take()) out.push_back(e.kind);
        return out;
    }
};

// Stands in for a running movie. Setters store into public fields that the getters read back, so a
// test can both prepare a state and see what the GUI changed. The remaining overrides do nothing
// or return a fixed false.
class DialogsFakePlayer final : public GuiPlayer {
public:
    bool fullscreen = false, is_paused = false, letterbox = false, forced = false;
    int quality_index = 2;
    std::optional<ScaleMode> mode = ScaleMode::ShowAll;
    // Holds each value in call order instead of the last one, so a test can tell a sound that
    // follows a drag from one set once at the end.
    std::vector<float> volumes;
    std::vector<DebugRequest> debug;
    bool is_fullscreen() const override { return fullscreen; }
    void set_fullscreen(bool f) override { fullscreen = f; }
    bool smooth_motion() const override { return false; }
    void handle_event(const PlayerEvent&) override {}
    void clear_custom_menu_items() override {}
    bool sound_paused() const override { return false; }
    void pause_sound() override {}
    void play_sound() override {}
    bool letterbox_on() const override { return letterbox; }
    void set_letterbox(bool on) override { letterbox = on; }
    std::optional<ScaleMode> scale_mode() const override { return mode; }
    void set_scale_mode(ScaleMode m) override { mode = m; }
    int quality() const override { return quality_index; }
    void set_quality(int q) override { quality_index = q; }
    bool paused() const override { return is_paused; }
    void suspend() override { is_paused = true; }
    void resume() override { is_paused = false; }
    void set_volume(float f) override { volumes.push_back(f); }
    void queue_debug_request(DebugRequest r) override { debug.push_back(r); }
};

// A folder of its own for each instance, removed with its contents on destruction. The process id
// keeps parallel test processes apart, and the counter keeps apart several folders within one
// process.
struct DialogsTempDir {
    fs::path path;
    DialogsTempDir() {
        path = fs::temp_directory_path() /
               ("vindle-dialogs-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~DialogsTempDir() {
        // The error_code overload reports failure instead of throwing, which matters in a
        // destructor: an exception leaving it would end the process.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Creates the missing parent folders, replaces an existing file and returns the full path. The
    // stream is a temporary, so the content is on disk when the function returns.
    fs::path file(const std::string& rel, const std::string& text = "x") const {
        fs::path p = path / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    static inline int counter = 0;
};

// A file that cannot be opened reads as an empty string, so a search for text in a missing file
// simply finds nothing.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Loads preferences the way the program does, through its command line. Extra arguments go between
// the program name and the folder: {"--volume", "0.5"} becomes vindle --volume 0.5 --config
// followed by the folder. EXPECT is used because gtest's ASSERT macros return without a value and
// so need a void function.
GlobalPreferences load(const fs::path& dir, std::vector<std::string> args = {}) {
    args.insert(args.begin(), "vindle");
    args.push_back("--config");
    args.push_back(dir.string());
    auto opt = parse_command_line(args);
    EXPECT_TRUE(opt) << opt.error().text;
    auto g = GlobalPreferences::load(std::move(*opt));
    EXPECT_TRUE(g);
    return std::move(*g);
}

// What a shell command prints (the Python and date oracles).
std::string shell(const std::string& command) {
    // Only standard output is gathered. When an oracle fails, its error goes to standard error and
    // the missing text makes the caller's comparison fail.
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    ::pclose(f);
    return out;
}

// A GUI with its menu bar shown.
struct DialogsMenuRun {
    // Declaration order counts: the ImGui context and the event queue exist before the GUI that is
    // built on them, and are destroyed after it.
    DialogsHeadlessGui gui;
    DialogsEvents events;
    VindleGui vgui;
    explicit DialogsMenuRun(const GlobalPreferences* prefs = nullptr) : vgui(prefs, events.proxy, nullptr) {}
    std::vector<gui_widgets::WidgetRecord> frame(GuiPlayer* main, bool menu = true) {
        return gui.frame([&](std::vector<gui_widgets::WidgetRecord>& rs) {
            // The records live in a vector local to one frame() call, so the recorder has to be
            // pointed at the new one in each frame.
            vgui.widgets.recorder = &rs;
            vgui.update(menu, main, nullptr, 0, false);
        });
    }
    // Clicks the widget labelled `label` (found in a fresh frame); the records
    // of the frame after the click.
    std::vector<gui_widgets::WidgetRecord> click(GuiPlayer* main, std::string_view label) {
        // A window that sizes itself to its content is laid out in its first
        // frame and drawn from the next: positions are read from a later one.
        frame(main);
        auto rs = frame(main);
        const gui_widgets::WidgetRecord* r = dialogs_find(rs, label);
        EXPECT_NE(r, nullptr) << label;
        if (!r) return rs;
        // The pointer rests on the widget for one frame before the press, so that ImGui already
        // sees it as hovered. The next frame has the button down, and the last one sees the
        // release, on which buttons act. With the two layout frames a click takes five frames.
        gui.move(dialogs_centre(*r));
        frame(main);
        gui.press();
        frame(main);
        return frame(main);
    }
    // Menus are recorded with the prefix "menu:", which keeps a menu apart from an item with the
    // same text. Submenus are opened with click() and the same prefix.
    std::vector<gui_widgets::WidgetRecord> open_menu(GuiPlayer* main, std::string_view name) {
        return click(main, std::string("menu:") + std::string(name));
    }
};

TEST(MenuBarTest, MenusWithAndWithoutAMovie) {
    struct Case {
        const char* menu;
        const char* item;
        bool without_movie;
        bool with_movie;
    };
    const Case cases[] = {
        {"File", "Open File...", true, true},
        {"File", "Reload", false, true},
        {"File", "Close", false, true},
        {"File", "Export...", false, true},
        {"File", "Preferences...", true, true},
        {"File", "Exit", true, true},
        {"View", "Full Screen", false, true},
        {"View", "Letterbox", false, true},
        {"Controls", "Volume controls", true, true},
        {"Controls", "Step Once", false, false},  // the movie runs
        {"Debug Tools", "View Stage Info", false, true},
        {"Debug Tools", "View Root MovieClip", false, false},
        {"Help", "About Vindle", true, true},
        {"Bookmarks", "Manage Bookmarks...", true, true},
    };
    for (const auto& c : cases) {
        // A new run for each combination starts with all menus closed and no state left from the
        // previous case. The player is at its defaults, so it is not paused; that is why Step Once
        // is expected disabled even with a movie.
        for (bool with : {false, true}) {
            DialogsMenuRun run;
            DialogsFakePlayer player;
            GuiPlayer* main = with ? &player : nullptr;
            auto rs = run.open_menu(main, c.menu);
            const gui_widgets::WidgetRecord* r = dialogs_find(rs, c.item);
            // The item must be present in both cases; without a movie it is greyed out, not
            // removed.
            ASSERT_NE(r, nullptr) << c.menu << " > " << c.item;
            EXPECT_EQ(r->enabled, with ? c.with_movie : c.without_movie)
                << c.item << (with ? " with" : " without");
        }
    }
    // The run-state item reads Resume without a movie and while paused.
    DialogsMenuRun run;
    auto rs = run.open_menu(nullptr, "Controls");
    ASSERT_NE(dialogs_find(rs, "Resume"), nullptr);
    EXPECT_FALSE(dialogs_find(rs, "Resume")->enabled);
    EXPECT_EQ(dialogs_find(rs, "Resume")->shortcut, "Ctrl+P");
}

TEST(MenuBarTest, ItemsActOnThePlayerAndDialogs) {
    DialogsMenuRun run;
    DialogsFakePlayer player;
    run.open_menu(&player, "Controls");
    run.click(&player, "Suspend");
    EXPECT_TRUE(player.is_paused);
    // Choosing an item closes its menu, so it is opened again to read the new state.
    run.open_menu(&player, "Controls");
    auto rs = run.frame(&player);
    ASSERT_NE(dialogs_find(rs, "Step Once"), nullptr);
    // The counterpart of the table in the previous test: the fake player now reports paused, which
    // is what enables stepping.
    EXPECT_TRUE(dialogs_find(rs, "Step Once")->enabled);
    run.click(&player, "Volume controls");
    EXPECT_TRUE(run.vgui.dialogs().volume_visible);

    run.open_menu(&player, "Help");
    run.click(&player, "About Vindle");
    EXPECT_TRUE(run.vgui.dialogs().about_visible);

    // Choosing the quality already in force sets it again.
    run.open_menu(&player, "View");
    run.click(&player, "menu:Quality");
    rs = run.frame(&player);
    ASSERT_NE(dialogs_find(rs, "High"), nullptr);
    // The fake player starts with quality index 2, and that entry is the one ticked as High.
    // Choosing Best below moves the index to 3.
    EXPECT_TRUE(dialogs_find(rs, "High")->checked);
    run.click(&player, "Best");
    EXPECT_EQ(player.quality_index, 3);

    // Drops what the earlier clicks may have sent, so that the comparison with a single Exit
    // covers this click alone.
    run.events.take();
    run.open_menu(&player, "File");
    run.click(&player, "Exit");
    auto kinds = run.events.kinds();
    EXPECT_EQ(kinds, std::vector<VindleEventKind>{VindleEventKind::Exit});
}

TEST(MenuBarTest, ShortcutsActWithTheBarHidden) {
    struct Case {
        int key;
        bool control;
        bool with_player;
        bool exit;
        bool fullscreen_after;
    };
    // Ctrl+Q asks for an exit with or without a movie, while a bare Q does nothing. F11 toggles
    // full screen just when it is pressed without Ctrl and there is a player to act on.
    const Case cases[] = {
        {SDL_SCANCODE_Q, true, true, true, false},      {SDL_SCANCODE_Q, true, false, true, false},
        {SDL_SCANCODE_Q, false, true, false, false},    {SDL_SCANCODE_F11, false, true, false, true},
        {SDL_SCANCODE_F11, false, false, false, false}, {SDL_SCANCODE_F11, true, true, false, false},
    };
    for (const auto& c : cases) {
        DialogsMenuRun run;
        DialogsFakePlayer player;
        GuiPlayer* main = c.with_player ? &player : nullptr;
        // A frame with the key still up comes first, so the next one sees the key go down; the
        // third sees it released.
        run.frame(main, false);
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[c.key] = true;
        io.KeyCtrl = c.control;
        run.frame(main, false);
        io.KeysDown[c.key] = false;
        io.KeyCtrl = false;
        run.frame(main, false);
        const auto kinds = run.events.kinds();
        EXPECT_EQ(kinds.size(), c.exit ? 1u : 0u) << c.key << " " << c.control;
        EXPECT_EQ(player.fullscreen, c.fullscreen_after) << c.key << " " << c.control;
    }
    // A press that came and went between two frames still counts, once.
    DialogsMenuRun run;
    DialogsFakePlayer player;
    // Two notes before one frame are the telling case: if each were acted on, the second toggle
    // would undo the first and full screen would end up off. The second frame shows that the note
    // is not used again.
    run.vgui.menu_bar().note_key_press(SDL_SCANCODE_F11, false);
    run.vgui.menu_bar().note_key_press(SDL_SCANCODE_F11, false);
    run.frame(&player, false);
    run.frame(&player, false);
    EXPECT_TRUE(player.fullscreen);
    // The window notes the press and the GUI's input holds it too: one toggle.
    for (const int key : {SDL_SCANCODE_F11, SDL_SCANCODE_Q}) {
        DialogsMenuRun both;
        DialogsFakePlayer p;
        both.frame(&p, false);
        // Each key needs its own modifier state to count: Ctrl for Q, none for F11.
        const bool control = key == SDL_SCANCODE_Q;
        both.vgui.menu_bar().note_key_press(key, control);
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[key] = true;
        io.KeyCtrl = control;
        both.frame(&p, false);
        io.KeysDown[key] = false;
        io.KeyCtrl = false;
        both.frame(&p, false);
        // The frames after the release give a leftover note the chance to act a second time: for
        // F11 that would switch full screen back off, for Q it would queue a second Exit.
        both.frame(&p, false);
        EXPECT_EQ(p.fullscreen, key == SDL_SCANCODE_F11) << key;
        EXPECT_EQ(both.events.kinds().size(), control ? 1u : 0u) << key;
    }
}

TEST(MenuBarTest, RecentsAreAvailableByTheFileUrlRule) {
    DialogsTempDir dir;
    const fs::path game = dir.file("My Game.swf");
    auto file_url = [](const std::string& s) { return *url::Url::parse(s); };
    struct Case {
        std::string url;
        bool shown;
    };
    const std::string path = game.string();
    std::string encoded;
    // Escapes just the space, the one character in this test's file name that a URL cannot hold as
    // it is: "My Game.swf" becomes "My%20Game.swf".
    for (char c : path) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
    // A file URL counts when its host is empty or localhost and its path exists. Another host
    // fails even if it names this machine by a loopback address. The web address is accepted
    // although nothing checks that it exists, and the unknown scheme is refused.
    const Case cases[] = {
        {"file://" + encoded, true},
        {"file://localhost" + encoded, true},
        {"file://example.org" + encoded, false},
        {"file://127.0.0.1" + encoded, false},
        {"file://[::1]" + encoded, false},
        {"file://" + dir.path.string() + "/missing.swf", false},
        {"file://" + dir.path.string(), true},  // a directory exists too
        {"https://example.org/missing.swf", true},
        {"invalid:///", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recent_is_available({file_url(c.url), std::nullopt, "x"}), c.shown) << c.url;
}

TEST(MenuBarTest, RecentsSubmenuReadsOncePerOpening) {
    DialogsTempDir dir;
    const fs::path game = dir.file("a.swf");
    auto prefs = load(dir.path);
    // In the file the order is one, gone, two ## three. The name with "##" is there because ImGui
    // hides whatever follows that mark in a label, so the menu has to show it some other way.
    std::ofstream(dir.path / "recents.toml")
        << "[[recent]]\nurl = \"https://example.org/one.swf\"\nname = \"one\"\n\n[[recent]]\nurl = \"file://"
        << dir.path.string() << "/gone.swf\"\nname = \"gone\"\n\n[[recent]]\nurl = \"file://" << game.string()
        << "\"\nname = \"two ## three\"\n";
    DialogsMenuRun run(&prefs);
    run.open_menu(nullptr, "File");
    auto rs = run.click(nullptr, "menu:Recents");
    // Filled after the frame that opened it: newest first, the missing file left out.
    rs = run.frame(nullptr);
    std::vector<std::string> names;
    // Gathers the names in drawing order, so the comparison below checks the order of the entries
    // as well as which of them appear.
    for (const auto& r : rs)
        if (r.label == "one" || r.label == "gone" || r.label == "two ## three") names.push_back(r.label);
    EXPECT_EQ(names, (std::vector<std::string>{"two ## three", "one"}));
    ASSERT_TRUE(run.vgui.menu_bar().cached_recents);
    // A change on disk shows only after the submenu opens again.
    std::ofstream(dir.path / "recents.toml") << "";
    rs = run.frame(nullptr);
    // The file is empty by now, so the entry can come only from the list cached when the submenu
    // opened.
    EXPECT_NE(dialogs_find(rs, "one"), nullptr);
}

TEST(MenuBarTest, SuggestedBookmarkNames) {
    struct Case {
        const char* url;
        const char* name;
    };
    // The name is the last path segment, percent-decoded, without query or fragment:
    // "My%20Game.swf" gives "My Game.swf". A path ending in a slash gives an empty name. The byte
    // FF is not valid UTF-8, so that segment stays encoded, and a URL without path segments is
    // used whole.
    const Case cases[] = {
        {"https://example.org/movies/My%20Game.swf", "My Game.swf"},
        {"https://example.org/movies/", ""},
        {"https://example.org/a.swf?x=1#f", "a.swf"},
        {"https://example.org/bad%FF.swf", "bad%FF.swf"},
        {"data:text/plain,hello", "data:text/plain,hello"},
    };
    for (const auto& c : cases) EXPECT_EQ(suggested_bookmark_name(*url::Url::parse(c.url)), c.name) << c.url;
}

// ---- prompts

struct Answers {
    // Collects the answers in the order they arrive. The callbacks made here hold a pointer to
    // this object, so it must stay where it is and outlive the prompts that use them.
    std::vector<bool> values;
    std::shared_ptr<DialogAnswer> make() {
        return std::make_shared<DialogAnswer>([this](bool yes) { values.push_back(yes); });
    }
};

// Gives each prompt an answer object of its own, all writing into the same list, so the position
// in `values` shows which prompt was answered when.
DialogDescriptor network(Answers& a, std::string host, uint16_t port) {
    DialogDescriptor d;
    d.kind = DialogDescriptor::Kind::NetworkAccess;
    d.network.notifier = AccessNotifier(a.make());
    d.network.host = std::move(host);
    d.network.port = port;
    return d;
}

// The allow list is shared between prompts on purpose: what one of them remembers can then cover
// another that is still waiting.
DialogDescriptor filesystem(Answers& a, fs::path path, std::shared_ptr<PathAllowList> list) {
    DialogDescriptor d;
    d.kind = DialogDescriptor::Kind::FilesystemAccess;
    d.filesystem.notifier = AccessNotifier(a.make());
    d.filesystem.path = std::move(path);
    d.filesystem.allow_list = std::move(list);
    return d;
}

TEST(PromptsTest, NetworkPromptsComeOneAtATimeAndAnswerOnce) {
    DialogsMenuRun run;
    Answers answers;
    auto& dialogs = run.vgui.dialogs();
    dialogs.open_dialog(network(answers, "one.example", 8080));
    dialogs.open_dialog(network(answers, "two.example", 843));
    dialogs.open_dialog(network(answers, "three.example", 80));
    // All three are queued by now, but just the first is drawn; the others must leave no trace in
    // the records.
    auto rs = run.frame(nullptr, false);
    EXPECT_NE(dialogs_find(rs, "one.example"), nullptr);
    EXPECT_EQ(dialogs_find(rs, "two.example"), nullptr);
    // The port as plain digits, isolated for bidirectional text.
    bool port_found = false;
    // Looks for the digits inside a longer label because the port is wrapped in direction marks,
    // and rejects a grouped "8,080", which a locale's number format would give.
    for (const auto& r : rs)
        port_found |= r.label.find("8080") != std::string::npos && r.label.find("8,080") == std::string::npos;
    EXPECT_TRUE(port_found);
    run.click(nullptr, "Allow");
    // One entry, not three: answering the first prompt must not touch the two behind it.
    EXPECT_EQ(answers.values, std::vector<bool>{true});
    rs = run.frame(nullptr, false);
    ASSERT_NE(dialogs_find(rs, "two.example"), nullptr);
    run.click(nullptr, "Cancel");
    EXPECT_EQ(answers.values, (std::vector<bool>{true, false}));
    rs = run.frame(nullptr, false);
    ASSERT_NE(dialogs_find(rs, "three.example"), nullptr);
    // The movie goes away: the waiting requester is refused.
    run.vgui.on_player_destroyed();
    // Refusal arrives as an ordinary false, so a requester that waits for an answer gets one even
    // though nobody clicked.
    EXPECT_EQ(answers.values, (std::vector<bool>{true, false, false}));
    rs = run.frame(nullptr, false);
    EXPECT_EQ(dialogs_find(rs, "three.example"), nullptr);
}

TEST(PromptsTest, CandidateDirectories) {
    struct Case {
        const char* path;
        std::vector<std::string> candidates;
    };
    // Candidates run from the file's own folder upwards and stop while two path components are
    // left: "/home/user" is offered, "/home" is not. A file directly in the root or in a top-level
    // folder therefore has no candidates, and "/a/b/c.swf" gives "/a/b" alone.
    const Case cases[] = {
        {"/home/user/games/a/b.swf", {"/home/user/games/a", "/home/user/games", "/home/user"}},
        {"/Volumes/game.swf", {}},
        {"/game.swf", {}},
        {"/a/b/c.swf", {"/a/b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& p : candidate_directories_of(c.path)) got.push_back(p.string());
        EXPECT_EQ(got, c.candidates) << c.path;
    }
}

TEST(PromptsTest, AllowAndRememberAnswersWaitingRequestsItCovers) {
    DialogsTempDir dir;
    const fs::path first = dir.file("games/a/first.swf");
    const fs::path covered = dir.file("games/a/x.swf");
    const fs::path other = dir.file("elsewhere/y.swf");
    auto list = std::make_shared<PathAllowList>();
    DialogsMenuRun run;
    Answers answers;
    auto& dialogs = run.vgui.dialogs();
    // Canonical paths let the label at the end be compared exactly, even where the temporary
    // folder is itself reached through a symbolic link.
    dialogs.open_dialog(filesystem(answers, fs::canonical(first), list));
    dialogs.open_dialog(filesystem(answers, fs::canonical(covered), list));
    dialogs.open_dialog(filesystem(answers, fs::canonical(other), list));
    run.frame(nullptr, false);  // built
    run.frame(nullptr, false);  // laid out
    auto rs = run.frame(nullptr, false);
    ASSERT_NE(dialogs_find(rs, "Allow"), nullptr);
    // Tick remember: the button becomes "Allow and Remember".
    const gui_widgets::WidgetRecord* box = nullptr;
    // Finds the box by its kind, since its label is not needed. The pointer leads into `rs`, so
    // its position is read before `rs` is assigned again.
    for (const auto& r : rs)
        if (r.kind == gui_widgets::WidgetRecord::Kind::Checkbox) box = &r;
    ASSERT_NE(box, nullptr);
    // The same hover, press and release as in click(), written out because the widget is not
    // looked up by label.
    run.gui.move(dialogs_centre(*box));
    run.frame(nullptr, false);
    run.gui.press();
    run.frame(nullptr, false);
    rs = run.frame(nullptr, false);
    ASSERT_NE(dialogs_find(rs, "Allow and Remember"), nullptr);
    run.click(nullptr, "Allow and Remember");
    // The covered one is answered when its turn comes, without a window; the
    // other one is shown.
    EXPECT_EQ(answers.values, (std::vector<bool>{true, true}));
    rs = run.frame(nullptr, false);
    rs = run.frame(nullptr, false);
    // Two more frames have passed without a third answer: the remaining file lies in another
    // folder, so it has to wait for the user.
    EXPECT_EQ(answers.values, (std::vector<bool>{true, true}));
    std::string shown;
    for (const auto& r : rs)
        if (r.label.find("y.swf") != std::string::npos) shown = r.label;
    // The whole canonical path must be the label, not just the file name by which the record was
    // found.
    EXPECT_EQ(shown, fs::canonical(other).string());
    run.vgui.on_player_destroyed();
    // Removing the movie refuses the prompt on screen, which adds the one false.
    EXPECT_EQ(answers.values, (std::vector<bool>{true, true, false}));
}

TEST(PromptsTest, OpenUrlAndMessageSlotsKeepTheNewest) {
    DialogsMenuRun run;
    auto& dialogs = run.vgui.dialogs();
    DialogDescriptor a;
    a.kind = DialogDescriptor::Kind::OpenUrl;
    a.url = *url::Url::parse("https://one.example/");
    DialogDescriptor b;
    b.kind = DialogDescriptor::Kind::OpenUrl;
    b.url = *url::Url::parse("https://two.example/");
    dialogs.open_dialog(std::move(a));
    dialogs.open_dialog(std::move(b));
    // There is a single slot for this kind of dialog, so the second request replaces the first;
    // network prompts, in contrast, are queued.
    ASSERT_TRUE(dialogs.open_url);
    EXPECT_EQ(dialogs.open_url->url.as_str(), "https://two.example/");
    DialogDescriptor m;
    m.kind = DialogDescriptor::Kind::Message;
    m.title = LocalizableText::id("message-dialog-root-movie-load-error-title");
    // A literal text is shown as given. ImGui would cut a label at "##", so finding the full
    // string shows that the message is not used as a label with an id.
    m.message = LocalizableText::literal("## not a label id");
    dialogs.open_dialog(std::move(m));
    auto rs = run.frame(nullptr, false);
    // The title was passed as a text id, and the window carries the translated title.
    EXPECT_NE(dialogs_find(rs, "window:Movie Failed to Load"), nullptr);
    EXPECT_NE(dialogs_find(rs, "## not a label id"), nullptr);
    EXPECT_NE(dialogs_find(rs, "window:Open Website?"), nullptr);
    run.click(nullptr, "OK");
    // Pressing OK empties the slot itself, so a later message finds it free.
    EXPECT_FALSE(dialogs.message);
}

TEST(DialogsTest, FrameOrder) {
    DialogsTempDir dir;
    auto prefs = load(dir.path);
    Answers answers;  // outlives the prompts that answer into it
    DialogsMenuRun run(&prefs);
    auto& d = run.vgui.dialogs();
    // The dialogs are switched on directly through their state rather than through menus, so that
    // they all appear in one and the same frame.
    d.open_visible = true;
    d.preferences_dialog.emplace(prefs, std::vector<GraphicsBackend>{GraphicsBackend::Vulkan},
                                 std::vector<std::string>{});
    d.volume_visible = true;
    d.about_visible = true;
    DialogDescriptor m;
    m.kind = DialogDescriptor::Kind::Message;
    m.title = LocalizableText::literal("Note");
    m.message = LocalizableText::literal("text");
    d.open_dialog(std::move(m));
    d.open_dialog(network(answers, "host.example", 1));
    auto rs = run.frame(nullptr, false);
    std::vector<std::string> windows;
    // Window records carry the prefix "window:", seven characters long, which is cut off to leave
    // the title. They come in drawing order, so the list below fixes the order in which the
    // dialogs are shown.
    for (const auto& r : rs)
        if (r.label.rfind("window:", 0) == 0) windows.push_back(r.label.substr(7));
    EXPECT_EQ(windows, (std::vector<std::string>{"Open File or URL", "Vindle Preferences", "Volume controls",
                                                 "About Vindle", "Note", "Requesting Network Access"}));
}

// ---- contents kept from quiet frames

// A frame's drawing: every list's vertices, indices and commands, as bytes.
std::string dialogs_drawing() {
    std::string out;
    // The draw data belongs to the current context and holds from Render until its next NewFrame,
    // so this has to be called straight after the frame of the run in question.
    const ImDrawData* data = ImGui::GetDrawData();
    const auto put = [&](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        put(list->VtxBuffer.Data, size_t(list->VtxBuffer.size_in_bytes()));
        put(list->IdxBuffer.Data, size_t(list->IdxBuffer.size_in_bytes()));
        for (const ImDrawCmd& c : list->CmdBuffer) {
            // The fields are copied one at a time. Taking the whole struct would also compare its
            // padding and callback pointers, which can differ between two equal drawings.
            put(&c.ClipRect, sizeof c.ClipRect);
            put(&c.TextureId, sizeof c.TextureId);
            put(&c.VtxOffset, sizeof c.VtxOffset);
            put(&c.IdxOffset, sizeof c.IdxOffset);
            put(&c.ElemCount, sizeof c.ElemCount);
        }
    }
    return out;
}

// The Open and Preferences dialogs and a network prompt, drawn as the GUI
// draws them, in a context of their own; `fresh`: every frame is recorded,
// so nothing is ever drawn from kept contents.
struct KeptRun {
    // The members below are initialised before this body runs, in their declared order: the
    // folder, the preferences loaded from it, then the dialogs that point at those preferences.
    // Moving a member can break that chain.
    explicit KeptRun(bool fresh) : fresh(fresh) {
        // Parking the pointer keeps widgets from lighting up, so frames stay equal until a test
        // moves it.
        gui.move(ImVec2(5, 5));  // outside every window
        dialogs.open_visible = true;
        dialogs.open->open_sections_once = true;
        dialogs.preferences_dialog.emplace(prefs, std::vector<GraphicsBackend>{GraphicsBackend::Vulkan},
                                           std::vector<std::string>{"Speakers"});
        dialogs.open_dialog(network(answers, "example.org", 843));
    }
    bool fresh;
    DialogsTempDir dir;
    GlobalPreferences prefs = load(dir.path);
    Answers answers;
    DialogsHeadlessGui gui;
    Dialogs dialogs{&prefs, EventLoopProxy(), nullptr};
    std::string language = "en-US";
    std::vector<gui_widgets::WidgetRecord> records;  // of the last frame, when fresh

    // Runs `f` with this run's context current.
    void apply(const std::function<void(KeptRun&)>& f) {
        // Changes such as a held key or a style colour go through ImGui's global accessors, and
        // with two runs alive these would otherwise reach whichever context drew last.
        gui.make_current();
        f(*this);
    }
    std::string frame() {
        records.clear();
        gui.frame([&](std::vector<gui_widgets::WidgetRecord>&) {
            gui_widgets::Widgets w;
            // Attaching a recorder is what makes each frame be drawn anew; the other run leaves it
            // unset so that its dialogs can reuse what they kept.
            if (fresh) w.recorder = &records;
            dialogs.show(language, w, nullptr);
        });
        return dialogs_drawing();
    }
    // Adds up the counters of the three dialogs, so a frame in which all of them reuse their
    // contents raises the sum by 3. It reads the front of the prompt queue, so the prompt must
    // remain unanswered.
    uint64_t kept() const {
        return dialogs.open->kept_frames() + dialogs.preferences_dialog->kept_frames() +
               dialogs.network_queue.front().kept_frames();
    }
};

// Quiet frames are drawn from the contents kept, exactly as fresh frames
// draw them; every change that shapes the contents is drawn afresh. Two runs
// go through the same frames, one never keeping anything: each frame of the
// one must draw what the same frame of the other draws.
TEST(KeptContentsTest, KeptFramesDrawWhatFreshFramesDraw) {
    KeptRun run(false), fresh(true);
    // Applies a change to both runs, each in its own context, so that the next pair of frames
    // starts from equal input.
    const auto both = [&](const std::function<void(KeptRun&)>& f) {
        run.apply(f);
        fresh.apply(f);
    };
    // Draws one frame in each run and compares them byte for byte. Both have to advance together:
    // an extra frame in one would let hover or layout state drift apart. The returned bytes serve
    // for comparison with another frame.
    const auto same_frame = [&](const char* what) {
        const std::string kept = run.frame();
        EXPECT_EQ(kept, fresh.frame()) << what;
        return kept;
    };
    // The first frames still settle sizes and layout; the counters are read after that.
    for (int i = 0; i < 4; ++i) same_frame("first frames");
    const uint64_t before = run.kept();
    const std::string quiet = same_frame("quiet");
    EXPECT_EQ(run.kept(), before + 3) << "each dialog drawn from what it kept";
    EXPECT_EQ(fresh.kept(), 0u);
    // The prompt lies on top: its Allow button lights up under the pointer.
    const gui_widgets::WidgetRecord* allow = dialogs_find(fresh.records, "Allow");
    ASSERT_NE(allow, nullptr);
    // The position comes from the run that records, the other having no records, and fits both
    // because they draw the same. It is copied out because `records` is cleared with the next
    // frame.
    const ImVec2 over_allow = dialogs_centre(*allow);

    // `undo` has to restore exactly what `make` altered: after it the drawing is compared with the
    // quiet frame taken before the first change, and the next change starts from there.
    struct Change {
        const char* what;
        std::function<void(KeptRun&)> make, undo;
    };
    const Change changes[] = {
        {"pointer over the prompt's button", [&](KeptRun& r) { r.gui.move(over_allow); },
         [](KeptRun& r) { r.gui.move(ImVec2(5, 5)); }},
        {"a button held outside the windows", [](KeptRun&) { ImGui::GetIO().MouseDown[1] = true; },
         [](KeptRun&) { ImGui::GetIO().MouseDown[1] = false; }},
        {"a key held", [](KeptRun&) { ImGui::GetIO().KeysDown[42] = true; },
         [](KeptRun&) { ImGui::GetIO().KeysDown[42] = false; }},
        {"language", [](KeptRun& r) { r.language = "de-DE"; }, [](KeptRun& r) { r.language = "en-US"; }},
        {"path typed elsewhere", [](KeptRun& r) { r.dialogs.open->path().apply_edit("not a url"); },
         [](KeptRun& r) { r.dialogs.open->path().apply_edit(""); }},
        {"working value (the restart notice)",
         [](KeptRun& r) {
             // Flips the working value without saving it, so it differs from the stored
             // preference; the undo step copies the stored one back.
             auto& p = r.dialogs.preferences_dialog->power;
             p = p == PowerPreference::Low ? PowerPreference::High : PowerPreference::Low;
         },
         [](KeptRun& r) { r.dialogs.preferences_dialog->power = r.prefs.graphics_power_preference(); }},
        {"saved value (the restart notice)",
         [](KeptRun& r) {
             // The opposite direction: the stored value changes under an open dialog whose working
             // value stays. The undo step therefore writes the working value back to the file.
             const bool on = !r.prefs.openh264_enabled();
             ASSERT_TRUE(r.prefs.write_preferences([&](PreferencesWriter& w) { w.set_enable_openh264(on); }));
         },
         [](KeptRun& r) {
             const bool on = r.dialogs.preferences_dialog->openh264;
             ASSERT_TRUE(r.prefs.write_preferences([&](PreferencesWriter& w) { w.set_enable_openh264(on); }));
         }},
        {"display resized", [](KeptRun&) { ImGui::GetIO().DisplaySize = ImVec2(1100, 760); },
         [](KeptRun&) { ImGui::GetIO().DisplaySize = ImVec2(1280, 800); }},
        {"style", [](KeptRun&) { ImGui::GetStyle().Colors[ImGuiCol_Text].y = 0; },
         [](KeptRun&) { ImGui::GetStyle().Colors[ImGuiCol_Text].y = 1; }},
    };
    // Two frames follow each change: the first must pick it up, the second may already reuse
    // contents and must still match. After the undo, three frames settle things again, and the
    // fourth has to be drawn from kept contents.
    for (const Change& c : changes) {
        both(c.make);
        same_frame(c.what);
        same_frame(c.what);
        both(c.undo);
        same_frame(c.what);
        same_frame(c.what);
        // Back as before: kept again, and drawn as before.
        same_frame(c.what);
        const uint64_t at = run.kept();
        // Comparing with `quiet` goes further than comparing the two runs: it also catches a
        // change that both of them fail to take back.
        EXPECT_EQ(same_frame(c.what), quiet) << c.what;
        // The same 3 as before the changes: all the dialogs must return to reusing their contents,
        // so a change that disabled reuse for good fails here.
        EXPECT_EQ(run.kept(), at + 3) << c.what;
    }
}

// ---- volume

TEST(VolumeTest, OneWritePerDragAndTheSinglePrecisionQuotient) {
    DialogsTempDir dir;
    auto prefs = load(dir.path);
    DialogsMenuRun run(&prefs);
    DialogsFakePlayer player;
    run.vgui.dialogs().volume_visible = true;
    run.frame(&player, false);
    auto rs = run.frame(&player, false);
    const gui_widgets::WidgetRecord* slider = dialogs_find(rs, "slider:volume");
    ASSERT_NE(slider, nullptr);
    EXPECT_FALSE(fs::exists(dir.path / "preferences.toml"));
    // Drag from 100 (the right end) to 40.
    const float y = dialogs_centre(*slider).y;
    // Turns a volume into a pointer position, with the track inset by 4 pixels at both ends. For a
    // slider from x = 0 to 208 the track is 200 wide, so volume 40 lies at 4 + 200 * 0.4 = 84.
    auto at = [&](float v) {
        return ImVec2(slider->min.x + 4 + (slider->max.x - slider->min.x - 8) * v / 100.0f, y);
    };
    run.gui.move(at(100));
    run.frame(&player, false);
    // Set directly instead of through press(), which would release the button after one frame and
    // end the drag.
    ImGui::GetIO().MouseDown[0] = true;
    for (float v : {90.0f, 70.0f, 50.0f, 40.0f}) {
        run.gui.move(at(v));
        run.frame(&player, false);
        EXPECT_FALSE(fs::exists(dir.path / "preferences.toml")) << "written during the drag";
    }
    ImGui::GetIO().MouseDown[0] = false;
    // The frame that sees the button released is the one that writes the file.
    run.frame(&player, false);
    ASSERT_TRUE(fs::exists(dir.path / "preferences.toml"));
    EXPECT_GT(player.volumes.size(), 2u);  // the sound follows the drag
    const float volume = run.vgui.dialogs().volume.volume;
    // The pointer moves in pixels, so the value need not be exactly 40. What follows uses the
    // slider's actual value.
    EXPECT_NEAR(volume, 40.0f, 1.5f);
    // The saved value is the f32 quotient widened, read back by Python's tomllib.
    const double expected = static_cast<double>(volume / 100.0f);
    const std::string py = shell(
        "python3 -c \"import tomllib,sys; d=tomllib.load(open(sys.argv[1],'rb')); "
        "print(repr(d['volume']))\" " +
        (dir.path / "preferences.toml").string());
    EXPECT_EQ(std::stod(py), expected) << py;
    EXPECT_EQ(prefs.preferred_volume(), volume / 100.0f);
}

TEST(VolumeTest, MuteAndCommandLineVolume) {
    DialogsTempDir dir;
    std::ofstream(dir.path / "preferences.toml") << "volume = 0.25\n";
    {
        auto prefs = load(dir.path);
        // The file stores a fraction and the control works in percent: 0.25 becomes 25.
        EXPECT_FLOAT_EQ(VolumeControls::from(&prefs).volume, 25.0f);
        DialogsMenuRun run(&prefs);
        DialogsFakePlayer player;
        run.vgui.dialogs().volume_visible = true;
        run.click(&player, "Mute");
        ASSERT_FALSE(player.volumes.empty());
        // Muting reaches the player as volume 0; the mute flag itself goes to the file.
        EXPECT_EQ(player.volumes.back(), 0.0f);
        EXPECT_NE(read(dir.path / "preferences.toml").find("mute = true"), std::string::npos);
    }
    {
        DialogsTempDir dir2;
        // With the volume given on the command line, the control starts from it (0.5 becomes 50),
        // and muting must not create a preferences file: the override lasts for this run alone.
        auto prefs = load(dir2.path, {"--volume", "0.5"});
        DialogsMenuRun run(&prefs);
        DialogsFakePlayer player;
        run.vgui.dialogs().volume_visible = true;
        EXPECT_FLOAT_EQ(run.vgui.dialogs().volume.volume, 50.0f);
        run.click(&player, "Mute");
        EXPECT_FALSE(fs::exists(dir2.path / "preferences.toml"));
    }
}

// ---- Open dialog

struct OpenRun {
    DialogsHeadlessGui gui;
    DialogsEvents events;
    OpenDialog dialog;
    // By default the dialog starts with a valid movie, so Start can be pressed; pass nullopt to
    // begin without one.
    explicit OpenRun(LaunchOptions options = {},
                     std::optional<url::Url> movie = *url::Url::parse("https://example.org/a.swf"))
        : dialog(std::move(options), movie, nullptr, events.proxy) {
        dialog.open_sections_once = true;
    }
    // The last return value of show(): false once the dialog wants to close, as after Start.
    bool keep = true;
    std::vector<gui_widgets::WidgetRecord> frame() {
        return gui.frame([&](std::vector<gui_widgets::WidgetRecord>& rs) {
            gui_widgets::Widgets w;
            w.recorder = &rs;
            keep = dialog.show("en-US", w);
        });
    }
};

TEST(OpenDialogTest, RowsStartUncheckedWithTheirDefaults) {
    OpenRun run;
    auto rs = run.frame();
    for (const char* face : {"combo:Ask", "combo:Streaming", "combo:High", "combo:On", "combo:Center",
                             "combo:Zoom to Fit", "combo:Flash Player", "combo:Disable"})
        EXPECT_NE(dialogs_find(rs, face), nullptr) << face;
    size_t unchecked = 0;
    // The boxes that switch a row on have no label of their own. Requiring an empty label leaves
    // out boxes such as Force, so the count covers the row switches alone.
    for (const auto& r : rs)
        if (r.kind == gui_widgets::WidgetRecord::Kind::Checkbox && r.label.empty() && !r.checked) ++unchecked;
    EXPECT_EQ(unchecked, 16u);
    ASSERT_NE(dialogs_find(rs, "Start"), nullptr);
    EXPECT_TRUE(dialogs_find(rs, "Start")->enabled);
}

// A force row: its drop-down leaves room for the checkbox after it, and the
// checkbox's label ends inside the window (a drop-down as wide as the whole
// cell pushes both past the window's edge, where the label is not drawn).
TEST(OpenDialogTest, ForceRowsKeepTheirCheckboxAndLabelInTheWindow) {
    OpenRun run;
    run.frame();
    auto rs = run.frame();
    const gui_widgets::WidgetRecord* window = dialogs_find(rs, "window:Open File or URL");
    ASSERT_NE(window, nullptr);
    // The record of a checkbox ends at the box, while its text is drawn to the right of it. This
    // is the width still to be added: the gap between box and text plus the text itself.
    const float label_w = ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize("Force").x;
    for (std::string_view face : {"combo:Center", "combo:Zoom to Fit"}) {
        auto combo = std::find_if(rs.begin(), rs.end(), [&](const auto& r) { return r.label == face; });
        ASSERT_NE(combo, rs.end()) << face;
        // The search starts at the row's own drop-down, not at the beginning; otherwise both
        // rounds would find the first Force box.
        auto force = std::find_if(combo, rs.end(), [](const auto& r) {
            return r.kind == gui_widgets::WidgetRecord::Kind::Checkbox && r.label == "Force";
        });
        ASSERT_NE(force, rs.end()) << face;
        EXPECT_LE(combo->max.x, force->min.x) << face;
        EXPECT_LE(force->max.x + label_w, window->max.x) << face;
    }
}

TEST(OptionalFieldTest, UrlRowKeepsTheLastValidUrlAndUncheckingClearsIt) {
    OptionalField<UrlField> field(UrlField{"hint"}, *url::Url::parse("https://a.example/"));
    std::optional<url::Url> setting = *url::Url::parse("https://a.example/");
    DialogsHeadlessGui gui;
    auto frame = [&] {
        gui.frame([&](auto& rs) {
            gui_widgets::Widgets w;
            w.recorder = &rs;
            ImGui::Begin("t");
            field.ui(w, 1, setting, "en-US");
            ImGui::End();
        });
    };
    // Text that does not parse raises the error flag but leaves the setting alone, so half-typed
    // input does not destroy the last good URL.
    field.value = "not a url";
    frame();
    EXPECT_TRUE(field.invalid);
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->as_str(), "https://a.example/");
    field.value = "https://b.example/x";
    frame();
    EXPECT_FALSE(field.invalid);
    EXPECT_EQ(setting->as_str(), "https://b.example/x");
    // The text is unusable here too, but the row is off: an unchecked row reports no error and
    // empties its setting.
    field.value = "::";
    field.enabled = false;
    frame();
    EXPECT_FALSE(field.invalid);
    EXPECT_FALSE(setting);
    // A checked cookie row with empty text is an empty cookie, not unset.
    OptionalField<CookieField> cookie(CookieField{"h"}, std::nullopt);
    // Starts unset, so the empty string found afterwards can only have come from the checked row.
    std::optional<std::string> text;
    cookie.enabled = true;
    gui.frame([&](auto&) {
        gui_widgets::Widgets w;
        ImGui::Begin("t");
        cookie.ui(w, 2, text, "en-US");
        ImGui::End();
    });
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "");
}

TEST(OpenDialogTest, InvalidUrlDisablesStartWhileNetworkIsOpen) {
    LaunchOptions options;
    options.player_options.base_url = *url::Url::parse("https://base.example/");
    // Set so that its absence from the request at the end shows that the value was left out,
    // rather than never given.
    options.player_options.frame_rate = 12;
    OpenRun run(options);
    ImGuiIO& io = ImGui::GetIO();
    // ImGui looks up its named keys through this map. Without the entry, Ctrl+A would not select
    // the text, and the typed characters would be inserted into the old URL instead of replacing
    // it.
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    run.frame();
    auto rs = run.frame();
    // The base URL row: checked, its text the URL. Select all, type "::".
    const gui_widgets::WidgetRecord* text = dialogs_find(rs, "https://base.example/");
    ASSERT_NE(text, nullptr);
    // Clicking into the field gives it the keyboard focus, which it keeps for the rest of the
    // test; the second edit needs no click.
    run.gui.move(dialogs_centre(*text));
    run.frame();
    run.gui.press();
    run.frame();
    run.frame();
    io.KeyCtrl = true;
    io.KeysDown[SDL_SCANCODE_A] = true;
    run.frame();
    io.KeyCtrl = false;
    io.KeysDown[SDL_SCANCODE_A] = false;
    // Characters are queued and reach the field with the next frame. Ctrl has been let go by then,
    // since text typed while it is held is not taken as input.
    io.AddInputCharactersUTF8("::");
    run.frame();
    rs = run.frame();
    ASSERT_NE(dialogs_find(rs, "::"), nullptr);
    EXPECT_TRUE(dialogs_find(rs, "::")->checked);  // drawn in the error colour
    ASSERT_NE(dialogs_find(rs, "Start"), nullptr);
    EXPECT_FALSE(dialogs_find(rs, "Start")->enabled);
    // The setting keeps the last valid URL.
    ASSERT_TRUE(run.dialog.options().player_options.base_url);
    EXPECT_EQ(run.dialog.options().player_options.base_url->as_str(), "https://base.example/");
    // Fixed again, Start sends the options without a frame rate.
    io.KeyCtrl = true;
    io.KeysDown[SDL_SCANCODE_A] = true;
    run.frame();
    io.KeyCtrl = false;
    io.KeysDown[SDL_SCANCODE_A] = false;
    io.AddInputCharactersUTF8("https://fixed.example/");
    run.frame();
    rs = run.frame();
    ASSERT_NE(dialogs_find(rs, "Start"), nullptr);
    EXPECT_TRUE(dialogs_find(rs, "Start")->enabled);
    // Clears the queue, so that the count of one below belongs to the click on Start.
    run.events.take();
    run.gui.move(dialogs_centre(*dialogs_find(rs, "Start")));
    run.frame();
    run.gui.press();
    run.frame();
    run.frame();
    auto events = run.events.take();
    ASSERT_EQ(events.size(), 1u);
    // any_cast needs the exact stored type, the shared pointer and not the request itself; any
    // other type throws.
    auto request = std::any_cast<std::shared_ptr<OpenMovieRequest>>(events[0].payload);
    EXPECT_EQ(request->content.url.as_str(), "https://example.org/a.swf");
    EXPECT_FALSE(request->options.player_options.frame_rate);
    ASSERT_TRUE(request->options.player_options.base_url);
    EXPECT_EQ(request->options.player_options.base_url->as_str(), "https://fixed.example/");
    EXPECT_FALSE(run.keep);
}

TEST(OpenDialogTest, ParametersAddAndRemove) {
    LaunchOptions options;
    options.player_options.parameters = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
    OpenRun run(options);
    run.frame();
    auto rs = run.frame();
    std::vector<const gui_widgets::WidgetRecord*> bins;
    for (const auto& r : rs)
        if (r.label == "\U0001F5D1") bins.push_back(&r);
    ASSERT_EQ(bins.size(), 3u);
    // The middle entry is removed because that tells apart more mistakes than an end would: the
    // first and last must both stay, in their order.
    run.gui.move(dialogs_centre(*bins[1]));
    run.frame();
    run.gui.press();
    run.frame();
    run.frame();
    EXPECT_EQ(run.dialog.options().player_options.parameters,
              (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"c", "3"}}));
    rs = run.frame();
    ASSERT_NE(dialogs_find(rs, "Remove all"), nullptr);
    EXPECT_TRUE(dialogs_find(rs, "Remove all")->enabled);
    OpenRun empty;
    rs = empty.frame();
    ASSERT_NE(dialogs_find(rs, "Remove all"), nullptr);
    // Without parameters the button stays visible but cannot be pressed.
    EXPECT_FALSE(dialogs_find(rs, "Remove all")->enabled);
}

TEST(OpenDialogTest, NoPathDisablesStart) {
    OpenRun run(LaunchOptions{}, std::nullopt);
    auto rs = run.frame();
    ASSERT_NE(dialogs_find(rs, "Start"), nullptr);
    EXPECT_FALSE(dialogs_find(rs, "Start")->enabled);
}

TEST(OpenDialogTest, AlignLabels) {
    EXPECT_EQ(stage_align_label(StageAlign{StageAlign::TOP | StageAlign::LEFT}, "en-US"), "Top-Left");
    // Opposite edges cancel out: with top and bottom both set and no side given, the label is that
    // of the centre.
    EXPECT_EQ(stage_align_label(StageAlign{StageAlign::TOP | StageAlign::BOTTOM}, "en-US"), "Center");
}

// ---- Preferences

TEST(PreferencesTest, SaveWritesChangedKeysOnly) {
    DialogsTempDir dir;
    std::ofstream(dir.path / "preferences.toml")
        << "# mine\nunknown = \"kept\"\ntheme = \"dark\"\nmax_render_rate = \"60\"\n\n[ime]\nenabled = "
           "true\n";
    auto prefs = load(dir.path);
    PreferencesDialog d(prefs, {GraphicsBackend::Vulkan}, {"Speakers"});
    // An edit has two parts, the new value and its flag in `changed`. Saving goes by the flag, not
    // by comparing values, so code that sets one without the other writes nothing or writes an old
    // value.
    d.max_render_rate = MaxRenderRate::Fps144;
    d.changed.max_render_rate = true;
    d.power = PowerPreference::Low;
    d.changed.power = true;
    d.power = PowerPreference::High;  // changed back: still written
    // Choosing the system theme is stored as the absence of the key, so "theme" must be missing
    // from the keys read back.
    d.theme = ThemePreference::System;
    d.changed.theme = true;
    // An empty optional removes the key "enabled", but its table stays: both readers below still
    // see an empty "ime".
    d.ime_enabled.reset();
    d.changed.ime_enabled = true;
    d.language = "en-US";  // not flagged: not written
    // The result is false when saving worked; the file read next proves that it was written.
    EXPECT_FALSE(d.save());
    const std::string text = read(dir.path / "preferences.toml");
    const std::string py = shell(
        "python3 -c \"import tomllib,sys; d=tomllib.load(open(sys.argv[1],'rb')); "
        "print(sorted(d.keys())); print(d['max_render_rate'], d['graphics_power_preference'], "
        "d.get('ime'))\" " +
        (dir.path / "preferences.toml").string());
    // The unflagged language is absent, the theme is gone, and the unknown key survives. The frame
    // rate is the string 144 and the power preference reads "high", although that equals the value
    // from before the two edits.
    EXPECT_EQ(py, "['graphics_power_preference', 'ime', 'max_render_rate', 'unknown']\n144 high {}\n")
        << text;
    EXPECT_NE(text.find("# mine"), std::string::npos);
    // The document as tomlkit (Debian's python3-tomlkit) reads it: the comment
    // and the untouched key stay first, the changed key keeps its place (the
    // string "144"), the new key follows, the removed one is gone.
    const std::string kit = shell(
        "/usr/bin/python3 -c \"import tomlkit,sys; t=open(sys.argv[1]).read(); d=tomlkit.parse(t); "
        "print(list(d.keys())); print(d.as_string() == t, t.index('# mine') < t.index('unknown'), "
        "d['unknown'], d['max_render_rate'] == '144', dict(d['ime']))\" " +
        (dir.path / "preferences.toml").string());
    EXPECT_EQ(kit,
              "['unknown', 'max_render_rate', 'graphics_power_preference', 'ime']\nTrue True kept True {}\n")
        << text;
    // Display refresh rate removes the key.
    PreferencesDialog d2(prefs, {}, {});
    d2.max_render_rate = MaxRenderRate::Display;
    d2.changed.max_render_rate = true;
    EXPECT_FALSE(d2.save());
    EXPECT_EQ(read(dir.path / "preferences.toml").find("max_render_rate"), std::string::npos);
}

TEST(PreferencesTest, RestartNoticeAndLockedRows) {
    DialogsTempDir dir;
    auto prefs = load(dir.path, {"--graphics", "vulkan"});
    PreferencesDialog d(prefs, {GraphicsBackend::Vulkan}, {});
    // Nothing differs from the running settings yet. Setting the power preference to Low brings
    // the notice up and returning to High takes it away, so it follows the current difference and
    // not the fact of an edit.
    EXPECT_FALSE(d.restart_required());
    d.power = PowerPreference::Low;
    EXPECT_TRUE(d.restart_required());
    d.power = PowerPreference::High;
    EXPECT_FALSE(d.restart_required());
    DialogsHeadlessGui gui;
    bool open = true, close = false;
    auto rs = gui.frame([&](auto& r) {
        gui_widgets::Widgets w;
        w.recorder = &r;
        d.show("en-US", w, "Read-Only (Set by CLI)", &open, &close);
    });
    // The graphics row is a label with the command line's choice.
    EXPECT_NE(dialogs_find(rs, "Vulkan"), nullptr);
    EXPECT_EQ(dialogs_find(rs, "combo:Vulkan"), nullptr);
    EXPECT_NE(dialogs_find(rs, "combo:Display Refresh Rate"), nullptr);
}

TEST(PreferencesTest, ClearEmptiesRecents) {
    DialogsTempDir dir;
    std::ofstream(dir.path / "recents.toml")
        << "# kept\n[[recent]]\nurl = \"https://example.org/a.swf\"\nname = \"a\"\n";
    auto prefs = load(dir.path);
    PreferencesDialog d(prefs, {}, {});
    EXPECT_FALSE(d.clear_recents());
    const std::string py =
        shell("python3 -c \"import tomllib,sys; print(tomllib.load(open(sys.argv[1],'rb')))\" " +
              (dir.path / "recents.toml").string());
    // An empty array of tables has no TOML form: the key goes with its last table.
    EXPECT_EQ(py, "{}\n") << read(dir.path / "recents.toml");
}

TEST(PreferencesTest, LanguagesSortByIdentifier) {
    // This is not plain string order, which would put "zh-Hant-TW" before "zh-TW" because H sorts
    // before T. Identifiers without a script come before those with one, so it lands last.
    EXPECT_EQ(sorted_languages({"zh-TW", "sr-SP", "en-US", "sr-CS", "zh-CN", "ar-SA", "zh-Hant-TW"}),
              (std::vector<std::string>{"ar-SA", "en-US", "sr-CS", "sr-SP", "zh-CN", "zh-TW", "zh-Hant-TW"}));
    EXPECT_EQ(max_render_rate_name("en-US", MaxRenderRate::Fps144).find("144") != std::string::npos, true);
    EXPECT_EQ(language_name("en-US"), "English (United States)");
    // An identifier without a known name is returned as it is, so the list still has something to
    // show for it.
    EXPECT_EQ(language_name("xx-YY"), "xx-YY");
}

// ---- About

TEST(AboutTest, TimesAsTheCLocaleShowsThem) {
    struct Case {
        const char* text;
        const char* tz;  // the offset as date's TZ sees it
    };
    // POSIX time zones count the other way round: an offset of -05:00 is written XXX5, and +09:30
    // is written XXX-9:30. The date command then prints the time in the text's own offset instead
    // of converting it to the machine's zone.
    const Case cases[] = {
        {"2026-12-17T09:30:05.123Z", "UTC0"},
        {"2024-02-29T23:59:59-05:00", "XXX5"},
        {"2000-01-01T00:00:00+09:30", "XXX-9:30"},
        {"1999-07-04T07:04:00.5+00:00", "UTC0"},
    };
    for (const auto& c : cases) {
        const std::string oracle =
            shell(std::string("LC_ALL=C TZ=") + c.tz + " date -d '" + c.text + "' +%c");
        EXPECT_EQ(format_build_time(c.text) + "\n", oracle) << c.text;
    }
    for (const char* raw :
         {"yesterday", "2026-13-01T00:00:00Z", "2026-02-30T00:00:00Z", "2026-01-01T00:00:00"})
        EXPECT_EQ(format_build_time(raw), raw);
    // Text that is no valid time is returned unchanged, as the loop above checks with plain words,
    // a month 13, a 30 February and a time without an offset. The list of features just gains a
    // space after each comma.
    EXPECT_EQ(format_features("a,b,c"), "a, b, c");
    EXPECT_EQ(format_features("single"), "single");
    // A PNG file starts with one byte that is not text, followed by the letters PNG, hence the
    // offset of 1.
    EXPECT_EQ(about_logo_png().substr(1, 3), "PNG");
    auto logo = decode_about_logo();
    ASSERT_TRUE(logo);
    // Four bytes per pixel. The cast to size_t comes before the multiplications, so they are done
    // in the wide type.
    EXPECT_EQ(logo->rgba.size(), size_t(logo->width) * logo->height * 4);
}

// ---- select path

TEST(SelectPathTest, OrderAndFilter) {
    DialogsTempDir dir;
    dir.file("sub/b.swf");
    dir.file("c.swf");
    dir.file("apple.swf");
    dir.file("Zoo.swf");
    dir.file("MOVIE.SWF");
    dir.file(".swf");
    dir.file("sub/deeper/d.swf");
    // A file of another type is listed as well: the walk collects candidates of all extensions,
    // and filtering is a separate step.
    dir.file("sub/A.txt");
    fs::create_directories(dir.path / "elsewhere");
    dir.file("elsewhere/linked.swf");
    // A link to a file is listed under the link's name, but a link to a folder is not entered.
    // "elsewhere/linked.swf" therefore appears once and not again under "zlinkdir", and a link
    // that points back up cannot make the walk endless.
    fs::create_symlink(dir.path / "elsewhere/linked.swf", dir.path / "link.swf");
    fs::create_directory_symlink(dir.path / "elsewhere", dir.path / "zlinkdir");
    std::vector<std::string> names;
    for (const auto& c : select_path_candidates(dir.path)) names.push_back(c.display_name);
    // Files first at each level, case folded; then each directory with its contents.
    EXPECT_EQ(names, (std::vector<std::string>{".swf", "apple.swf", "c.swf", "link.swf", "MOVIE.SWF",
                                               "Zoo.swf", "elsewhere/linked.swf", "sub/A.txt", "sub/b.swf",
                                               "sub/deeper/d.swf"}));
    // The same order by a Python model of the rule.
    const std::string model = shell("python3 - " + dir.path.string() +
                                    " <<'PY'\n"
                                    "import os, sys\n"
                                    "root = sys.argv[1]\n"
                                    "def walk(d):\n"
                                    "    es = [os.path.join(d, e) for e in os.listdir(d)]\n"
                                    "    key = lambda p: p.lower().encode()\n"
                                    "    files = sorted([e for e in es if not os.path.isdir(e)], key=key)\n"
                                    "    dirs = sorted([e for e in es if os.path.isdir(e)], key=key)\n"
                                    "    for f in files:\n"
                                    "        if os.path.isfile(f): print(os.path.relpath(f, root))\n"
                                    "    for s in dirs:\n"
                                    "        if not os.path.islink(s): walk(s)\n"
                                    "walk(root)\n"
                                    "PY");
    std::string ours;
    for (const auto& n : names) ours += n + "\n";
    // The expected list above is written by hand; the model sorts the same folder by lower-cased
    // path, so the two checks do not depend on each other.
    EXPECT_EQ(ours, model);
    EXPECT_TRUE(matches_extension("a/b.swf", "swf"));
    // The comparison respects case, a name that starts with its only dot has no extension, and a
    // dot in a folder name does not count.
    EXPECT_FALSE(matches_extension("MOVIE.SWF", "swf"));
    EXPECT_FALSE(matches_extension(".swf", "swf"));
    EXPECT_FALSE(matches_extension("a.b/noext", "swf"));
}

TEST(SelectPathTest, SelectAnswersOnceAndCloseGoesUnanswered) {
    DialogsTempDir dir;
    dir.file("a.swf");
    dir.file("sub/b.swf");
    std::vector<std::optional<fs::path>> answers;
    auto config = std::make_shared<SelectPathDialogConfiguration>();
    config->folder = dir.path;
    config->title = "Select Root Movie";
    config->button = "Select";
    config->extension = "swf";
    config->answer = [&](std::optional<fs::path> p) { answers.push_back(p); };
    DialogsMenuRun run;
    DialogDescriptor d;
    d.kind = DialogDescriptor::Kind::SelectPath;
    d.select = config;
    run.vgui.dialogs().open_dialog(std::move(d));
    // The walk runs off the GUI thread; the list shows once it is complete.
    for (int i = 0; i < 500 && !run.vgui.dialogs().select_path->complete(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above lasts at most 500 rounds of 10 ms, about five seconds; a walk that is still
    // running then fails here instead of hanging the test.
    ASSERT_TRUE(run.vgui.dialogs().select_path->complete());
    auto rs = run.frame(nullptr, false);
    ASSERT_NE(dialogs_find(rs, "Select"), nullptr);
    // Nothing is selected at first, so there is nothing to answer with.
    EXPECT_FALSE(dialogs_find(rs, "Select")->enabled);
    run.click(nullptr, "sub/b.swf");
    rs = run.frame(nullptr, false);
    EXPECT_TRUE(dialogs_find(rs, "Select")->enabled);
    // Clicking the selected entry clears the selection.
    run.click(nullptr, "sub/b.swf");
    rs = run.frame(nullptr, false);
    EXPECT_FALSE(dialogs_find(rs, "Select")->enabled);
    run.click(nullptr, "a.swf");
    run.click(nullptr, "Select");
    ASSERT_EQ(answers.size(), 1u);
    // The answer is the full path below the configured folder, not the relative name the list
    // shows.
    EXPECT_EQ(*answers[0], dir.path / "a.swf");
    EXPECT_FALSE(run.vgui.dialogs().select_path);
}

// The list is empty, and Select disabled, until the walk has finished; a
// dialog dropped before then leaves the walk writing only into its own state.
TEST(SelectPathTest, ListShowsWhenTheWalkIsComplete) {
    DialogsTempDir dir;
    dir.file("a.swf");
    auto config = std::make_shared<SelectPathDialogConfiguration>();
    config->folder = dir.path;
    config->title = "Select Root Movie";
    config->button = "Select";
    config->extension = "swf";
    int answers = 0;
    config->answer = [&](std::optional<fs::path>) { ++answers; };
    std::vector<std::function<void()>> jobs;
    // Keeps the job instead of running it, so the test itself decides when the walk happens and
    // needs no waiting.
    auto held = [&](std::function<void()> job) { jobs.push_back(std::move(job)); };
    SelectPathDialog dialog(config, held);
    ASSERT_EQ(jobs.size(), 1u);
    DialogsHeadlessGui gui;
    auto draw = [&] {
        return gui.frame([&](std::vector<gui_widgets::WidgetRecord>& rs) {
            gui_widgets::Widgets w;
            w.recorder = &rs;
            dialog.show("en-US", w);
        });
    };
    auto rs = draw();
    EXPECT_FALSE(dialog.complete());
    EXPECT_EQ(dialogs_find(rs, "a.swf"), nullptr);
    ASSERT_NE(dialogs_find(rs, "Select"), nullptr);
    EXPECT_FALSE(dialogs_find(rs, "Select")->enabled);
    // Runs the walk here, on the test's own thread; the frames that follow must show its result.
    jobs[0]();
    draw();
    rs = draw();
    EXPECT_TRUE(dialog.complete());
    EXPECT_NE(dialogs_find(rs, "a.swf"), nullptr);
    ASSERT_EQ(dialog.candidates.size(), 1u);
    // Dropped before its walk ran: the walk still runs safely, nobody is answered twice.
    {
        // Destroyed at the end of this block while its job is still held. The job runs afterwards,
        // so whatever it writes to has to be owned by the job as well and not by the dialog alone.
        SelectPathDialog early(config, held);
        ASSERT_EQ(jobs.size(), 2u);
    }
    jobs[1]();
    // The single answer belongs to the dropped dialog, since the first one is still open and
    // unanswered. Running the late walk adds no second one.
    EXPECT_EQ(answers, 1);
}

// ---- bookmarks

TEST(BookmarksTest, AddRemoveAndEditKeepTheFile) {
    DialogsTempDir dir;
    std::ofstream(dir.path / "bookmarks.toml")
        << "# my bookmarks\n[[bookmark]]\nurl = \"https://example.org/one.swf\"\nname = \"one\"\n\n"
           "[[bookmark]]\nurl = \"not a url\"\nname = \"broken\"\n\n"
           "[[bookmark]]\nurl = \"https://example.org/three.swf\"\nname = \"three\"\ndir = \"/tmp\"\n";
    auto prefs = load(dir.path);
    EXPECT_TRUE(prefs.have_bookmarks());
    DialogsMenuRun run(&prefs);
    // The Bookmarks menu lists the two readable ones.
    auto rs = run.open_menu(nullptr, "Bookmarks");
    EXPECT_NE(dialogs_find(rs, "one"), nullptr);
    EXPECT_EQ(dialogs_find(rs, "broken"), nullptr);
    EXPECT_NE(dialogs_find(rs, "three"), nullptr);
    // Choosing a bookmark sends a request to open it, carrying the bookmark's URL; it does not
    // load anything by itself here.
    run.click(nullptr, "three");
    auto events = run.events.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::any_cast<std::shared_ptr<OpenMovieRequest>>(events[0].payload)->content.url.as_str(),
              "https://example.org/three.swf");

    BookmarksDialog manage(prefs, nullptr, run.events.proxy);
    manage.select(0);
    // The index counts the tables in the file, including the unreadable one that the menu leaves
    // out. Index 2 is therefore "three", although it is only the second entry on display.
    manage.remove(2);  // the third table of the file
    // Removing a table shifts the indices behind it, and the selection is dropped even though
    // entry 0 was selected and not removed.
    EXPECT_FALSE(manage.selected);
    const std::string py = shell(
        "python3 -c \"import tomllib,sys; d=tomllib.load(open(sys.argv[1],'rb')); print([b['name'] for b in "
        "d['bookmark']])\" " +
        (dir.path / "bookmarks.toml").string());
    // The unreadable entry is still there: rewriting the file keeps what the program could not
    // interpret.
    EXPECT_EQ(py, "['one', 'broken']\n");
    EXPECT_NE(read(dir.path / "bookmarks.toml").find("# my bookmarks"), std::string::npos);

    BookmarkAddDialog add(
        &prefs,
        frontend_utils::ContentDescriptor{*url::Url::parse("https://example.org/movies/My%20Game.swf"), {}},
        nullptr);
    EXPECT_EQ(add.name, "My Game.swf");
    EXPECT_TRUE(add.save());
    const std::string py2 = shell(
        "python3 -c \"import tomllib,sys; d=tomllib.load(open(sys.argv[1],'rb')); "
        "print(d['bookmark'][-1])\" " +
        (dir.path / "bookmarks.toml").string());
    // The new table is appended at the end. Its URL stays percent-encoded, its name is the decoded
    // suggestion, and no folder key is written because none was given.
    EXPECT_EQ(py2, "{'url': 'https://example.org/movies/My%20Game.swf', 'name': 'My Game.swf'}\n");
    BookmarkAddDialog empty(&prefs, std::nullopt, nullptr);
    EXPECT_EQ(empty.name, "");
    // Without a name and a URL nothing is saved, and the result is false. Here true means success,
    // the reverse of what saving the preferences returns.
    EXPECT_FALSE(empty.save());
}

TEST(BookmarksTest, AFailedWriteIsShownOncePerFile) {
    DialogsTempDir dir;
    auto prefs = load(dir.path);
    DialogsMenuRun run(&prefs);
    // Puts a plain file where the folder was. Creating anything below that path must then fail,
    // even for a user whom file permissions would not stop.
    fs::remove_all(dir.path);
    std::ofstream(dir.path) << "a file where the folder was";
    BookmarkAddDialog add(
        &prefs, frontend_utils::ContentDescriptor{*url::Url::parse("https://example.org/a.swf"), {}},
        nullptr);
    auto& dialogs = run.vgui.dialogs();
    const WriteFailed failed = [&](std::string_view f, const std::string& t) {
        dialogs.report_write_failure(f, t);
    };
    add.save(failed);
    ASSERT_TRUE(dialogs.message);
    EXPECT_EQ(dialogs.message->message.value, "Could not write bookmarks to disk");
    // Dismisses the message, so that the second failure would be visible if it were reported
    // again.
    dialogs.message.reset();
    add.save(failed);
    EXPECT_FALSE(dialogs.message);
    // Puts a folder back at the path the preferences and the temporary folder object still refer
    // to.
    fs::remove(dir.path);
    fs::create_directories(dir.path);
}

// ---- export

TEST(ExportTest, BundleNames) {
    struct Case {
        const char* url;
        const char* name;
    };
    // Only the last extension goes, so "a.b.swf" gives "a.b" and ".swf" gives an empty name.
    // Unlike a suggested bookmark name, this one stays percent-encoded. A URL without a file name
    // falls back to "exported".
    const Case cases[] = {{"https://example.org/game.swf", "game"},
                          {"https://example.org/a.b.swf", "a.b"},
                          {"https://example.org/.swf", ""},
                          {"https://example.org/", "exported"},
                          {"https://example.org/My%20Game.swf", "My%20Game"},
                          {"data:,x", "exported"},
                          {"https://example.org/noext", "noext"}};
    for (const auto& c : cases) EXPECT_EQ(suggested_bundle_name(*url::Url::parse(c.url)), c.name) << c.url;
}

TEST(ExportTest, LocalMovieWithContentRootReadsBack) {
    DialogsTempDir dir;
    const fs::path movie = dir.file("root/sub/a.swf", "FWS-movie");
    dir.file("root/sub/b.png", "png");
    dir.file("root/other.txt", "other");
    ExportBundleRequest request{{}, *frontend_utils::file_url_of_path(movie), dir.path / "root"};
    request.options.quality = render::StageQuality::Low;
    // Runs the folder walk inside the constructor, so the file list is complete on the next line.
    ExportBundleDialog dialog(request, nullptr, [](std::function<void()> job) { job(); });
    ASSERT_TRUE(dialog.local);
    ASSERT_EQ(dialog.files.size(), 3u);
    std::vector<fs::path> chosen;
    for (auto& f : dialog.files) {
        // Picks the movie and the picture beside it and leaves out "other.txt", which lies one
        // level higher.
        f.selected = f.name.rfind("sub/", 0) == 0;
        if (f.selected) chosen.push_back(f.path);
    }
    const fs::path out = dir.path / "out.vndl";
    AtomicExportStatus status;
    perform_export(out, "a", request.options, request.movie_url, chosen, status);
    ASSERT_EQ(status.get(), ExportStatus::Finished);
    const std::string py = shell(
        "python3 -c \"import zipfile,tomllib,sys; z=zipfile.ZipFile(sys.argv[1]); "
        "print(sorted(z.namelist())); "
        "t=tomllib.loads(z.read('vindle-bundle.toml').decode()); print(t['bundle'], t['player'])\" " +
        out.string());
    // The stored names are relative to the folder the chosen files share: root/sub/a.swf becomes
    // content/a.swf. The movie's URL is rewritten to match, so the bundle holds no path of the
    // machine it was made on.
    EXPECT_EQ(
        py,
        "['content/a.swf', 'content/b.png', 'vindle-bundle.toml']\n{'name': 'a', 'url': 'file:///a.swf'} "
        "{'quality': 'low'}\n");
    // Reads the result with the program's own loader as well, after the check with Python's zip
    // and TOML modules.
    auto bundle = frontend_utils::Bundle::from_path(out);
    ASSERT_TRUE(bundle) << bundle.error().to_string();
    EXPECT_EQ(bundle->information.url.as_str(), "file:///a.swf");
    auto bytes = bundle->source.read_content("/a.swf");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "FWS-movie");
    // No temporary file is left beside it.
    size_t entries = 0;
    // Counts the entries directly in the folder; a leftover temporary file would make it three.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path)) ++entries;
    EXPECT_EQ(entries, 2u);  // root/ and out.vndl
}

TEST(ExportTest, FailuresLeaveNoFileAndCancelIsShown) {
    DialogsTempDir dir;
    const fs::path movie = dir.file("m.swf");
    const fs::path out = dir.path / "out.vndl";
    AtomicExportStatus status;
    // A local movie with every file deselected.
    perform_export(out, "m", {}, *frontend_utils::file_url_of_path(movie), {}, status);
    // A local movie needs at least one file, so an empty choice ends as Failed before any file
    // appears.
    EXPECT_EQ(status.get(), ExportStatus::Failed);
    EXPECT_FALSE(fs::exists(out));
    // An existing bundle is not replaced by a failed export.
    std::ofstream(out) << "old";
    perform_export(out, "m", {}, *frontend_utils::file_url_of_path(movie), {dir.path / "missing.swf"},
                   status);
    // A chosen file that cannot be read ends as WriteFailed, a status of its own, and the old
    // bundle keeps its content because the target is not touched until the export has succeeded.
    EXPECT_EQ(status.get(), ExportStatus::WriteFailed);
    EXPECT_EQ(read(out), "old");
    perform_export(std::nullopt, "m", {}, *frontend_utils::file_url_of_path(movie), {}, status);
    // No output path means that the user left the file picker without choosing one.
    EXPECT_EQ(status.get(), ExportStatus::Canceled);
    // A movie of another scheme: only the bundle file.
    perform_export(out, "web", {}, *url::Url::parse("https://example.org/w.swf"), {}, status);
    // The same empty choice that failed for the local movie is fine here: a web movie is referred
    // to by its URL and brings no content along.
    EXPECT_EQ(status.get(), ExportStatus::Finished);
    const std::string py = shell(
        "python3 -c \"import zipfile,sys; print(zipfile.ZipFile(sys.argv[1]).namelist())\" " + out.string());
    EXPECT_EQ(py, "['vindle-bundle.toml']\n");

    ExportBundleDialog dialog({{}, *url::Url::parse("https://example.org/w.swf"), std::nullopt}, nullptr);
    EXPECT_FALSE(dialog.local);
    // Sets the status by hand to draw the result without running an export.
    dialog.status->set(ExportStatus::Canceled);
    DialogsHeadlessGui gui;
    auto rs = gui.frame([&](auto& r) {
        gui_widgets::Widgets w;
        w.recorder = &r;
        dialog.show("en-US", w);
    });
    EXPECT_NE(dialogs_find(rs, "Exporting failed."), nullptr);
    EXPECT_NE(dialogs_find(rs, "Canceled by user."), nullptr);
}

// Each thread of the program carries every thread-local object of it (the
// GUI's text caches among them) at the top of its own stack. SDL starts its
// audio thread with a stack of 64 KiB: when those objects leave no room in
// it, the thread cannot start and the player has no sound.
TEST(ThreadLocals, LeaveRoomForSdlsAudioThread) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t thread;
    // pthread_create returns the error number itself and does not set errno, which is why the
    // message below is made from `started`. The thread's body is empty: being able to start is the
    // whole test.
    const int started = pthread_create(
        &thread, &attr, [](void*) -> void* { return nullptr; }, nullptr);
    // Released before the assertion, which leaves the function when the thread did not start.
    pthread_attr_destroy(&attr);
    ASSERT_EQ(started, 0) << std::strerror(started);
    pthread_join(thread, nullptr);
}

}  // namespace
}  // namespace vindle::desktop::gui
