// System, System.capabilities, System.security and the placeholder classes:
// serverString against a Python builder of the key list, the getters and
// setters from scripts, the sandbox names and the stubs recorded once.
#include <cstdio>
#include <string>
#include <vector>

#include "core/avm1/globals/globals_movie.hpp"
#include "core/avm1/globals/system/system.hpp"
#include "core/avm1/tests/classes_test_util.hpp"
#include "core/backend/ui.hpp"
#include "render/backend/null.hpp"

namespace vindle::avm1::testing {
namespace {

using S = SystemSettings;

// Feeds the input to the Python script and returns what it prints, split into lines. The input
// travels through a temporary file because popen opened for reading gives access to the output of
// the command only.
std::vector<std::string> model_lines(const std::string& input) {
    const std::string in_path = "/tmp/vindle-system-model-" + std::to_string(::getpid());
    if (FILE* f = std::fopen(in_path.c_str(), "w")) {
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
    }
    const std::string cmd =
        std::string("python3 ") + VINDLE_SOURCE_DIR + "/core/avm1/tests/system_model.py < " + in_path;
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        // pclose waits for the command and returns its status, so a script that exits with an
        // error fails the test here and not merely through missing lines.
        EXPECT_EQ(pclose(p), 0);
    }
    // The file goes only after pclose has waited for the script, which may read from it until
    // then.
    std::remove(in_path.c_str());
    std::vector<std::string> lines;
    size_t start = 0;
    // A line counts only once its newline is found: "a\nb" yields just "a". Output cut off in the
    // middle of a line therefore shows up as a wrong line count in the caller.
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] == '\n') {
            lines.push_back(out.substr(start, i - start));
            start = i + 1;
        }
    return lines;
}

