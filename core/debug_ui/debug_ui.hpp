#pragma once
// `DebugUi`: the player's inspector windows and the window manager that drives
// them. The host queues requests (`queue_message`) between frames; once per
// GUI frame `show` draws every open window, drops those the user closed, then
// carries out the frame's requests (the host's first, then those the windows'
// buttons appended); after each render `draw_debug_rects` outlines what the
// windows highlight. Windows hold handles, never collected values, between
// frames; closing a window releases its handle.
//
//     auto ui = std::make_shared<debug_ui::DebugUi>();
//     player.set_debug_ui(ui);
//     ui->queue_message(debug_ui::Message::plain(debug_ui::Message::Kind::OpenMovieList));
//     player.show_debug_ui(ImGui::GetCurrentContext(), movie_offset);   // each GUI frame
//     for (auto& r : ui->take_save_requests()) offer_save_dialog(r);

#include <optional>
#include <unordered_map>
#include <vector>

#include "core/debug_ui/avm1_window.hpp"
#include "core/debug_ui/avm2_window.hpp"
#include "core/debug_ui/display_object.hpp"
#include "core/debug_ui/domain.hpp"
#include "core/debug_ui/font/font_window.hpp"
#include "core/debug_ui/message.hpp"
#include "core/debug_ui/movie.hpp"
#include "core/debug_ui/movie_list.hpp"
#include "core/debug_ui/recorder.hpp"
#include "core/debug_ui/search/search_window.hpp"
#include "core/debug_ui_hooks.hpp"
#include "gui-widgets/widgets.hpp"

namespace vindle::debug_ui {

class DebugUi final : public DebugUiHooks {
public:
    void queue_message(Message message) { queued_messages_.push_back(std::move(message)); }
    std::vector<SaveRequest> take_save_requests() { return std::exchange(save_requests_, {}); }
    bool display_object_search_open() const { return display_object_search_.has_value(); }

    // DebugUiHooks
    bool show(void* gui_context, UpdateContext& context, double movie_offset) override;
    // Whether any window asks for an outline now.
    bool has_debug_rects() const;
    void draw_debug_rects(RenderContext& context, const render::Matrix& stage_transform) override;

    // Carries out one request (the end of `show` does this for the frame's list).
    void handle_message(UpdateContext& context, Message message);

    // What is open, for the host and the tests.
    const std::optional<MovieListWindow>& movie_list() const { return movie_list_; }
    const std::optional<DomainListWindow>& domain_list() const { return domain_list_; }
    const std::optional<DisplayObjectSearchWindow>& display_object_search() const {
        return display_object_search_;
    }
    const auto& display_objects() const { return display_objects_; }
    const auto& movies() const { return movies_; }
    const auto& avm1_objects() const { return avm1_objects_; }
    const auto& avm2_objects() const { return avm2_objects_; }
    const auto& classes() const { return classes_; }
    const auto& domains() const { return domains_; }
    const auto& fonts() const { return fonts_; }
    auto& fonts_mut() { return fonts_; }
    auto& display_objects_mut() { return display_objects_; }
    auto& movies_mut() { return movies_; }
    auto& avm2_objects_mut() { return avm2_objects_; }
    auto& avm1_objects_mut() { return avm1_objects_; }
    auto& domains_mut() { return domains_; }
    auto& classes_mut() { return classes_; }
    std::optional<MovieListWindow>& movie_list_mut() { return movie_list_; }
    std::optional<DisplayObjectSearchWindow>& display_object_search_mut() { return display_object_search_; }

private:
    std::vector<Message> queued_messages_;
    bool outlined_last_frame_ = false;
    std::vector<SaveRequest> save_requests_;
    std::optional<MovieListWindow> movie_list_;
    std::optional<DomainListWindow> domain_list_;
    std::optional<DisplayObjectSearchWindow> display_object_search_;
    std::unordered_map<DisplayObjectHandle, DisplayObjectWindow, HandleHash> display_objects_;
    std::unordered_map<MovieHandle, MovieWindow, HandleHash> movies_;
    std::unordered_map<AVM1ObjectHandle, Avm1ObjectWindow, HandleHash> avm1_objects_;
    std::unordered_map<AVM2ObjectHandle, Avm2ObjectWindow, HandleHash> avm2_objects_;
    std::unordered_map<ClassHandle, Avm2ClassWindow, HandleHash> classes_;
    // The windows of one domain's tree, opened by a domain's button.
    std::unordered_map<DomainHandle, DomainListWindow, HandleHash> domains_;
    std::unordered_map<FontHandle, FontWindow, HandleHash> fonts_;
};

}  // namespace vindle::debug_ui
