#pragma once
// Builds a `Player` with its backends and settings.
//
//     SharedPlayerRef player = PlayerBuilder()
//         .with_renderer(std::make_unique<render::NullRenderer>(render::ViewportDimensions{550, 400, 1.0}))
//         .with_navigator(std::make_unique<NullNavigatorBackend>(dir, NullSpawner(executor)))
//         .with_autoplay(true)
//         .build();
//
// Every backend not given is the core's null version; the navigator is a null
// navigator whose spawned futures are dropped. Without autoplay the player starts
// suspended.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/player.hpp"

namespace vindle {

class PlayerBuilder {
public:
    PlayerBuilder();
    PlayerBuilder(PlayerBuilder&&) noexcept;
    PlayerBuilder& operator=(PlayerBuilder&&) noexcept;
    ~PlayerBuilder();

    PlayerBuilder& with_renderer(std::unique_ptr<render::RenderBackend> renderer);
    PlayerBuilder& with_audio(std::unique_ptr<AudioBackend> audio);
    PlayerBuilder& with_navigator(std::unique_ptr<NavigatorBackend> navigator);
    PlayerBuilder& with_storage(std::unique_ptr<StorageBackend> storage);
    PlayerBuilder& with_ui(std::unique_ptr<UiBackend> ui);
    PlayerBuilder& with_log(std::unique_ptr<LogBackend> log);
    // Decodes embedded video; without one the built-in software decoders do.
    PlayerBuilder& with_video(std::unique_ptr<video::VideoBackend> video);
    PlayerBuilder& with_notification_sender(NotificationSender sender);
    // The host's side of fscommand (none: every command is unhandled).
    PlayerBuilder& with_fs_command_provider(std::unique_ptr<FsCommandProvider> provider);
    // The host's script environment for ExternalInterface (none: not available).
    PlayerBuilder& with_external_interface_provider(std::shared_ptr<ExternalInterfaceProvider> provider);
    // The LocalConnection bus this player shares with others of the process.
    PlayerBuilder& with_local_connection_bus(std::shared_ptr<BusState> bus);
    PlayerBuilder& with_autoplay(bool autoplay);
    PlayerBuilder& with_letterbox(Letterbox letterbox);
    PlayerBuilder& with_quality(render::StageQuality quality);
    PlayerBuilder& with_scale_mode(StageScaleMode mode, bool force);
    PlayerBuilder& with_align(StageAlign align, bool force);
    PlayerBuilder& with_load_behavior(LoadBehavior behavior);
    // Frame preload steps that the clock never cuts short: every frame preloads
    // all the data there is, as on an infinitely fast machine, so that headless
    // runs play the same frames however loaded the machine is.
    PlayerBuilder& with_untimed_preload(bool untimed);
    PlayerBuilder& with_max_execution_duration(std::chrono::nanoseconds duration);
    // A fixed seed for the script random generator (Math.random, RandomNumber).
    PlayerBuilder& with_random_seed(uint32_t seed);
    PlayerBuilder& with_spoofed_url(std::optional<std::string> url);
    // The hosts whose movies may set the AVM1 `Stage.frameRate` (none: the
    // engine's built-in list).
    PlayerBuilder& with_frame_rate_hosts(std::optional<std::vector<std::string>> hosts);
    PlayerBuilder& with_player_version(std::optional<uint8_t> version);
    PlayerBuilder& with_player_runtime(PlayerRuntime runtime);
    // Whether the AS3 engine optimizes methods after verifying them (on unless
    // the host turns it off).
    PlayerBuilder& with_avm2_optimizer(bool enabled);
    PlayerBuilder& with_fullscreen(bool fullscreen);
    // A frame rate fixed by the host: movies and scripts cannot change it.
    PlayerBuilder& with_frame_rate(std::optional<double> frames_per_second);
    PlayerBuilder& with_frame_skipping(bool on);
    PlayerBuilder& with_hooks(FrameHooks hooks);
    // The script engines' sides of movie loads and of clips' AVM1 objects; the
    // engines install theirs, tests a fake.
    PlayerBuilder& with_loader_script_hooks(std::shared_ptr<loader::LoaderScriptHooks> hooks);
    PlayerBuilder& with_avm1_clip_hooks(std::shared_ptr<display_object::Avm1ClipHooks> hooks);
    // The collector's tuning (tests and benchmarks).
    PlayerBuilder& with_gc_options(gc::ArenaOptions options);

    // Consumes the builder's backends and settings.
    SharedPlayerRef build();

private:
    std::unique_ptr<render::RenderBackend> renderer_;
    std::unique_ptr<AudioBackend> audio_;
    std::unique_ptr<NavigatorBackend> navigator_;
    std::unique_ptr<StorageBackend> storage_;
    std::unique_ptr<UiBackend> ui_;
    std::unique_ptr<LogBackend> log_;
    std::unique_ptr<video::VideoBackend> video_;
    std::optional<NotificationSender> notifications_;
    std::unique_ptr<FsCommandProvider> fs_commands_;
    std::shared_ptr<ExternalInterfaceProvider> external_interface_provider_;
    std::shared_ptr<BusState> local_connection_bus_;
    bool autoplay_ = false;
    Letterbox letterbox_ = Letterbox::Fullscreen;
    render::StageQuality quality_ = render::StageQuality::High;
    StageScaleMode scale_mode_ = StageScaleMode::ShowAll;
    bool force_scale_ = false;
    StageAlign align_{};
    bool force_align_ = false;
    LoadBehavior load_behavior_ = LoadBehavior::Streaming;
    bool untimed_preload_ = false;
    std::chrono::nanoseconds max_execution_duration_ = std::chrono::seconds(60);
    std::optional<uint32_t> random_seed_;
    std::optional<std::string> spoofed_url_;
    std::optional<std::vector<std::string>> frame_rate_hosts_;
    std::optional<uint8_t> player_version_;
    PlayerRuntime player_runtime_ = PlayerRuntime::FlashPlayer;
    bool avm2_optimizer_enabled_ = true;
    bool fullscreen_ = false;
    std::optional<double> frame_rate_;
    bool frame_skipping_ = true;
    FrameHooks hooks_;
    std::shared_ptr<loader::LoaderScriptHooks> loader_hooks_;
    std::shared_ptr<display_object::Avm1ClipHooks> avm1_clip_hooks_;
    gc::ArenaOptions gc_options_{};
};

}  // namespace vindle