// Builds the string in C++ for each settings row and player version, collects the same inputs as
// text, and has the Python script answer them all in one run. Both sides must stay in the same
// order, since they are compared by index.
TEST(Capabilities, ServerStringAgreesWithPythonBuilder) {
    // Each float is paired with its decimal text, so the model's input doesn't depend on the float
    // formatting under test. The manufacturer likewise has a second form for the model, with a
    // space written as %20 because spaces separate the fields.
    struct Case {
        uint32_t mask;
        uint8_t os;
        S::Manufacturer manufacturer;
        const char* manufacturer_arg;
        uint8_t language, color, player_type;
        float ar;
        const char* ar_text;
        float dpi;
        const char* dpi_text;
        uint32_t w, h;
    };
    using K = S::Manufacturer::Kind;
    // The masks 0x5555 and 0xAAAA complement each other, so each of the low sixteen bits is seen
    // both set and clear. The rows also take in a screen size of 0 by 0 and the largest 32-bit
    // width.
    const Case cases[] = {
        {0, 0, {K::Windows, ""}, "Windows", 3, 0, 0, 1.0f, "1", 72.0f, "72", 800, 600},
        {S::CAPABILITY_MASK,
         8,
         {K::Macintosh, ""},
         "Macintosh",
         9,
         1,
         1,
         1.5f,
         "1.5",
         96.5f,
         "96.5",
         1920,
         1080},
        {0x5555, 7, {K::Linux, ""}, "Linux", 16, 2, 2, 0.9f, "0.9", 120.25f, "120.25", 0, 0},
        {0xAAAA,
         3,
         {K::Other, "Acme Corp/X"},
         "other:Acme%20Corp/X",
         20,
         0,
         3,
         0.1f,
         "0.1",
         0.3f,
         "0.3",
         1,
         2},
        {S::AUDIO | S::ACCESSIBILITY | S::AV_HARDWARE,
         5,
         {K::Windows, ""},
         "Windows",
         3,
         0,
         0,
         1.0f,
         "1",
         1e-3f,
         "0.001",
         4294967295u,
         7},
    };
    std::string input;
    std::vector<std::string> ours;
    for (const Case& c : cases) {
        for (uint8_t pv = 6; pv <= 10; ++pv) {
            S s;
            s.capabilities = c.mask;
            s.os = c.os;
            s.manufacturer = c.manufacturer;
            s.language = c.language;
            s.screen_color = c.color;
            s.player_type = c.player_type;
            s.pixel_aspect_ratio = c.ar;
            s.screen_dpi = c.dpi;
            ours.push_back(system::server_string(s, pv, {c.w, c.h}));
            // One line of eleven fields goes out per string built, in the order the script reads
            // them. A field added to Case has to be added here and in the script together.
            input += std::to_string(c.mask) + " " + std::to_string(pv) + " " + std::to_string(c.os) + " " +
                     c.manufacturer_arg + " " + std::to_string(c.language) + " " + std::to_string(c.color) +
                     " " + std::to_string(c.player_type) + " " + c.ar_text + " " + c.dpi_text + " " +
                     std::to_string(c.w) + " " + std::to_string(c.h) + "\n";
        }
    }
    const auto expected = model_lines(input);
    // This has to stop the test on a mismatch, as the loop below indexes both vectors. Five rows
    // with five versions each make 25 lines, so a reported case 7 is row 7 / 5 = 1, counted from
    // zero, with player version 6 + 7 % 5 = 8.
    ASSERT_EQ(expected.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << "case " << i;
}

TEST(Capabilities, ServerStringTable) {
    S s;
    // With an empty mask most flags read f, yet ACC, AVD and LFD read t, so a clear bit doesn't
    // mean f for every key.
    s.capabilities = 0;
    s.manufacturer = {S::Manufacturer::Kind::Windows, ""};
    s.screen_dpi = 72.0f;
    const std::string text = system::server_string(s, 10, {800, 600});
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this prefix. The space in the manufacturer is escaped twice: first to %20,
    // then its percent sign to %25, which gives %2520.
    EXPECT_EQ(
        text.rfind("A=f&SA=f&SV=f&EV=f&MP3=f&AE=f&VE=f&ACC=t&PR=f&SP=f&SB=f&DEB=f&M=Adobe%2520Windows&", 0),
        0u)
        << text;
    EXPECT_TRUE(text.ends_with("&AVD=t&LFD=t&DP=72")) << text;
    EXPECT_NE(text.find("&R=800x600&"), std::string::npos);
    // The maker's name depends on the player version: Macromedia at 8, Adobe at 9 in the last
    // check of this test.
    EXPECT_EQ(system::manufacturer_text(s, 8), "Macromedia Windows");
    EXPECT_EQ(system::version_text(s, 10), "WIN 10,0,0,0");
    EXPECT_EQ(system::version_text(s, 32), "WIN 32,0,0,0");
    s.manufacturer = {S::Manufacturer::Kind::Other, "Acme"};
    // A manufacturer of kind Other has no platform prefix, but the separating space stays, so the
    // text starts with a blank.
    EXPECT_EQ(system::version_text(s, 9), " 9,0,0,0");
    EXPECT_EQ(system::manufacturer_text(s, 9), "Adobe Acme");
}

TEST(Capabilities, FloatTextIsShortestAndLocaleFree) {
    EXPECT_EQ(system::float_text(1.0f), "1");
    EXPECT_EQ(system::float_text(72.0f), "72");
    EXPECT_EQ(system::float_text(0.9f), "0.9");
    EXPECT_EQ(system::float_text(96.5f), "96.5");
    // Negative zero loses its sign in the text.
    EXPECT_EQ(system::float_text(-0.0f), "0");
    // A decimal comma in the C locale would not reach the text.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because a later setlocale call may overwrite the storage the returned
    // pointer refers to.
    const std::string saved = old ? old : "C";
    // Either locale will do, as both write a decimal comma. If neither is installed, setlocale
    // returns null and changes nothing, and the checks inside are skipped.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        EXPECT_EQ(system::float_text(1.5f), "1.5");
        S s;
        s.pixel_aspect_ratio = 1.5f;
        EXPECT_NE(system::server_string(s, 10, {1, 1}).find("&AR=1.5&"), std::string::npos);
    }
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Capabilities, ScreenResolution) {
    S s;
    // The viewport is divided by its scale factor and rounded: 1001 / 2 = 500.5 becomes 501, and
    // 600 / 2 is 300.
    render::NullRenderer r(render::ViewportDimensions{1001, 600, 2.0});
    EXPECT_EQ(system::screen_resolution(s, &r), (std::pair<uint32_t, uint32_t>{501, 300}));
    EXPECT_EQ(system::screen_resolution(s, nullptr), (std::pair<uint32_t, uint32_t>{0, 0}));
    // The settings are filled in from the weaker to the stronger: the second resolution beats the
    // renderer, and screen_resolution then beats both. Without any of these sources the answer is
    // 0 by 0.
    s.second_screen_resolution = std::pair<uint32_t, uint32_t>{10, 20};
    EXPECT_EQ(system::screen_resolution(s, &r), (std::pair<uint32_t, uint32_t>{10, 20}));
    s.screen_resolution = std::pair<uint32_t, uint32_t>{30, 40};
    EXPECT_EQ(system::screen_resolution(s, &r), (std::pair<uint32_t, uint32_t>{30, 40}));
}

