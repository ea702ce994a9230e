/*
 * Assembles one playable movie from launch options, preferences and the window's services, then
 * hands out locked access to it. The constructor settles the content and its merged options first,
 * because the network, the settings and the final fetch depend on them. It then gives a
 * PlayerBuilder its backends, builds the player, and locks it to set volume and input and start
 * the root movie. The executor's state is kept so that the destructor can cancel waiting tasks.
 * Later access goes through a try-lock that ends the process on failure, so a guard must be
 * released before the same player is locked again.
 */
#include "desktop/player/active_player.hpp"

#include <SDL.h>

#include <mutex>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/backend/log.hpp"
#include "core/backend/storage.hpp"
#include "core/debug_ui/debug_ui.hpp"
#include "core/font/font.hpp"
#include "core/player_builder.hpp"
#include "desktop/backends/external_interface.hpp"
#include "desktop/backends/fscommand.hpp"
#include "desktop/backends/navigator_interface.hpp"
#include "desktop/backends/ui.hpp"
#include "desktop/diagnostics/crash.hpp"
#include "desktop/player/notifications.hpp"
#include "desktop/shell/openh264_preload.hpp"
#include "desktop/window/gui_controller.hpp"
#include "desktop/window/screen.hpp"
#include "frontend-utils/backends/navigator/session.hpp"
#include "frontend-utils/backends/storage.hpp"
#include "frontend-utils/bundle/bundle.hpp"
#include "frontend-utils/content.hpp"
#include "video/external/backend.hpp"
#include "video/software/backend.hpp"

