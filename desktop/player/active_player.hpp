#pragma once
// One running movie in the desktop window: the core player built with every
// desktop backend and the renderer of the renderer choice.
//
//   ActivePlayerInputs in{options, proxy, movie_url, window, fonts, prefs, MovieRole::Main};
//   in.renderers = ...;                  // the window's render target (see RendererFactory)
//   ActivePlayer player(std::move(in));  // starts loading the root movie
//   player.lock()->tick(ms);             // on the main thread only

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/player.hpp"
#include "desktop/backends/path_allow_list.hpp"
#include "desktop/fonts/font_database.hpp"
#include "desktop/player/executor.hpp"
#include "desktop/player/renderer_choice.hpp"
#include "desktop/settings/global_preferences.hpp"
#include "desktop/settings/launch_options.hpp"
#include "desktop/shell/events.hpp"
#include "url/url.hpp"

struct SDL_Window;

namespace asio {
class io_context;
}

namespace vindle::desktop {

namespace gui {
class FilePicker;
}
class MovieShell;

enum class MovieRole : uint8_t { Main = 0, FirstCompanion = 1, OtherCompanion = 2 };

// Makes the audio output for the device named by the preferences (none: the
// system's default); an error text when no device opens.
using AudioOutputFactory = std::function<std::expected<std::unique_ptr<AudioBackend>, std::string>(
    const std::optional<std::string>& device)>;

struct ActivePlayerInputs {
    LaunchOptions options;
    EventLoopProxy event_loop;
    url::Url movie_url;
    SDL_Window* window = nullptr;  // none in headless tests
    std::shared_ptr<const FontDatabase> font_database;
    GlobalPreferences preferences;
    MovieRole role = MovieRole::Main;
    bool gamepads_enabled = false;
    // The LocalConnection bus the movie's players share (companions); none:
    // the player's own.
    std::shared_ptr<BusState> companion_bus = nullptr;
    // The movie view's size in physical pixels.
    uint32_t width = 1, height = 1;
    double scale_factor = 1.0;
    RendererFactory renderers = RendererFactory::software_only();
    RendererSwitches switches = RendererSwitches::from_environment();
    // Where the audio device plugs in; none keeps the player silent.
    AudioOutputFactory audio_output;
    // The window's system dialogs for the movie's file dialogs; none: they cannot open.
    std::shared_ptr<gui::FilePicker> file_picker = nullptr;
    // The async runtime that runs the notification forwarder; none forwards
    // on the sending thread.
    asio::io_context* runtime = nullptr;
};

class ActivePlayer {
public:
    explicit ActivePlayer(ActivePlayerInputs inputs);
    ActivePlayer(ActivePlayer&&) noexcept = default;
    ActivePlayer& operator=(ActivePlayer&&) noexcept = default;
    ~ActivePlayer();

    // The locked player; a held or poisoned lock ends the process with
    // "Player lock must be available".
    SharedPlayer::Guard lock() const;

    const std::optional<std::string>& label() const { return label_; }
    PlayerId id() const { return id_; }
    const SharedPlayerRef& shared() const { return player_; }
    render::RenderBackend* renderer() const { return renderer_; }
    const std::shared_ptr<PathAllowList>& allow_list() const { return allow_list_; }
    // The player's drawing side as a replacement of the window's lost device
    // moves it (each call with the player locked); it must not outlive the
    // player.
    std::unique_ptr<MovieShell> movie_shell() const;

    // The label of a movie: the title when given; for a companion, its content
    // name cut before the last "." (unless that "." is the first character).
    static std::optional<std::string> label_for(const std::optional<std::string>& title, MovieRole role,
                                                const std::string& content_name);

private:
    std::optional<std::string> label_;
    // Declared before the player: it outlives it, to forward what the player
    // sent until it went.
    std::shared_ptr<void> notifications_;
    SharedPlayerRef player_;
    PlayerId id_;
    std::shared_ptr<executor_detail::State> tasks_;
    std::shared_ptr<PathAllowList> allow_list_;
    render::RenderBackend* renderer_ = nullptr;  // owned by the player
};

}  // namespace vindle::desktop