TEST(Capabilities, SandboxNames) {
    using T = common::SandboxType;
    EXPECT_EQ(system::sandbox_name(T::Remote), "remote");
    EXPECT_EQ(system::sandbox_name(T::LocalWithFile), "localWithFile");
    EXPECT_EQ(system::sandbox_name(T::LocalWithNetwork), "localWithNetwork");
    EXPECT_EQ(system::sandbox_name(T::LocalTrusted), "localTrusted");
    // Application has no name of its own and shares the one of LocalTrusted.
    EXPECT_EQ(system::sandbox_name(T::Application), "localTrusted");
}

// The null UI, recording what is put on the clipboard.
struct ClipboardUi final : UiBackend {
    // One entry per call, in call order, so a test can check both the texts and how often the
    // clipboard was set.
    std::vector<std::string> set;
    NullUiBackend null;
    void set_clipboard_content(std::string_view text) override { set.emplace_back(text); }
    bool mouse_visible() override { return true; }
    void set_mouse_visible(bool) override {}
    void set_mouse_cursor(MouseCursor) override {}
    std::string clipboard_content() override { return {}; }
    bool clipboard_available() override { return false; }
    std::expected<void, std::string> set_fullscreen(bool) override { return {}; }
    void display_root_movie_download_failed_message(bool, std::string_view) override {}
    void message(std::string_view) override {}
    void open_virtual_keyboard() override {}
    void close_virtual_keyboard() override {}
    std::string language() override { return "en-US"; }
    void display_unsupported_video(const url::Url&) override {}
    void load_device_font(const FontQuery&, const RegisterFontCallback&) override {}
    bool device_fonts_as_on_windows() override { return false; }
    std::vector<FontQuery> sort_device_fonts(const FontQuery&, const RegisterFontCallback&) override {
        return {};
    }
    std::optional<DialogFuture<FileDialogResult>> display_file_open_dialog(
        const std::vector<FileFilter>& f) override {
        return null.display_file_open_dialog(f);
    }
    std::optional<DialogFuture<MultiFileDialogResult>> display_file_open_dialog_multiple(
        const std::vector<FileFilter>& f) override {
        return null.display_file_open_dialog_multiple(f);
    }
    std::optional<DialogFuture<FileDialogResult>> display_file_save_dialog(std::string_view,
                                                                           std::string_view) override {
        return std::nullopt;
    }
    void close_file_dialog() override {}
};