namespace vindle::desktop {
namespace {

auto active_player_log() { return vindle::logger("vindle_desktop::player"); }

// The bundle's options fill what the command line left unset.
frontend_utils::PlayerOptions merge_options(const frontend_utils::PlayerOptions& given,
                                            const frontend_utils::PlayerOptions& bundle) {
    // The copy starts with the given values, so one set there survives whatever the bundle says.
    frontend_utils::PlayerOptions o = given;
    // The test asks whether a value is present, not whether it is true: force_align given as false
    // stays false even if the bundle sets true.
    auto fill = [](auto& mine, const auto& theirs) {
        if (!mine) mine = theirs;
    };
    fill(o.script_timeout, bundle.script_timeout);
    fill(o.base_url, bundle.base_url);
    fill(o.quality, bundle.quality);
    fill(o.align, bundle.align);
    fill(o.force_align, bundle.force_align);
    fill(o.scale_mode, bundle.scale_mode);
    fill(o.force_scale_mode, bundle.force_scale_mode);
    fill(o.upgrade_http_to_https, bundle.upgrade_http_to_https);
    fill(o.load_behavior, bundle.load_behavior);
    fill(o.letterbox, bundle.letterbox);
    fill(o.spoof_url, bundle.spoof_url);
    fill(o.referer, bundle.referer);
    fill(o.cookie, bundle.cookie);
    fill(o.version, bundle.version);
    fill(o.runtime, bundle.runtime);
    fill(o.frame_rate, bundle.frame_rate);
    fill(o.mock_external_interface, bundle.mock_external_interface);
    // Parameters are joined, not chosen: the bundle's come first, the given ones after. A bundle
    // with a=1 and a command line with a=2 yield both entries in that order; nothing here drops
    // the repeated name.
    o.parameters = bundle.parameters;
    o.parameters.insert(o.parameters.end(), given.parameters.begin(), given.parameters.end());
    return o;
}

struct DefaultFonts {
    font::DefaultFont kind;
    std::vector<std::string> names;
};

const std::vector<DefaultFonts>& default_fonts() {
    using F = font::DefaultFont;
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid. C++ makes this first initialisation safe across threads.
    static const std::vector<DefaultFonts> table{
        {F::Serif, {"Times New Roman", "Tinos", "Liberation Serif", "DejaVu Serif"}},
        {F::Sans, {"Arial", "Arimo", "Liberation Sans", "DejaVu Sans"}},
        {F::Typewriter, {"Courier New", "Cousine", "Liberation Mono", "DejaVu Sans Mono"}},
        {F::JapaneseGothic, {"ヒラギノ角ゴ Pro W3", "MS UI Gothic", "Noto Sans CJK JP", "Arial Unicode MS"}},
        {F::JapaneseGothicMono, {"Osaka－等幅", "MS Gothic", "Noto Sans CJK JP", "Arial Unicode MS"}},
        {F::JapaneseMincho, {"ヒラギノ明朝 Pro W3", "MS PMincho", "Noto Sans CJK JP", "Arial Unicode MS"}},
    };
    return table;
}

}  // namespace

// A given title wins for every role. Without one, the main movie has no label and a companion is
// named after its content.
std::optional<std::string> ActivePlayer::label_for(const std::optional<std::string>& title, MovieRole role,
                                                   const std::string& content_name) {
    if (title) return title;
    if (role == MovieRole::Main) return std::nullopt;
    // Only the last dot counts: "lobby.part2.swf" becomes "lobby.part2". A name without a dot is
    // kept whole, and so is ".swf", since cutting at position 0 would leave an empty label.
    const size_t dot = content_name.rfind('.');
    if (dot == std::string::npos || dot == 0) return content_name;
    return content_name.substr(0, dot);
}

// The id is drawn before the body runs because the executor of step 7 is tagged with it.
ActivePlayer::ActivePlayer(ActivePlayerInputs in) : id_(PlayerId::next()) {
    // L and prefs refer into the by-value parameter, which ends with the constructor. Work that
    // runs later needs its own copy of what it uses, as the header callback has of the event
    // proxy.
    const LaunchOptions& L = in.options;
    GlobalPreferences& prefs = in.preferences;

    // 1, 2: volume and builder.
    const float volume = prefs.mute() ? 0.0f : prefs.preferred_volume();
    PlayerBuilder builder;

    // 3: audio output. Without a device factory the player stays silent.
    if (in.audio_output) {
        // A device that does not open is no reason to stop: the error is logged and the builder
        // goes on without an audio backend.
        auto made = in.audio_output(prefs.output_device_name());
        if (!made) {
            active_player_log()->error("Unable to create audio device: {}", made.error());
        } else {
            (*made)->play();
            builder.with_audio(std::move(*made));
        }
    }

    // 4: content: a bundle when a local path opens as one, else the movie itself.
    std::shared_ptr<frontend_utils::PlayingContent> content;
    // Only file URLs are tried as bundles; a movie from the network goes straight to the fallback
    // below.
    if (in.movie_url.scheme() == "file") {
        if (auto path = file_url_to_path(in.movie_url)) {
            auto bundle = frontend_utils::Bundle::from_path(*path);
            if (bundle) {
                if (bundle->warnings.empty())
                    active_player_log()->info("Opening bundle at \"{}\"", path->string());
                else
                    active_player_log()->warn("Opening bundle at \"{}\" with warnings", path->string());
                content = frontend_utils::PlayingContent::bundle(in.movie_url, std::move(*bundle));
            } else if (!bundle.error().is_not_a_bundle()) {
                // A plain movie file is simply not a bundle, which is the ordinary case and is
                // passed over silently. Other failures are logged, and the URL is then still tried
                // as a movie.
                active_player_log()->error("Couldn't open bundle at {}: {}", path->string(),
                                           bundle.error().to_string());
            }
        }
    }
    if (!content) content = frontend_utils::PlayingContent::movie(in.movie_url);
    const std::string content_name = content->name();

    // 5: the recent list (main movie only): newest last, at most the limit.
    if (in.role == MovieRole::Main) {
        // Shared by all players of the process, since reading, adding and writing back must happen
        // as one step. Two players doing it at once could each write a list that lacks the other's
        // entry. It does not hold off other processes.
        static std::mutex recents_mutex;
        std::lock_guard lock(recents_mutex);
        const auto file = prefs.cli.config / "recents.toml";
        auto list = frontend_utils::read_recents_file(file);
        if (!list) {
            active_player_log()->warn("Couldn't update recents: {}", list.error().to_string());
        } else {
            // Filled only for a bundle that is a directory on disk; a bundle held in a single
            // file, or a plain movie, leaves it empty.
            std::optional<std::filesystem::path> dir;
            if (content->as_bundle())
                if (auto path = file_url_to_path(in.movie_url); path && std::filesystem::is_directory(*path))
                    dir = path;
            frontend_utils::RecentsWriter(list->holder, file)
                .push(frontend_utils::Recent{in.movie_url, dir, content_name}, size_t(prefs.recent_limit()));
        }
    }

    // 6: effective player options.
    const frontend_utils::PlayerOptions O =
        content->as_bundle() ? merge_options(L.player_options, content->as_bundle()->information.player)
                             : L.player_options;
    // A bundle plays its own movie.
    const url::Url root_url = content->as_bundle() ? content->as_bundle()->information.url : in.movie_url;

    // 7: network.
    allow_list_ = PathAllowList::for_movie(in.movie_url);
    auto executor = std::make_unique<EventLoopExecutor>(in.event_loop, id_);
    // Taken while the executor is still at hand, for it moves into the navigator below. The
    // navigator interface shares this state, and the destructor cancels through it.
    tasks_ = executor->state();
    auto interface = std::make_shared<DesktopNavigatorInterface>(prefs, in.event_loop, allow_list_,
                                                                 L.filesystem_access_mode, tasks_);
    // Without a base given, relative URLs resolve beside the movie.
    frontend_utils::NavigatorOptions net(O.base_url ? *O.base_url
                                                    : frontend_utils::movie_folder_url(root_url));
    net.referer = O.referer;
    net.cookie = O.cookie;
    net.proxy = L.proxy;
    net.upgrade_to_https = O.upgrade_http_to_https.value_or(false);
    net.socket_allowed = std::set<std::string>(L.socket_allow.begin(), L.socket_allow.end());
    // Without a choice for TCP connections the mode is Ask.
    net.socket_mode = L.tcp_connections.value_or(SocketMode::Ask);
    net.content = content;
    // With no cache directory, net.cache keeps its initial value. The limits come to 536,870,912
    // and 268,435,456; the ull suffix makes the shifts 64 bits wide.
    if (!L.cache_directory.empty())
        net.cache =
            frontend_utils::HttpCache::with_limits(L.cache_directory / "http", 512ull << 20, 256ull << 20);
    std::unique_ptr<NavigatorBackend> navigator = std::make_unique<frontend_utils::ExternalNavigatorBackend>(
        std::move(net), std::move(executor), interface);

    // 8: video. H.264 goes through OpenH264 when the preferences allow it.
    if (!prefs.openh264_enabled()) {
        builder.with_video(std::make_unique<video::SoftwareVideoBackend>());
    } else {
        // A library that failed to load is reported once a movie carries H.264 (the stream's
        // registration error says why there is no decoder), not for every movie played.
        const openh264::Loaded& loaded = openh264::get(L.cache_directory / "video");
        // Stays empty when the codec loaded. Otherwise the backend is still made, without a codec,
        // and carries this text as the reason.
        std::string unavailable;
        if (!loaded.codec) unavailable = fmt::format("Failed to load OpenH264: {}", loaded.error);
        builder.with_video(
            std::make_unique<video::ExternalVideoBackend>(loaded.codec, std::move(unavailable)));
    }

    // 9: game mode.
    if (prefs.gamemode_preference() == GameModePreference::On)
        active_player_log()->warn("Cannot enable GameMode: this build does not ask for it");

    // 10: renderer.
    RendererRequest request;
    // A side of 0 is raised to 1, so a view of 0 by 600 asks for 1 by 600 and the renderer is
    // never requested with an empty viewport.
    request.viewport = render::ViewportDimensions{std::max<uint32_t>(in.width, 1),
                                                  std::max<uint32_t>(in.height, 1), in.scale_factor};
    request.partial_redraw = L.partial_redraw;
    request.system_memory = system_memory_size();
    if (!L.cache_directory.empty()) request.cache_directory = L.cache_directory;
    auto renderer = choose_renderer(in.switches, request, in.renderers);
    // Read before the move, after which the local pointer is null. The player owns the renderer,
    // so this pointer is good only as long as the player is.
    renderer_ = renderer.get();
    builder.with_renderer(std::move(renderer));

    // 11: the mock ExternalInterface, only when the options ask for it.
    if (O.mock_external_interface.value_or(false))
        builder.with_external_interface_provider(std::make_shared<DesktopExternalInterfaceProvider>(
            O.spoof_url ? std::optional(O.spoof_url->as_str()) : std::nullopt));

    // 12: notifications.
    auto channel = NotificationChannel::make();
    // The two ends of one channel part here: the player gets the sender, the forwarder the
    // receiver.
    builder.with_notification_sender(std::move(channel.sender));
    notifications_ = start_notification_forwarder(std::move(channel.receiver), in.event_loop, in.runtime);

    // 13: play sessions (VINDLE_REPLAY / VINDLE_RECORD).
    navigator = frontend_utils::wrap_for_session(std::move(navigator),
                                                 frontend_utils::SessionSwitches::from_environment());
    // Handed over only after the session wrapper, which takes the navigator and returns the one to
    // use. Giving it to the builder earlier would leave sessions out.
    builder.with_navigator(std::move(navigator));

    // 14: storage.
    if (prefs.storage_backend() == StorageBackend::Memory)
        builder.with_storage(std::make_unique<MemoryStorageBackend>());
    else
        builder.with_storage(std::make_unique<frontend_utils::DiskStorageBackend>(L.save_directory));

    // 15: user interface.
    builder.with_ui(std::make_unique<DesktopUiBackend>(in.window, in.event_loop, in.font_database, prefs,
                                                       in.role == MovieRole::Main,
                                                       prefs.device_font_renderer(), in.file_picker));
    builder.with_fs_command_provider(std::make_unique<DesktopFSCommandProvider>(in.event_loop));
    // The movie's traces go to the log (target "avm_trace").
    builder.with_log(std::make_unique<DefaultLogBackend>());

    // 16: settings.
    FrameHooks hooks = avm1::frame_hooks_with_avm1();
    // AVM2 is added to the hooks already made for AVM1, so one set of hooks goes to the builder.
    avm2::install(hooks);
    builder.with_hooks(std::move(hooks)).with_autoplay(true);
    builder.with_avm2_optimizer(L.avm2_optimizer_enabled);
    // O already holds the merged choice, so the fallbacks from here on count only when neither the
    // command line nor a bundle set a value.
    builder.with_letterbox(O.letterbox.value_or(Letterbox::On));
    builder.with_quality(O.quality.value_or(render::StageQuality::High));
    builder.with_scale_mode(O.scale_mode.value_or(StageScaleMode::ShowAll),
                            O.force_scale_mode.value_or(false));
    builder.with_align(O.align.value_or(StageAlign{}), O.force_align.value_or(false));
    builder.with_load_behavior(O.load_behavior.value_or(LoadBehavior::Streaming));
    // An unset option is not passed on at all here, which leaves the builder's own default in
    // force.
    if (O.script_timeout) builder.with_max_execution_duration(*O.script_timeout);
    if (O.spoof_url) builder.with_spoofed_url(O.spoof_url->as_str());
    if (O.version) builder.with_player_version(O.version);
    if (O.runtime) builder.with_player_runtime(*O.runtime);
    builder.with_fullscreen(L.fullscreen);
    if (in.companion_bus) builder.with_local_connection_bus(in.companion_bus);
    if (O.frame_rate) active_player_log()->info("Ignoring the frame rate override: games set their own");
    // Everything below needs player_ to be set, lock() above all.
    player_ = builder.build();
    // The debug windows live as long as the player.
    player_->lock()->set_debug_ui(std::make_shared<debug_ui::DebugUi>());

    // 17: the window's title.
    if (in.role == MovieRole::Main && in.window != nullptr) {
        const std::string title = L.title ? *L.title : fmt::format("{} · Vindle", content_name);
        SDL_SetWindowTitle(in.window, title.c_str());
    }

    // 18: with the player locked.
    {
        // One guard covers the whole set-up and goes at the end of the block. Nothing inside may
        // call ActivePlayer::lock(), because the second try would fail and end the process.
        auto p = lock();
        if (in.window != nullptr) {
            const ScreenSizes sizes = ScreenSizes::of(in.window);
            // An unknown current size leaves the player's own value in place.
            if (sizes.current) p->screen_size = sizes.current;
        }
        // Only the main movie supplies the crash report's call stack, so starting a companion does
        // not replace it.
        if (in.role == MovieRole::Main) crash::set_callstack(p->callstack());
        active_player_log()->info("Starting with volume {}", volume);
        p->audio().set_volume(volume);
        if (L.frame_interpolation) p->set_frame_interpolation(*L.frame_interpolation);
        if (!L.gamepad_button_mapping.empty()) {
            std::map<GamepadButton, vindle::KeyCode> mapping;
            // Assigning by key means that a button listed twice ends up with its last key.
            for (const auto& [button, key] : L.gamepad_button_mapping) mapping[button] = vindle::KeyCode{key};
            p->input().set_gamepad_button_mapping(std::move(mapping));
        }
        // Only "off" is acted on; otherwise the renderer keeps the setting it was made with.
        if (!L.auto_scale) {
            active_player_log()->info("Lower resolution when slow is off (setting)");
            p->renderer().set_auto_scale(false);
        }
        // Stays empty for OtherCompanion, so such a movie sends no header event and cannot be
        // mistaken for the main movie or the one beside it.
        std::function<void(const common::HeaderExt&)> on_header;
        if (in.role != MovieRole::OtherCompanion) {
            // The proxy and the role are captured by value, as the callback may run after the
            // constructor's parameter is gone.
            on_header = [proxy = in.event_loop, role = in.role](const common::HeaderExt& header) {
                VindleEvent event(role == MovieRole::Main ? VindleEventKind::MovieHeaderLoaded
                                                          : VindleEventKind::CompanionHeaderLoaded);
                // These are the four edges, both x before both y, not an origin with a width and
                // height.
                event.stage = StageRect{header.stage_rect.x_min.get(), header.stage_rect.x_max.get(),
                                        header.stage_rect.y_min.get(), header.stage_rect.y_max.get()};
                proxy.send(std::move(event));
            };
        }
        // Uses root_url, not in.movie_url: for a bundle the two differ, and the movie to load is
        // the one its information names.
        p->fetch_root_movie(root_url.as_str(), O.parameters, std::move(on_header));
        for (const auto& entry : default_fonts()) p->set_default_font(entry.kind, entry.names);
    }

    // Uses the options' title, not the window's made-up one, so an untitled main movie has no
    // label.
    label_ = label_for(L.title, in.role, content_name);
}

// A moved-from player has a null tasks_, so its destructor leaves alone the tasks that now belong
// to the new object.
ActivePlayer::~ActivePlayer() {
    // Tasks still waiting (a socket that never answers, a dialog never shown)
    // hold the player: cancel them so that it goes with us.
    if (tasks_) tasks_->cancel_all();
}

// Never waits. A guard still held anywhere, even by the calling thread, makes the try fail and
// ends the process, so keep guards short.
SharedPlayer::Guard ActivePlayer::lock() const {
    auto guard = player_->try_lock();
    if (!guard) fatal("Player lock must be available");
    return std::move(*guard);
}

namespace {

// The renderer of a player in the window, reached with the player locked for
// each call. Only renderers drawing into movie views are made in a window with
// a GPU device.
class PlayerShell final : public MovieShell {
public:
    // Holds the player reference itself, not a pointer to the ActivePlayer, which is movable and
    // may change address.
    explicit PlayerShell(SharedPlayerRef player) : player_(std::move(player)) {}

