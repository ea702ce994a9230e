/*
 * Loads a SWF from a byte vector into a player, runs its first frame, and lets a test inject
 * events and read back what the movie did. The log and UI backends move into the player, so they
 * write to records that MoviePlayer shares with them and can still read afterwards. The
 * constructor does all the loading. After it, each send or step empties the trace list, delivers
 * its events and returns the traces they left, while UI requests pile up in the UiRecord until the
 * test clears them.
 */
#pragma once
// A player over one movie for the input tests: trace output collected, a UI
// backend that records what it is asked, and steps that a `Key` listener of
// the movie runs (the key code picks the step).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/avm1/player_engine.hpp"
#include "core/avm1/tests/tree_test_util.hpp"
#include "core/backend/ui.hpp"
#include "core/input.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::avm1::testing {

struct InputTraceLog final : LogBackend {
    explicit InputTraceLog(std::shared_ptr<std::vector<std::string>> out) : out_(std::move(out)) {}
    void avm_trace(std::string_view text) override { out_->emplace_back(text); }
    std::shared_ptr<std::vector<std::string>> out_;
};

// What the UI backend was asked, and how it answers.
struct UiRecord {
    // Both answer and record: set_mouse_visible writes it, and mouse_visible reads it back.
    bool visible = true;
    bool refuse_fullscreen = false;
    MouseCursor cursor = MouseCursor::Arrow;
    // Gets "show", "hide", "fullscreen on" and "fullscreen off" in the order asked; cursor and
    // clipboard changes only update their own fields.
    std::vector<std::string> calls;
    // "open" and "close" of the virtual keyboard, in order.
    std::vector<std::string> keyboard;
    std::string clipboard;
};

class RecordingUi final : public UiBackend {
public:
    explicit RecordingUi(std::shared_ptr<UiRecord> r) : r_(std::move(r)) {}
    bool mouse_visible() override { return r_->visible; }
    void set_mouse_visible(bool v) override {
        r_->visible = v;
        r_->calls.push_back(v ? "show" : "hide");
    }
    void set_mouse_cursor(MouseCursor c) override { r_->cursor = c; }
    std::string clipboard_content() override { return r_->clipboard; }
    // Availability follows from the text: an empty clipboard counts as none.
    bool clipboard_available() override { return !r_->clipboard.empty(); }
    void set_clipboard_content(std::string_view text) override { r_->clipboard = text; }
    // The request is recorded before it is refused, so a refused attempt still shows up in
    // `calls`. The refusal covers leaving fullscreen as well as entering it.
    std::expected<void, std::string> set_fullscreen(bool on) override {
        r_->calls.push_back(on ? "fullscreen on" : "fullscreen off");
        if (r_->refuse_fullscreen) return std::unexpected(std::string("refused"));
        return {};
    }
    void display_root_movie_download_failed_message(bool, std::string_view) override {}
    void message(std::string_view) override {}
    void open_virtual_keyboard() override { r_->keyboard.emplace_back("open"); }
    void close_virtual_keyboard() override { r_->keyboard.emplace_back("close"); }
    std::string language() override { return "en-US"; }
    void display_unsupported_video(const url::Url&) override {}
    void load_device_font(const FontQuery&, const RegisterFontCallback&) override {}
    bool device_fonts_as_on_windows() override { return false; }
    std::vector<FontQuery> sort_device_fonts(const FontQuery&, const RegisterFontCallback&) override {
        return {};
    }
    std::optional<DialogFuture<FileDialogResult>> display_file_open_dialog(
        const std::vector<FileFilter>&) override {
        return std::nullopt;
    }
    std::optional<DialogFuture<MultiFileDialogResult>> display_file_open_dialog_multiple(
        const std::vector<FileFilter>&) override {
        return std::nullopt;
    }
    std::optional<DialogFuture<FileDialogResult>> display_file_save_dialog(std::string_view,
                                                                           std::string_view) override {
        return std::nullopt;
    }
    void close_file_dialog() override {}

private:
    std::shared_ptr<UiRecord> r_;
};

class MoviePlayer {
public:
    MoviePlayer(const std::vector<uint8_t>& bytes, const std::function<void(PlayerBuilder&)>& configure = {},
                bool refuse_fullscreen = false) {
        // Set before the player exists, so a request made by the script of the first frame is
        // refused too.
        ui_->refuse_fullscreen = refuse_fullscreen;
        // The process id keeps parallel test processes apart, the counter several players in one
        // process: process 4242 gets names ending in 4242-0, then 4242-1.
        dir_ = std::filesystem::temp_directory_path() /
               ("vindle-avm1-movie-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(dir_);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the fetch reads it.
        std::ofstream(dir_ / "movie.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        PlayerBuilder b;
        b.with_navigator(std::make_unique<NullNavigatorBackend>(dir_, NullSpawner(executor_)))
            .with_log(std::make_unique<InputTraceLog>(traces_))
            .with_ui(std::make_unique<RecordingUi>(ui_))
            .with_hooks(frame_hooks_with_avm1());
        // Runs after the defaults are in place and just before build(). An empty std::function
        // would throw if called, hence the test.
        if (configure) configure(b);
        player_ = b.build();
        player_->lock()->fetch_root_movie("movie.swf", {}, nullptr);
        // The fetch leaves its work to the executor; draining it here lets the load finish before
        // the first frame runs.
        executor_->run_until_idle();
        player_->lock()->set_viewport_dimensions(550, 400, 1.0);
        // Traces of this first frame stay in the list. A test that wants them must call take()
        // before send() or step(), which drop them.
        player_->lock()->run_frame();
    }
    ~MoviePlayer() {
        player_.reset();
        executor_.reset();
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // The traces so far, joined by "|", and forgotten.
    std::string take() {
        std::string out;
        for (const auto& t : *traces_) out += (out.empty() ? "" : "|") + t;
        traces_->clear();
        return out;
    }
    // Hands an event to the player; the traces it caused.
    std::string send(const PlayerEvent& e) {
        take();
        player_->lock()->handle_event(e);
        return take();
    }
    // Runs step `n` (a press and release of key 65 + n); the traces it caused.
    std::string step(uint32_t n) {
        take();
        // Step 2 presses key 67 with the character 'c'. Steps 0 to 25 stay within the letters.
        player_->lock()->handle_event(PlayerEvent::key_down(KeyCode{65 + n}, U'a' + n));
        player_->lock()->handle_event(PlayerEvent::key_up(KeyCode{65 + n}, U'a' + n));
        return take();
    }
    SharedPlayerRef& player() { return player_; }
    UiRecord& ui() { return *ui_; }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path dir_;
    std::shared_ptr<LocalExecutor> executor_ = std::make_shared<LocalExecutor>();
    std::shared_ptr<std::vector<std::string>> traces_ = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<UiRecord> ui_ = std::make_shared<UiRecord>();
    SharedPlayerRef player_;
};

// A DefineEditText tag: an editable field without a font, 200 x 50 pixels,
// holding "0123456789".
inline tests::Bytes ten_character_field_tag(uint16_t id) {
    tests::SwfBuilder b;
    // Coordinates are in twips, 20 to a pixel: 4000 / 20 = 200 and 1000 / 20 = 50.
    b.u16(id).rect(0, 4000, 0, 1000).u16(0x80).str("").str("0123456789");
    return tests::tag(37, b.take());
}

// Same format as MoviePlayer::take, but the list is left as it was.
inline std::string input_traces_joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : "|") + s;
    return out;
}

}  // namespace vindle::avm1::testing
