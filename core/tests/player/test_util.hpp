/*
 * Builds a player whose loads run to completion inside a test, without a real event loop.
 * TestPlayer creates the executor and the UI record first, then init() hands both to the builder,
 * so the navigator's futures and the load task run on the same executor. load() spawns the task
 * and drives that executor until it is idle. The UI backend moves into the player, while the test
 * reads its messages through the shared record.
 */
#pragma once
// Players for the frame-loop and load tests: a deterministic executor behind the
// null navigator, a UI backend that records the failure messages, and the
// player's fixture movies.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/task.hpp"
#include "core/backend/navigator.hpp"
#include "core/backend/ui.hpp"
#include "core/loader/root_movie.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"

namespace vindle::player_testing {

inline std::filesystem::path fixture_dir() { return std::filesystem::path(VINDLE_TEST_FIXTURES) / "player"; }

// Binary mode keeps the bytes unchanged on each platform. A file that cannot be opened gives an
// empty vector, not an error.
inline std::vector<uint8_t> read_fixture(const std::string& name) {
    std::ifstream in(fixture_dir() / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The download-failure messages the player showed.
struct UiRecord {
    // Each entry holds the body_failed flag, then the error text, in the order the messages came.
    std::vector<std::pair<bool, std::string>> failures;
};

// Records the download failure and passes most other calls to a null backend, so a test needs no
// window, clipboard or dialogs.
class RecordingUi final : public UiBackend {
public:
    explicit RecordingUi(std::shared_ptr<UiRecord> record) : record_(std::move(record)) {}
    bool mouse_visible() override { return null_.mouse_visible(); }
    void set_mouse_visible(bool v) override { null_.set_mouse_visible(v); }
    void set_mouse_cursor(MouseCursor c) override { null_.set_mouse_cursor(c); }
    std::string clipboard_content() override { return null_.clipboard_content(); }
    bool clipboard_available() override { return null_.clipboard_available(); }
    void set_clipboard_content(std::string_view t) override { null_.set_clipboard_content(t); }
    std::expected<void, std::string> set_fullscreen(bool f) override { return null_.set_fullscreen(f); }
    void display_root_movie_download_failed_message(bool body_failed, std::string_view error) override {
        // The view is copied into a string because the record is read after the call has returned.
        record_->failures.emplace_back(body_failed, std::string(error));
    }
    void message(std::string_view t) override { null_.message(t); }
    void open_virtual_keyboard() override {}
    void close_virtual_keyboard() override {}
    std::string language() override { return null_.language(); }
    void display_unsupported_video(const url::Url& u) override { null_.display_unsupported_video(u); }
    void load_device_font(const FontQuery& q, const RegisterFontCallback& r) override {
        null_.load_device_font(q, r);
    }
    bool device_fonts_as_on_windows() override { return false; }
    std::vector<FontQuery> sort_device_fonts(const FontQuery& q, const RegisterFontCallback& r) override {
        return null_.sort_device_fonts(q, r);
    }
    std::optional<DialogFuture<FileDialogResult>> display_file_open_dialog(
        const std::vector<FileFilter>& f) override {
        return null_.display_file_open_dialog(f);
    }
    std::optional<DialogFuture<MultiFileDialogResult>> display_file_open_dialog_multiple(
        const std::vector<FileFilter>& f) override {
        return null_.display_file_open_dialog_multiple(f);
    }
    std::optional<DialogFuture<FileDialogResult>> display_file_save_dialog(std::string_view n,
                                                                           std::string_view d) override {
        return null_.display_file_save_dialog(n, d);
    }
    void close_file_dialog() override {}

private:
    // Shared with TestPlayer::ui, which is how a test reaches the record once this backend belongs
    // to the player.
    std::shared_ptr<UiRecord> record_;
    NullUiBackend null_;
};

// A player whose navigator serves `base` (the fixture folder by default) and
// spawns its futures on `executor`.
struct TestPlayer {
    // The executor and the record get their values before the constructor body runs, so init() can
    // already pass them on.
    std::shared_ptr<LocalExecutor> executor = std::make_shared<LocalExecutor>();
    std::shared_ptr<UiRecord> ui = std::make_shared<UiRecord>();
    SharedPlayerRef player;

    TestPlayer() {
        PlayerBuilder builder;
        init(builder);
    }
    // Takes the builder's settings (a builder chain: `TestPlayer t(PlayerBuilder().with_...)`).
    explicit TestPlayer(PlayerBuilder& builder) { init(builder); }
    ~TestPlayer() {
        // Tasks hold the player: drop them first.
        executor.reset();
    }

    // Adds the navigator and the UI to whatever settings the builder carries, then builds. The
    // spawner must get the same executor that load() drives, or fetches would not advance there.
    void init(PlayerBuilder& builder) {
        player =
            builder
                .with_navigator(std::make_unique<NullNavigatorBackend>(fixture_dir(), NullSpawner(executor)))
                .with_ui(std::make_unique<RecordingUi>(ui))
                .build();
    }

    // Runs load_root_movie to its end and gives its result.
    std::expected<void, loader::Error> load(
        std::string url, std::vector<std::pair<std::string, std::string>> parameters = {},
        std::function<void(const common::HeaderExt&)> on_metadata = nullptr);
};

inline std::expected<void, loader::Error> TestPlayer::load(
    std::string url, std::vector<std::pair<std::string, std::string>> parameters,
    std::function<void(const common::HeaderExt&)> on_metadata) {
    // The outer optional tells whether the task finished, the inner expected whether the load
    // succeeded.
    std::optional<std::expected<void, loader::Error>> result;
    // The lambda captures nothing: its parameters are kept in the coroutine frame, while captures
    // would live in the lambda object and not in the frame.
    auto run = [](LoadTask task, std::optional<std::expected<void, loader::Error>>& out) -> Task<void> {
        out = co_await std::move(task);
    };
    executor->spawn(run(
        load_root_movie(player, Request::get(std::move(url)), std::move(parameters), std::move(on_metadata)),
        result));
    // Runs the load together with the fetches it waits for, until nothing more can proceed.
    executor->run_until_idle();
    // Still empty means the task did not reach its end, which is reported as Cancelled.
    if (!result) return std::unexpected(loader::Error{loader::Error::Cancelled{}});
    return std::move(*result);
}

}  // namespace vindle::player_testing
