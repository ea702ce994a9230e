/*
 * Adapts the player controller to the two interfaces the GUI works through: one object bound to a
 * pane, and one that opens, closes and adjusts the whole set of players. Both hold plain
 * references to the controller and own neither it nor the window, so they must not be used once
 * that controller is gone. Calls that reach the stage run inside the player's update context and
 * return a given fallback when there is no player or stage. The classes are local to this code, so
 * the two factory functions at the end are the way to get one.
 */
#include "desktop/player/window_gui_players.hpp"

#include <algorithm>
#include <map>

#include <imgui/imgui.h>

#include "core/debug_ui/debug_ui.hpp"
#include "desktop/gui/vindle_gui.hpp"
#include "desktop/player/window_players_parts.hpp"
#include "desktop/window/gui_controller.hpp"

namespace vindle::desktop {
namespace {

using window_players_parts::height_offset_of;

// A pane's player as the GUI sees it; every call finds the pane's player anew
// (none there: the call does nothing).
class PaneGuiPlayer final : public gui::GuiPlayer {
public:
    PaneGuiPlayer(PlayerController& controller, Pane pane, MainWindow& w)
        : controller_(controller), pane_(pane), w_(w) {}
    // The stage's display state: the player asks the window to follow.
    bool is_fullscreen() const override {
        if (auto p = controller_.pane(pane_)) return (*p)->is_fullscreen();
        return false;
    }
    void set_fullscreen(bool fullscreen) override {
        if (auto p = controller_.pane(pane_)) (*p)->set_fullscreen(fullscreen);
    }
    // Read from the window's setting rather than from the player, so both panes give the same
    // answer; an unset choice counts as off.
    bool smooth_motion() const override { return w_.frame_interpolation.value_or(false); }
    void handle_event(const PlayerEvent& event) override { controller_.handle_pane_event(pane_, event); }
    void clear_custom_menu_items() override {
        if (auto p = controller_.pane(pane_)) (*p)->clear_custom_menu_items();
    }
    bool sound_paused() const override { return sound_paused_; }
    void pause_sound() override {
        if (auto p = controller_.pane(pane_)) {
            (*p)->audio().pause();
            // Set only when a player was there to pause. It is this object's own record of
            // pause_sound and play_sound: suspend, resume and step_once drive the audio too,
            // without touching it.
            sound_paused_ = true;
        }
    }
    void play_sound() override {
        if (auto p = controller_.pane(pane_)) {
            (*p)->audio().play();
            sound_paused_ = false;
        }
    }
    void set_letterbox(bool on) override {
        if (auto p = controller_.pane(pane_)) (*p)->set_letterbox(on ? Letterbox::On : Letterbox::Off);
    }
    bool letterbox_on() const override {
        return with_stage(false,
                          [](display_object::Stage& stage) { return stage.letterbox() == Letterbox::On; });
    }
    std::optional<ScaleMode> scale_mode() const override {
        return with_stage(std::optional<ScaleMode>(),
                          [](display_object::Stage& stage) -> std::optional<ScaleMode> {
                              switch (stage.scale_mode()) {
                                  case StageScaleMode::NoScale: return ScaleMode::NoScale;
                                  case StageScaleMode::ShowAll: return ScaleMode::ShowAll;
                                  case StageScaleMode::ExactFit: return ScaleMode::ExactFit;
                                  case StageScaleMode::NoBorder: return ScaleMode::NoBorder;
                              }
                              // Reached only by a value outside the four cases; the caller then
                              // sees the same empty result as with no stage.
                              return std::nullopt;
                          });
    }
    void set_scale_mode(ScaleMode mode) override {
        // Indexed by the number of the ScaleMode, so the entries must stay in the order of that
        // enum.
        static constexpr StageScaleMode MODES[] = {StageScaleMode::NoScale, StageScaleMode::ShowAll,
                                                   StageScaleMode::ExactFit, StageScaleMode::NoBorder};
        const bool done = with_stage(false, [&](display_object::Stage& stage) {
            stage.set_scale_mode(MODES[static_cast<size_t>(mode)]);
            // Rebuilt in the same mutation, so the stage never leaves it with the new mode and
            // matrices made for the old one.
            stage.build_matrices();
            return true;
        });
        // False means the fallback came back: no player or no stage, so nothing changed and no
        // render is asked for.
        if (done)
            if (auto p = controller_.pane(pane_)) (*p)->set_needs_render();
    }
    bool forced_scale_mode() const override {
        return with_stage(false, [](display_object::Stage& stage) { return stage.forced_scale_mode(); });
    }
    void set_forced_scale_mode(bool forced) override {
        // The returned true only gives with_stage a value to pass on; the result is dropped.
        with_stage(false, [&](display_object::Stage& stage) {
            stage.set_forced_scale_mode(forced);
            return true;
        });
    }
    bool root_is_movie_clip() const override {
        return with_stage(false, [](display_object::Stage& stage) {
            DisplayObject root = stage.root_clip();
            // The root can be empty, so it is tested before its kind is asked.
            return root && root.kind() == DisplayObjectKind::MovieClip;
        });
    }
    int quality() const override {
        if (auto p = controller_.pane(pane_)) return static_cast<int>((*p)->quality());
        // The answer without a player, in the same numbering as the cast above.
        return 2;
    }
    void set_quality(int quality) override {
        // The number is cast without a range check, so callers must pass one that quality() could
        // return.
        if (auto p = controller_.pane(pane_)) (*p)->set_quality(static_cast<render::StageQuality>(quality));
    }
    bool paused() const override {
        // Only Suspended counts as paused; a player in StepOnce answers false.
        if (auto p = controller_.pane(pane_)) return (*p)->run_state() == RunState::Suspended;
        return false;
    }
    void suspend() override {
        if (auto p = controller_.pane(pane_)) {
            (*p)->audio().pause();
            (*p)->set_run_state(RunState::Suspended);
        }
    }
    void resume() override {
        if (auto p = controller_.pane(pane_)) {
            (*p)->audio().play();
            (*p)->set_run_state(RunState::Running);
        }
    }
    // The step runs with the sound paused, and the audio stays so until resume or play_sound
    // starts it again.
    void step_once() override {
        if (auto p = controller_.pane(pane_)) {
            (*p)->audio().pause();
            (*p)->set_run_state(RunState::StepOnce);
        }
    }
    void set_volume(float factor) override {
        if (auto p = controller_.pane(pane_)) (*p)->audio().set_volume(factor);
    }
    // The player's debug windows, drawn into the current GUI frame.
    void show_debug_ui() override {
        if (auto p = controller_.pane(pane_))
            (*p)->show_debug_ui(ImGui::GetCurrentContext(), height_offset_of(w_));
    }
    bool display_object_search_open() const override {
        auto ui = debug_ui_of();
        return ui && ui->display_object_search_open();
    }
    std::vector<gui::SaveRequest> take_save_requests() override {
        std::vector<gui::SaveRequest> out;
        if (auto ui = debug_ui_of())
            for (debug_ui::SaveRequest& r : ui->take_save_requests())
                out.push_back(gui::SaveRequest{std::move(r.suggested_name), std::move(r.data)});
        return out;
    }
    void queue_debug_request(DebugRequest request) override {
        using K = debug_ui::Message::Kind;
        // Indexed by the number of the DebugRequest, so a new request needs its entry here at the
        // same position; request 5, for example, gives SearchDisplayObjects.
        static constexpr K KINDS[] = {K::OpenStage,     K::OpenRootMovieClip, K::OpenRootMovie,
                                      K::OpenMovieList, K::OpenDomainList,    K::SearchDisplayObjects};
        if (auto ui = debug_ui_of())
            ui->queue_message(debug_ui::Message::plain(KINDS[static_cast<size_t>(request)]));
    }

private:
    // Null covers three cases at once: no player, no debug UI, and a debug UI of another type, for
    // which the cast fails. Callers need to test only the pointer.
    std::shared_ptr<debug_ui::DebugUi> debug_ui_of() const {
        auto p = controller_.pane(pane_);
        if (!p) return nullptr;
        return std::dynamic_pointer_cast<debug_ui::DebugUi>((*p)->debug_ui());
    }
    // `f(stage)` inside the player's mutation scope; `none` without a player or stage.
    template <class T, class F>
    T with_stage(T none, F f) const {
        auto p = controller_.pane(pane_);
        if (!p) return none;
        // The explicit return type makes both returns convert to T, the type of `none`. The stage
        // reference is meant for the length of `f` and must not be kept beyond it.
        return (*p)->mutate_with_update_context([&](UpdateContext& context) -> T {
            if (!context.stage) return none;
            return f(*context.stage);
        });
    }
    PlayerController& controller_;
    Pane pane_;
    MainWindow& w_;
    bool sound_paused_ = false;
};

// The window's player controller as the GUI controller opens and closes a
// movie through it.
class ControllerGuiPlayers final : public GuiPlayers {
public:
    explicit ControllerGuiPlayers(PlayerController& controller) : controller_(controller) {}
    // Only the controller is reset; buses_ keeps its entries, so a later create with the same
    // number joins the same bus.
    void close_all() override { controller_.reset(); }
    bool create(const LaunchOptions& options, const frontend_utils::ContentDescriptor& content,
                uint8_t pane_role, uint32_t bus) override {
        static constexpr MovieRole ROLES[] = {MovieRole::Main, MovieRole::FirstCompanion,
                                              MovieRole::OtherCompanion};
        std::shared_ptr<BusState> shared;
        // Bus 0 means no bus and gives the player a null pointer. Another number is made on first
        // use and then shared: two calls with bus 7 hand both players the same BusState.
        if (bus != 0) {
            auto& b = buses_[bus];
            if (!b) b = std::make_shared<BusState>();
            shared = b;
        }
        // Roles above 2 are clamped to the last entry, so role 5 opens as OtherCompanion instead
        // of reading past the table.
        controller_.add(options, content.url, ROLES[std::min<size_t>(pane_role, 2)], shared);
        return true;
    }
    size_t count() const override { return controller_.players().size(); }
    void set_letterbox_color(uint8_t r, uint8_t g, uint8_t b) override {
        for (auto& player : controller_.players()) {
            auto p = player.lock();
            p->mutate_with_update_context([&](UpdateContext& context) {
                // Alpha is fixed at 255, so the bars are opaque; a player without a stage is
                // passed over.
                if (context.stage) context.stage->set_letterbox_color(swf::Color{r, g, b, 255});
            });
        }
    }
    void set_volume(float volume) override {
        for (auto& player : controller_.players()) player.lock()->audio().set_volume(volume);
    }
    void settle(bool beside) override { controller_.settle(beside); }

private:
    PlayerController& controller_;
    std::map<uint32_t, std::shared_ptr<BusState>> buses_;
};

}  // namespace

// The result refers to the controller and the window without owning them, so it has to be dropped
// when the controller is replaced, as WindowPlayers::open_movie does.
std::shared_ptr<gui::GuiPlayer> make_pane_gui_player(PlayerController& controller, Pane pane, MainWindow& w) {
    return std::make_shared<PaneGuiPlayer>(controller, pane, w);
}

std::unique_ptr<GuiPlayers> make_controller_gui_players(PlayerController& controller) {
    return std::make_unique<ControllerGuiPlayers>(controller);
}

}  // namespace vindle::desktop