    // The call inside needs its desktop:: prefix, because the member of the same name hides the
    // free function. The same goes for replace_device.
    void let_go_of_lost_device() override {
        auto p = lock();
        desktop::let_go_of_lost_device(p->renderer());
    }
    std::pair<uint32_t, uint32_t> target_size() const override {
        auto p = lock();
        // No size means that the renderer does not draw into a movie view. Such a player should
        // not have got a shell, so this ends the process.
        auto size = shell_target_size(p->renderer());
        if (!size) fatal("The movie draws into its view");
        return *size;
    }
    void replace_device(const std::shared_ptr<render::gpu::Descriptors>& descriptors,
                        MovieView view) override {
        auto p = lock();
        if (!desktop::replace_device(p->renderer(), descriptors, std::move(view)))
            fatal("The movie draws into its view");
        // Nothing of the old device is shown again: the next picture is drawn whole.
        p->set_needs_render();
    }

private:
    // Has the same rule as ActivePlayer::lock(): each method here takes the lock itself, so a
    // caller must not hold a guard on this player.
    SharedPlayer::Guard lock() const {
        auto guard = player_->try_lock();
        if (!guard) fatal("Player lock must be available");
        return std::move(*guard);
    }
    SharedPlayerRef player_;
};

}  // namespace

// Each call makes a new shell on the same player; the caller owns it.
std::unique_ptr<MovieShell> ActivePlayer::movie_shell() const {
    return std::make_unique<PlayerShell>(player_);
}

}  // namespace vindle::desktop