// Settings, stubs and UI belong to the fixture while each run builds a new context pointing at
// them. What one script sets is therefore seen by the test and by later runs in the same test, and
// GoogleTest makes a new fixture for the next test.
class SystemClasses : public ClassesFixture {
protected:
    SystemSettings settings;
    StubCollection stubs;
    ClipboardUi ui;
    // At scale 1.0 this size reaches scripts unchanged, as the 640x480 of the resolution getters.
    render::NullRenderer renderer{render::ViewportDimensions{640, 480, 1.0}};
    common::SwfMovie root_movie;
    // While this is empty, run sets no root movie in the context and scripts read sandboxType as
    // undefined.
    std::optional<common::SandboxType> sandbox;

    // Runs the program with the settings, stubs, UI and renderer in the context.
    std::vector<std::string> run(uint8_t swf_version, const std::string& source) {
        auto bytes = compile_js(source, swf_version);
        // The log is shared by all runs of a fixture, so it is emptied first and the result holds
        // only the traces of this program.
        log.traces.clear();
        arena.mutate([&](gc::Mutation& mc, Root& root) {
            UpdateContext ctx(mc, root.interner);
            ctx.avm1 = &root.avm1;
            ctx.log = &log;
            ctx.player_version = player_version;
            ctx.max_execution_duration = max_duration;
            ctx.avm1_run_start = std::chrono::steady_clock::now();
            ctx.timers = &timers;
            ctx.rng = &rng;
            ctx.needs_render = &needs_render;
            ctx.system = &settings;
            ctx.stubs = &stubs;
            ctx.ui = &ui;
            ctx.renderer = &renderer;
            // The movie's bytes serve only as a valid file to load; what matters here is the
            // sandbox type passed along with them. The movie is kept in a member so that the
            // pointer stored in the context stays valid while the script runs.
            if (sandbox) {
                auto data = common::SwfMovieData::from_data(globals_movie_bytes(), "file:///x.swf",
                                                            std::nullopt, sandbox);
                root_movie = common::SwfMovie::make(mc, std::move(*data));
                ctx.root_swf = &root_movie;
            }
            ActivationId id;
            id.name = "[Test]";
            Activation a = Activation::from_nothing(ctx, std::move(id), swf_version);
            auto r = a.run_actions(slice_of(bytes, swf_version));
            // A script that ends in an error leaves an extra trace, so it fails the comparison
            // with a readable text.
            if (!r) log.traces.push_back("error: " + debug_string(r.error()));
            // Emptied while the mutation is still open, so the movie made with mc isn't kept from
            // one run to the next.
            root_movie = common::SwfMovie();
        });
        return log.traces;
    }
};

TEST_F(SystemClasses, CapabilitiesGetters) {
    // AUDIO is left out, so hasAudio reads false. The three Disable getters read true although
    // none of their bits is set here.
    settings.capabilities = S::ACCESSIBILITY | S::MP3 | S::TLS | S::IME;
    settings.manufacturer = {S::Manufacturer::Kind::Windows, ""};
    settings.os = 0;
    settings.cpu = 3;
    settings.player_type = 2;
    settings.screen_color = 1;
    settings.max_h264_level = "4.0";
    // Negative zero tests the sign as well: the script also traces 1 / pixelAspectRatio, which
    // gives Infinity only if the sign was dropped on the way.
    settings.pixel_aspect_ratio = -0.0f;
    settings.screen_dpi = 96.5f;
    player_version = 10;
    const char* program =
        "var c = System.capabilities; var n = 0; for (var k in c) n++; trace(n);"
        "trace(c.hasAccessibility); trace(c.hasMP3); trace(c.hasAudio); trace(c.hasTLS); trace(c.hasIME);"
        "trace(c.avHardwareDisable); trace(c.localFileReadDisable); trace(c.windowlessDisable);"
        "trace(c.supports32BitProcesses); trace(c.isEmbeddedInAcrobat);"
        "trace(c.pixelAspectRatio); trace(1 / c.pixelAspectRatio); trace(c.screenDPI); trace(c.screenColor);"
        "trace(c.screenResolutionX + 'x' + c.screenResolutionY); trace(c.playerType); "
        "trace(c.cpuArchitecture);"
        "trace(c.os); trace(c.maxLevelIDC); trace(c.manufacturer); trace(c.version); trace(c.language);"
        "c.os = 'changed'; trace(c.os); trace(c.serverString.length > 100);";
    // The leading 33 is the number of properties that for-in lists. The version follows the
    // player, 10, and not the SWF version 8 of the program. The assignment to os has no effect, so
    // "Windows XP" appears a second time.
    EXPECT_EQ(
        joined(run(8, program)),
        "33|true|true|false|true|true|true|true|true|false|false|0|Infinity|96.5|gray|640x480|PlugIn|ARM|"
        "Windows XP|4.0|Adobe Windows|WIN 10,0,0,0|en|Windows XP|true");
}

