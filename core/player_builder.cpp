#include "core/player_builder.hpp"

#include "core/switches.hpp"
#include "render/backend/null.hpp"

namespace vindle {

// Defaulted here, out of line, so that creating, moving and destroying the held backends is
// compiled in this file. Moving a builder hands over the backends it owns.
PlayerBuilder::PlayerBuilder() = default;
PlayerBuilder::PlayerBuilder(PlayerBuilder&&) noexcept = default;
PlayerBuilder& PlayerBuilder::operator=(PlayerBuilder&&) noexcept = default;
PlayerBuilder::~PlayerBuilder() = default;

PlayerBuilder& PlayerBuilder::with_renderer(std::unique_ptr<render::RenderBackend> renderer) {
    renderer_ = std::move(renderer);
    return *this;
}
PlayerBuilder& PlayerBuilder::with_audio(std::unique_ptr<AudioBackend> audio) {
    audio_ = std::move(audio);
    return *this;
}
PlayerBuilder& PlayerBuilder::with_navigator(std::unique_ptr<NavigatorBackend> navigator) {
    navigator_ = std::move(navigator);
    return *this;
}
PlayerBuilder& PlayerBuilder::with_storage(std::unique_ptr<StorageBackend> storage) {
    storage_ = std::move(storage);
    return *this;
}
PlayerBuilder& PlayerBuilder::with_ui(std::unique_ptr<UiBackend> ui) {
    ui_ = std::move(ui);
    return *this;
}
PlayerBuilder& PlayerBuilder::with_video(std::unique_ptr<video::VideoBackend> video) {
    video_ = std::move(video);
    return *this;
}

PlayerBuilder& PlayerBuilder::with_log(std::unique_ptr<LogBackend> log) {
    log_ = std::move(log);
    return *this;
}
PlayerBuilder& PlayerBuilder::with_notification_sender(NotificationSender sender) {
    notifications_.emplace(std::move(sender));
    return *this;
}
PlayerBuilder& PlayerBuilder::with_fs_command_provider(std::unique_ptr<FsCommandProvider> provider) {
    fs_commands_ = std::move(provider);
    return *this;
}
PlayerBuilder& PlayerBuilder::with_external_interface_provider(
    std::shared_ptr<ExternalInterfaceProvider> provider) {
    external_interface_provider_ = std::move(provider);
    return *this;
}
PlayerBuilder& PlayerBuilder::with_local_connection_bus(std::shared_ptr<BusState> bus) {
    local_connection_bus_ = std::move(bus);
    return *this;
}
PlayerBuilder& PlayerBuilder::with_autoplay(bool autoplay) {
    autoplay_ = autoplay;
    return *this;
}
PlayerBuilder& PlayerBuilder::with_letterbox(Letterbox letterbox) {
    letterbox_ = letterbox;
    return *this;
}
PlayerBuilder& PlayerBuilder::with_quality(render::StageQuality quality) {
    quality_ = quality;
    return *this;
}
// The mode and the force flag are kept apart because build applies them to the stage in separate
// steps.
PlayerBuilder& PlayerBuilder::with_scale_mode(StageScaleMode mode, bool force) {
    scale_mode_ = mode;
    force_scale_ = force;
    return *this;
}
PlayerBuilder& PlayerBuilder::with_align(StageAlign align, bool force) {
    align_ = align;
    force_align_ = force;
    return *this;
}
PlayerBuilder& PlayerBuilder::with_load_behavior(LoadBehavior behavior) {
    load_behavior_ = behavior;
    return *this;
}

PlayerBuilder& PlayerBuilder::with_untimed_preload(bool untimed) {
    untimed_preload_ = untimed;
    return *this;
}

PlayerBuilder& PlayerBuilder::with_max_execution_duration(std::chrono::nanoseconds duration) {
    max_execution_duration_ = duration;
    return *this;
}
// Without a call the player keeps its default-made generator. Seeds 0 and 1 give the same
// sequence, since build turns 0 into 1.
PlayerBuilder& PlayerBuilder::with_random_seed(uint32_t seed) {
    random_seed_ = seed;
    return *this;
}
PlayerBuilder& PlayerBuilder::with_frame_rate_hosts(std::optional<std::vector<std::string>> hosts) {
    frame_rate_hosts_ = std::move(hosts);
    return *this;
}

PlayerBuilder& PlayerBuilder::with_spoofed_url(std::optional<std::string> url) {
    spoofed_url_ = std::move(url);
    return *this;
}
// An empty version means 32 once build runs.
PlayerBuilder& PlayerBuilder::with_player_version(std::optional<uint8_t> version) {
    player_version_ = version;
    return *this;
}
PlayerBuilder& PlayerBuilder::with_player_runtime(PlayerRuntime runtime) {
    player_runtime_ = runtime;
    return *this;
}
PlayerBuilder& PlayerBuilder::with_avm2_optimizer(bool enabled) {
    avm2_optimizer_enabled_ = enabled;
    return *this;
}
PlayerBuilder& PlayerBuilder::with_fullscreen(bool fullscreen) {
    fullscreen_ = fullscreen;
    return *this;
}
// A rate given here also marks the frame rate as forced; an empty one leaves the player at 0.0 and
// unforced.
PlayerBuilder& PlayerBuilder::with_frame_rate(std::optional<double> frames_per_second) {
    frame_rate_ = frames_per_second;
    return *this;
}
PlayerBuilder& PlayerBuilder::with_frame_skipping(bool on) {
    frame_skipping_ = on;
    return *this;
}
// The set may be partial: build fills preload_root, run_frame_avm1 and run_avm2_phase where they
// are empty.
PlayerBuilder& PlayerBuilder::with_hooks(FrameHooks hooks) {
    hooks_ = std::move(hooks);
    return *this;
}
PlayerBuilder& PlayerBuilder::with_loader_script_hooks(std::shared_ptr<loader::LoaderScriptHooks> hooks) {
    loader_hooks_ = std::move(hooks);
    return *this;
}
PlayerBuilder& PlayerBuilder::with_avm1_clip_hooks(std::shared_ptr<display_object::Avm1ClipHooks> hooks) {
    avm1_clip_hooks_ = std::move(hooks);
    return *this;
}
PlayerBuilder& PlayerBuilder::with_gc_options(gc::ArenaOptions options) {
    gc_options_ = options;
    return *this;
}

SharedPlayerRef PlayerBuilder::build() {
    auto player = std::make_unique<Player>();
    Player& p = *player;

    p.renderer_ = renderer_ ? std::move(renderer_)
                            : std::make_unique<render::NullRenderer>(render::ViewportDimensions{0, 0, 1.0});
    p.audio_ = audio_ ? std::move(audio_) : std::make_unique<NullAudioBackend>();
    p.navigator_ = navigator_ ? std::move(navigator_) : NullNavigatorBackend::with_discarded_executor();
    p.storage_ = storage_ ? std::move(storage_) : std::make_unique<MemoryStorageBackend>();
    p.ui_ = ui_ ? std::move(ui_) : std::make_unique<NullUiBackend>();
    p.log_ = log_ ? std::move(log_) : std::make_unique<NullLogBackend>();
    p.video_ = video_ ? std::move(video_) : std::make_unique<video::SoftwareVideoBackend>();
    p.notifications_ = std::move(notifications_);
    p.fs_commands_ = fs_commands_ ? std::move(fs_commands_) : std::make_unique<NullFsCommandProvider>();
    p.external_interface_.set_provider(std::move(external_interface_provider_));
    // Without a bus the player's local connections stay as they were constructed.
    if (local_connection_bus_)
        p.local_connections_.set_bus(BusMember::join(std::move(local_connection_bus_)));
    p.hooks_ = std::move(hooks_);
    p.loader_hooks_ = std::move(loader_hooks_);
    p.avm1_clip_hooks_ = std::move(avm1_clip_hooks_);
    // Each of the three slots is filled on its own, so a host that supplies only run_frame_avm1
    // keeps it and gets the timeline versions of the other two.
    FrameHooks defaults = FrameHooks::timeline_defaults();
    if (!p.hooks_.preload_root) p.hooks_.preload_root = std::move(defaults.preload_root);
    if (!p.hooks_.run_frame_avm1) p.hooks_.run_frame_avm1 = std::move(defaults.run_frame_avm1);
    if (!p.hooks_.run_avm2_phase) p.hooks_.run_avm2_phase = std::move(defaults.run_avm2_phase);
    // Read from the player's hooks, not the builder's, which were moved from above; these two
    // lines must stay after that move.
    p.touch_.hooks = p.hooks_.touch_hooks;
    p.game_input_.hooks = p.hooks_.game_input_hooks;

    p.load_behavior_ = load_behavior_;
    p.untimed_preload_ = untimed_preload_;
    p.max_execution_duration_ = max_execution_duration_;
    // A zero state would be seeded from the clock: a fixed seed of 0 keeps a fixed state.
    if (random_seed_) p.rng_ = AvmRng(*random_seed_ == 0 ? 1u : *random_seed_);
    p.spoofed_url_ = std::move(spoofed_url_);
    p.frame_rate_hosts_ = std::move(frame_rate_hosts_);
    p.player_version_ = player_version_.value_or(32);
    p.player_runtime_ = player_runtime_;
    p.avm2_optimizer_enabled_ = avm2_optimizer_enabled_;
    p.frame_skipping_ = frame_skipping_;
    // The audio backend is not told here. With 30.0, frame_rate_ is 30 while the reported rate is
    // still 0.0, so the end of the first mutate_with_update_context sees the difference and passes
    // 30 on.
    if (frame_rate_) {
        p.frame_rate_ = *frame_rate_;
        p.forced_frame_rate_ = true;
    }
    p.run_state_ = autoplay_ ? RunState::Running : RunState::Suspended;
    p.async_decompress_wait_ = true;
    // Comes from the environment at each build, not from a setter of this builder.
    p.use_bitmap_cache_ = PlayerSwitches::from_env().use_bitmap_cache;

    // The arena: the string interner, the library and the stage. The script
    // engines set themselves up here once they are linked in; without them AVM1
    // and AVM2 content plays its timeline only.
    const render::ViewportDimensions viewport = p.renderer_->viewport_dimensions();
    // Until this assignment arena_ is null, so nothing above may open a mutation scope. The
    // callback makes the root object and returns it with its stage already set.
    p.arena_ = std::make_unique<gc::Arena<PlayerGcRoot>>(
        [&](gc::Mutation& mc) {
            auto root = mc.alloc<PlayerGcRoot>(mc);
            auto stage = display_object::Stage::create(mc, 0, 0, fullscreen_, false);
            // Forcing is off while the builder's own mode is set and takes the requested value
            // only afterwards; the alignment below follows the same order.
            stage->set_forced_scale_mode(false);
            stage->set_scale_mode(scale_mode_);
            stage->set_forced_scale_mode(force_scale_);
            stage->set_forced_align(false);
            stage->set_align(align_);
            stage->set_forced_align(force_align_);
            stage->set_letterbox(letterbox_);
            stage->set_quality(quality_);
            stage->set_viewport(viewport.width, viewport.height, viewport.scale_factor);
            root->stage.set(mc, stage);
            return root;
        },
        gc_options_);
    // The stage and the renderer each hold the quality, so both are given the same starting value.
    p.renderer_->set_quality(quality_);

    // Only the owning pointer moves, so the Player object stays at its address. self_ is a weak
    // handle, because a strong one would make the player keep itself alive forever. The guard is a
    // temporary, so the mutex is free again before the player is returned.
    auto shared = std::make_shared<SharedPlayer>(std::move(player));
    shared->lock()->self_ = shared;
    return shared;
}

}  // namespace vindle
