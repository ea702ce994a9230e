/*
 * Keeps the open inspector windows, one map per kind of inspected thing plus three optional single
 * windows, and draws them all once per GUI frame. While drawing, windows only append to a list of
 * messages; these are handled after the last window, so no map changes while it is being walked,
 * and a window opened by a click first appears in the next frame. Outlines on the stage are drawn
 * separately by `draw_debug_rects`, from the hover and highlight state the windows hold. The
 * result of `show` tells the caller whether those outlines call for a redraw.
 */
#include "core/debug_ui/debug_ui.hpp"

#include <imgui/imgui.h>

#include <algorithm>

#include "core/avm2/avm2.hpp"
#include "core/debug_ui/names.hpp"
#include "core/display_object/stage.hpp"

namespace vindle::debug_ui {

namespace {

// Borrowed, not owned, and null while nothing records. Whoever sets it must reset it to null
// before the vector goes away.
std::vector<gui_widgets::WidgetRecord>* window_recorder = nullptr;

}  // namespace

void set_window_recorder(std::vector<gui_widgets::WidgetRecord>* recorder) { window_recorder = recorder; }

// Reads the current ImGui window, so it has to be called between that window's Begin and End.
void record_window(std::string_view title) {
    if (window_recorder == nullptr) return;
    gui_widgets::Widgets widgets;
    widgets.recorder = window_recorder;
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    widgets.record_area(gui_widgets::WidgetRecord::Kind::Area, "window:" + std::string(title), pos,
                        ImVec2(pos.x + size.x, pos.y + size.y));
}

// Records the rectangle of the item submitted last, so call it right after the item it names,
// before anything else is drawn.
void record_item(std::string_view name) {
    if (window_recorder == nullptr) return;
    gui_widgets::Widgets widgets;
    widgets.recorder = window_recorder;
    widgets.record_area(gui_widgets::WidgetRecord::Kind::Area, "item:" + std::string(name),
                        ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

namespace {

// A window of the maps: its title, its toolkit identity from the inspected
// thing, a close control, both scroll bars.
template <class H>
bool begin_window(const std::string& title, std::string_view kind, const H& handle, bool* open) {
    // ImGui takes the window's identity from "###" onwards, so a title that changes between frames
    // keeps its position and size. The kind keeps windows of different maps apart even if their
    // pointers are equal.
    const std::string id = title + "###" + std::string(kind) + pointer_text(handle.identity());
    ImGui::SetNextWindowSize(ImVec2(480, 320), ImGuiCond_FirstUseEver);
    // Begin clears `*open` when the close control is clicked and returns false for a collapsed
    // window. The caller owes an End in both cases.
    const bool shown = ImGui::Begin(id.c_str(), open, ImGuiWindowFlags_HorizontalScrollbar);
    if (shown) record_window(title);
    return shown;
}

// Shows every window of `map`, dropping those closed in this frame.
template <class Map, class Show>
void show_map(Map& map, Show&& show) {
    // The step is taken in the body because erasing invalidates the current iterator; erase
    // returns the next one. `show` must not insert into or erase from this map itself.
    for (auto it = map.begin(); it != map.end();) {
        bool open = true;
        show(it->first, it->second, open);
        it = open ? std::next(it) : map.erase(it);
    }
}

// Inserts a default window under `handle`, or resets the one already there.
template <class Map, class H>
typename Map::mapped_type& put(Map& map, H handle) {
    // An equal handle names the same thing: which of the two is kept makes no
    // difference, and the window starts afresh either way.
    map.erase(handle);
    // The erase above guarantees that this inserts, so the reference is to a default window, which
    // the caller may adjust further.
    return map.try_emplace(std::move(handle)).first->second;
}

render::Color to_color(const std::array<float, 3>& c) {
    // Clamps before converting, as a float outside the range of uint8_t has no defined conversion.
    // The fraction is dropped: 0.5 gives 127.5 and so 127, while 1.2 is held at 255.
    auto channel = [](float v) { return static_cast<uint8_t>(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
    return render::Color{channel(c[0]), channel(c[1]), channel(c[2]), 255};
}

}  // namespace

// Must run between the GUI's NewFrame and Render. A null `gui_context` keeps whichever ImGui
// context is current.
bool DebugUi::show(void* gui_context, UpdateContext& context, double movie_offset) {
    if (gui_context != nullptr) ImGui::SetCurrentContext(static_cast<ImGuiContext*>(gui_context));
    // Takes the queue and leaves it empty. Messages queued since the last call come before those
    // of this frame's windows, and both wait until the windows are drawn.
    Messages messages = std::exchange(queued_messages_, {});
    gc::Mutation& mc = context.gc();

    show_map(display_objects_, [&](const DisplayObjectHandle& h, DisplayObjectWindow& w, bool& open) {
        const DisplayObject object = h.fetch(mc);
        if (begin_window(display_object_title(object), "display_object", h, &open))
            w.show(context, object, messages);
        // End stands outside the condition because ImGui wants one for every Begin, even when the
        // window is collapsed; the same holds for each map below.
        ImGui::End();
    });
    show_map(avm1_objects_, [&](const AVM1ObjectHandle& h, Avm1ObjectWindow& w, bool& open) {
        const vindle::avm1::Object object = h.fetch(mc);
        if (begin_window(avm1::object_name(object), "avm1", h, &open)) w.show(context, object, messages);
        ImGui::End();
    });
    show_map(avm2_objects_, [&](const AVM2ObjectHandle& h, Avm2ObjectWindow& w, bool& open) {
        const vindle::avm2::Object object = h.fetch(mc);
        if (begin_window(avm2::object_name(object), "avm2", h, &open)) w.show(context, object, messages);
        ImGui::End();
    });
    show_map(classes_, [&](const ClassHandle& h, Avm2ClassWindow& w, bool& open) {
        const auto cls = h.fetch(mc);
        if (begin_window(cls->name.err_message_utf8(), "class", h, &open)) w.show(context, cls, messages);
        ImGui::End();
    });
    show_map(movies_, [&](const MovieHandle& h, MovieWindow& w, bool& open) {
        const common::SwfMovie movie = h.fetch(mc);
        if (begin_window(movie_label(movie), "movie", h, &open)) w.show(context, movie, messages);
        ImGui::End();
    });
    show_map(domains_, [&](const DomainHandle& h, DomainListWindow& w, bool& open) {
        const auto domain = h.fetch(mc);
        if (begin_window(domain_label(domain), "domain", h, &open)) w.show(context, domain, messages);
        ImGui::End();
    });
    show_map(fonts_, [&](const FontHandle& h, FontWindow& w, bool& open) {
        const font::Font font = h.fetch(mc);
        if (begin_window("Font " + pointer_text(h.identity()), "font", h, &open))
            w.show(context, font, messages);
        ImGui::End();
    });

    if (movie_list_) {
        // Moved out while it draws and put back only if `show` asks to stay open, so closing needs
        // no further step. An OpenMovieList message cannot interfere, as messages are handled
        // later.
        MovieListWindow w = std::move(*movie_list_);
        movie_list_.reset();
        if (w.show(context, messages)) movie_list_ = std::move(w);
    }
    if (domain_list_) {
        DomainListWindow w = std::move(*domain_list_);
        domain_list_.reset();
        bool open = true;
        ImGui::SetNextWindowSize(ImVec2(480, 360), ImGuiCond_FirstUseEver);
        // `DomainListWindow::show` draws contents only, since it also serves the windows of
        // `domains_`; the frame around it is therefore made here. Without an AVM2 the list gets a
        // null root domain.
        if (ImGui::Begin("Domain List", &open, ImGuiWindowFlags_NoScrollbar)) {
            record_window("Domain List");
            w.show(context, context.avm2 ? context.avm2->playerglobals_domain : nullptr, messages);
        }
        ImGui::End();
        if (open) domain_list_ = std::move(w);
    }
    if (display_object_search_) {
        DisplayObjectSearchWindow w = std::move(*display_object_search_);
        display_object_search_.reset();
        if (w.show(context, messages, movie_offset)) display_object_search_ = std::move(w);
    }

    // Only now are the maps free to change. Handling a message earlier could erase the very window
    // being drawn.
    for (Message& m : messages) handle_message(context, std::move(m));

    const bool outlined = has_debug_rects();
    // True for one more frame after the last outline has gone, so that the stage is redrawn
    // without it: outlined in one frame and not in the next two gives true, true, false.
    const bool redraw = outlined || outlined_last_frame_;
    outlined_last_frame_ = outlined;
    return redraw;
}

// Has to test the same state that `draw_debug_rects` draws from. An outline added there but not
// here would not cause a redraw.
bool DebugUi::has_debug_rects() const {
    for (const auto& [h, w] : display_objects_)
        if (w.debug_rect_visible || w.hovered_debug_rect || w.hovered_bounds) return true;
    if (display_object_search_ &&
        (display_object_search_->hovered_debug_rect || !display_object_search_->highlights.empty()))
        return true;
    for (const auto& [h, w] : avm1_objects_)
        if (w.hovered_debug_rect) return true;
    for (const auto& [h, w] : avm2_objects_)
        if (w.hovered_debug_rect) return true;
    return false;
}

// Each kind that carries a payload needs its matching field set, as it is dereferenced unchecked.
// Opening something that already has a window resets that window to its defaults.
void DebugUi::handle_message(UpdateContext& context, Message m) {
    using K = Message::Kind;
    switch (m.kind) {
        case K::OpenDisplayObject: put(display_objects_, std::move(*m.display_object)); break;
        case K::OpenDomain: put(domains_, std::move(*m.domain)); break;
        case K::OpenMovie: put(movies_, std::move(*m.movie)); break;
        case K::OpenAvm1Object: put(avm1_objects_, std::move(*m.avm1_object)); break;
        case K::OpenAvm2Object: put(avm2_objects_, std::move(*m.avm2_object)); break;
        case K::OpenClass: put(classes_, std::move(*m.cls)); break;
        case K::OpenStage:
            if (context.stage)
                put(display_objects_, DisplayObjectHandle(context.gc(), DisplayObject(context.stage)));
            break;
        case K::OpenRootMovie:
            if (auto movie = context.root_movie()) put(movies_, MovieHandle(context.gc(), movie));
            break;
        case K::OpenMovieList: movie_list_.emplace(); break;
        case K::OpenDomainList: domain_list_.emplace(); break;
        // Nothing is written here; the request is only added to the list.
        case K::SaveFile: save_requests_.push_back(std::move(*m.save)); break;
        case K::SearchDisplayObjects: display_object_search_.emplace(); break;
        case K::OpenFont: put(fonts_, std::move(*m.font)); break;
        case K::OpenRootMovieClip:
            if (context.stage) {
                const DisplayObject root = context.stage->root_clip();
                // Any other kind of root is ignored. The window starts on the Kind panel instead
                // of its default one.
                if (root && root.kind() == DisplayObjectKind::MovieClip)
                    put(display_objects_, DisplayObjectHandle(context.gc(), root)).open_panel =
                        DisplayObjectWindow::Panel::Kind;
            }
            break;
    }
}

void DebugUi::draw_debug_rects(RenderContext& context, const render::Matrix& stage_transform) {
    // Handles can only be resolved with a GC context, so without one nothing is outlined.
    if (context.gc_context == nullptr) return;
    const gc::Mutation& mc = *context.gc_context;
    auto outline = [&](const render::TwipsRect& stage_rect, render::Color color, int32_t width) {
        // The rectangle is transformed first and widened afterwards, which keeps the border
        // equally thick at any stage scale. With a width of 60 twips, 3 pixels, an x range of 200
        // to 400 becomes 140 to 460.
        render::TwipsRect r = stage_transform * stage_rect;
        // Tested before the edges are moved, since widening an invalid rectangle could make it
        // look like a real one.
        if (render::is_invalid(r)) return;
        r.x_min -= swf::Twips(width);
        r.y_min -= swf::Twips(width);
        r.x_max += swf::Twips(width);
        r.y_max += swf::Twips(width);
        context.draw_rect_outline(color, r, swf::Twips(width));
    };
    auto outline_object = [&](DisplayObject object, render::Color color, int32_t width) {
        if (object) outline(picker_bounds(object), color, width);
    };
    const render::Color red{255, 0, 0, 255};
    for (const auto& [h, w] : display_objects_) {
        if (w.debug_rect_visible) outline_object(h.fetch(mc), to_color(w.debug_rect_color), 60);
        if (w.hovered_debug_rect) outline_object(w.hovered_debug_rect->fetch(mc), red, 100);
        // Already a rectangle in stage coordinates, so no object has to be fetched for it.
        if (w.hovered_bounds) outline(*w.hovered_bounds, red, 100);
    }
    if (display_object_search_) {
        // A hovered result replaces the highlights, so that it stands out alone; otherwise each
        // highlight is drawn in its own colour.
        if (display_object_search_->hovered_debug_rect) {
            outline_object(display_object_search_->hovered_debug_rect->fetch(mc), red, 100);
        } else {
            for (const auto& [h, color] : display_object_search_->highlights)
                outline_object(h.fetch(mc), color, 100);
        }
    }
    for (const auto& [h, w] : avm1_objects_)
        if (w.hovered_debug_rect) outline_object(w.hovered_debug_rect->fetch(mc), red, 100);
    for (const auto& [h, w] : avm2_objects_)
        if (w.hovered_debug_rect) outline_object(w.hovered_debug_rect->fetch(mc), red, 100);
}

}  // namespace vindle::debug_ui