TEST_F(SystemClasses, LanguageByPlayerVersion) {
    // Player 6 reports the language with its region, en-US, while player 7 shortens it to en.
    player_version = 6;
    EXPECT_EQ(joined(run(6, "trace(System.capabilities.language); trace(System.capabilities.manufacturer);")),
              "en-US|Macromedia Linux");
    player_version = 7;
    EXPECT_EQ(joined(run(7, "trace(System.capabilities.language);")), "en");
    // The new language stays in the settings for the next run, which reads it with player 6 again.
    settings.language = 16;
    player_version = 6;
    EXPECT_EQ(joined(run(6, "trace(System.capabilities.language);")), "zh-CN");
}

TEST_F(SystemClasses, Flags) {
    // The string '0' is turned into a boolean by the rules of the SWF version: up to 6 it becomes
    // the number 0 and so false, from 7 a non-empty string is true. The same assignment therefore
    // gives opposite results in the two runs.
    EXPECT_EQ(joined(run(6, "System.useCodepage = '0'; trace(System.useCodepage);")), "false");
    // The setter writes through to the host's settings, not just to a property of the script
    // object.
    EXPECT_FALSE(settings.use_codepage);
    EXPECT_EQ(joined(run(7, "System.useCodepage = '0'; trace(System.useCodepage);")), "true");
    EXPECT_TRUE(settings.use_codepage);
    EXPECT_EQ(joined(run(7, "System.useCodepage = undefined; trace(System.useCodepage);")), "false");
    EXPECT_EQ(joined(run(8, "System.exactSettings = 0; trace(System.exactSettings);")), "false");
    EXPECT_FALSE(settings.exact_settings);
    // exactSettings is hidden from SWF 5.
    EXPECT_EQ(joined(run(5, "trace(typeof System.exactSettings); trace(typeof System.useCodepage);")),
              "undefined|boolean");
    EXPECT_EQ(joined(run(8, "trace(System.setClipboard('copied')); System.setClipboard(12);")), "undefined");
    // The number 12 arrives as text. Both calls reach the UI, though only the result of the first
    // is traced.
    EXPECT_EQ(ui.set, (std::vector<std::string>{"copied", "12"}));
}

TEST_F(SystemClasses, Security) {
    // allowDomain answers false without an argument and true with one. No sandbox has been chosen
    // yet, so sandboxType is undefined.
    EXPECT_EQ(joined(run(8,
                         "trace(System.security.allowDomain()); trace(System.security.allowDomain('x'));"
                         "trace(System.security.loadPolicyFile('p')); trace(System.security.sandboxType);")),
              "false|true|undefined|undefined");
    for (auto [t, name] : {std::pair{common::SandboxType::Application, "localTrusted"},
                           std::pair{common::SandboxType::Remote, "remote"},
                           std::pair{common::SandboxType::LocalWithFile, "localWithFile"}}) {
        // From here on run creates a root movie with this type, and the getter takes its answer
        // from that.
        sandbox = t;
        EXPECT_EQ(joined(run(8, "trace(System.security.sandboxType);")), name);
    }
}

TEST_F(SystemClasses, ImeAndProduct) {
    // The constants are read-only, so KOREAN keeps its value after the assignment.
    // setEnabled(true) answers false, and addListener doesn't exist on the object.
    EXPECT_EQ(
        joined(run(8,
                   "var i = System.IME; trace(i.getConversionMode()); trace(i.doConversion());"
                   "trace(i.getEnabled()); trace(i.setEnabled(true)); trace(i.KOREAN); trace(i.UNKNOWN);"
                   "i.KOREAN = 'x'; trace(i.KOREAN); trace(typeof i.addListener);")),
        "KOREAN|true|false|false|KOREAN|UNKNOWN|KOREAN|undefined");
    // Checked before the Product script runs, so the count covers the IME calls alone: they give
    // fixed answers without recording a stub.
    EXPECT_EQ(stubs.size(), 0u);
    // The name survives both the assignment and the delete, and is undefined when the constructor
    // gets no argument.
    EXPECT_EQ(joined(run(8,
                         "var p = new System.Product('p'); trace(p.name); p.name = 'q'; delete p.name;"
                         "trace(p.name); trace(p.isRunning()); trace(p.isInstalled()); trace(p.launch());"
                         "trace(new System.Product().name);")),
              "p|p|false|false|undefined|undefined");
}

TEST_F(SystemClasses, PlaceholdersRecordTheirStubsOnce) {
    // Several methods are called twice to show that a repeat adds no second entry.
    // chooseLocalSwfPath is only read, never called, and that alone records its stub.
    const char* program =
        "trace(Accessibility.isActive()); Accessibility.isActive(); trace(Accessibility.sendEvent());"
        "Accessibility.updateProperties(); trace(ASnative(1999, 7)());"
        "trace(AssetCache.getDiskUsage()); AssetCache.purge(); AssetCache.purge();"
        "RemoteLSOUsage.getURLPageSupport(); System.showSettings(); System.showSettings(2); "
        "System.onStatus();"
        "System.security.escapeDomain(); var x = System.security.chooseLocalSwfPath;"
        "var s = new flash.automation.StageCapture(); trace(typeof s); s.capture(); s.capture(); "
        "s.setClipRect();"
        "var g = new flash.automation.ActionGenerator(); g.generateAction(); trace(ASnative(2800, 2)());"
        "var k = new flash.automation.Configuration(); k.toString(); trace(ASnative(2900, 3)());";
    EXPECT_EQ(joined(run(8, program)), "false|undefined|undefined|0|object|undefined|undefined");
    const std::vector<Stub> expected = {
        Stub::avm1_method("Accessibility", "isActive"),
        Stub::avm1_method("Accessibility", "sendEvent"),
        Stub::avm1_method("Accessibility", "updateProperties"),
        Stub::avm1_method("AssetCache", "getDiskUsage"),
        Stub::avm1_method("AssetCache", "purge"),
        Stub::avm1_method("RemoteLSOUsage", "getURLPageSupport"),
        Stub::avm1_method("System", "showSettings"),
        Stub::avm1_method("System", "onStatus"),
        Stub::avm1_method("System.security", "escapeDomain"),
        Stub::avm1_method("System.security", "chooseLocalSwfPath"),
        Stub::avm1_method("flash.automation.StageCapture", "constructor"),
        Stub::avm1_method("flash.automation.StageCapture", "capture"),
        Stub::avm1_method("flash.automation.StageCapture", "setClipRect"),
        Stub::avm1_method("flash.automation.ActionGenerator", "generateAction"),
        Stub::avm1_method("flash.automation.Configuration", "toString"),
    };
    for (const auto& s : expected) EXPECT_TRUE(stubs.contains(s)) << to_string(s);
    // Together with the loop above this makes the match exact: every expected stub is there, and
    // an extra one, from a repeated call or another method, would raise the count above 15.
    EXPECT_EQ(stubs.size(), expected.size());
    // A coercion error of showSettings' argument reaches the script.
    EXPECT_EQ(joined(run(8,
                         "var o = new Object(); o.valueOf = function () { throw 'bad'; };"
                         "try { System.showSettings(o); } catch (e) { trace(e); }")),
              "bad");
}

}  // namespace
}  // namespace vindle::avm1::testing
