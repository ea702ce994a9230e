/*
 * Captures a display object as a still picture and shows it under controls for scale, quality and
 * largest side. The size comes from the object's bounds and is checked against the texture limit
 * and the pixel budget before a bitmap is created and drawn into. The resulting snapshot keeps the
 * bitmap's premultiplied pixels, which the PNG export reads, beside a GUI texture made from a
 * straight-alpha copy. The panel holds at most one snapshot, and changed settings affect it only
 * at the next render.
 */
#include "core/debug_ui/display_object/preview/preview.hpp"

#include <imgui/imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/bitmap/draw.hpp"
#include "core/debug_ui/names.hpp"
#include "core/debug_ui/png.hpp"
#include "core/display_object/stage.hpp"
#include "render/utils.hpp"

namespace vindle::debug_ui {

namespace {

constexpr std::array<render::StageQuality, 8> QUALITIES = {
    render::StageQuality::Low,       render::StageQuality::Medium,
    render::StageQuality::High,      render::StageQuality::Best,
    render::StageQuality::High8x8,   render::StageQuality::High8x8Linear,
    render::StageQuality::High16x16, render::StageQuality::High16x16Linear,
};

std::string address_of(DisplayObject object) { return pointer_text(static_cast<const void*>(object.get())); }

// An empty result means there is no GUI texture limit to apply, and snapshot_fits then checks the
// pixel budget alone.
std::optional<uint32_t> gui_texture_side() {
    if (auto textures = current_gui_textures()) return textures->max_texture_side();
    return std::nullopt;
}

}  // namespace

// Shrinks the requested scale when the longer side would pass max_size, keeping the proportions.
// For an object of 400 by 200 pixels, a scale of 3 and a maximum of 800, the fitting scale is 2
// and the result 800 by 400; a scale of 0.5 is kept and gives 200 by 100.
std::optional<SnapshotSize> RenderedPreview::size_and_scale_for(DisplayObject object, uint32_t max_size,
                                                                float scale) {
    const render::TwipsRect b = object->bounds_with_transform(render::Matrix::identity());
    if (render::is_invalid(b)) return std::nullopt;
    // Bounds are in twips, 20 to a pixel. Subtracting in double keeps bounds that lie far apart
    // from overflowing an integer.
    const double w = (static_cast<double>(b.x_max.get()) - b.x_min.get()) / 20.0;
    const double h = (static_cast<double>(b.y_max.get()) - b.y_min.get()) / 20.0;
    // A flat object has nothing to capture, and stopping here also keeps zero out of the division
    // below.
    if (!(w > 0.0) || !(h > 0.0)) return std::nullopt;
    const double fitting = static_cast<double>(max_size) / std::max(w, h);
    const double s = std::min(static_cast<double>(scale), fitting);
    auto side = [&](double v) {
        // Rounding up keeps a partly covered last pixel, and the cap below catches a product that
        // rounding pushed just past max_size.
        uint32_t px = saturating_u32(std::ceil(s * v));
        if (px == 0) px = 1;
        return std::min(px, max_size);
    };
    return SnapshotSize{side(w), side(h), s};
}

void RenderedPreview::save_as_png(const RenderedPreview& snapshot, DisplayObject object, Messages& messages) {
    const std::span<const uint8_t> bytes = snapshot.bytes();
    // Unmultiplying works in place, so it runs on a copy; the snapshot's own pixels stay
    // premultiplied and can be saved again.
    std::vector<uint8_t> straight(bytes.begin(), bytes.end());
    render::unmultiply_alpha_rgba(straight);
    auto png = encode_png(PngPixels{snapshot.width, snapshot.height, straight});
    // A failed encoding is only logged: no save request is queued, and the snapshot stays as it
    // was.
    if (!png) {
        logger("vindle_core::debug_ui::preview")->error("Couldn't create png: {}", png.error());
        return;
    }
    messages.push_back(Message::save_file(SaveRequest{address_of(object) + ".png", std::move(*png)}));
}

bool snapshot_fits(uint32_t width, uint32_t height, std::optional<uint32_t> max_texture_side) {
    if (max_texture_side && (width > *max_texture_side || height > *max_texture_side)) return false;
    // Four bytes a pixel, widened to 64 bits before multiplying: 1024 by 1024 costs 4 MiB.
    const uint64_t bytes = uint64_t{width} * height * 4;
    const uint64_t budget = bitmap::pixel_budget();
    const uint64_t live = bitmap::PixelCharge::live_bytes();
    // The first test has to come first, since budget - bytes would wrap if bytes were larger. With
    // a budget of 100 and 70 live, a request for 40 fails because 70 is above 60.
    return bytes <= budget && live <= budget - bytes;
}

std::expected<RenderedPreview, SnapshotError> render_snapshot(UpdateContext& context, DisplayObject object,
                                                              const PreviewPanel& panel) {
    // The panel's own choice wins, then the stage's quality at the moment of capture, then High
    // when there is no stage.
    const render::StageQuality quality =
        panel.preview_quality ? *panel.preview_quality
                              : (context.stage ? context.stage->quality() : render::StageQuality::High);
    const auto size =
        RenderedPreview::size_and_scale_for(object, panel.preview_max_size, panel.preview_scale);
    if (!size) return std::unexpected(SnapshotError::NoBounds);
    if (!snapshot_fits(size->width, size->height, gui_texture_side()))
        return std::unexpected(SnapshotError::TooLarge);
    const render::TwipsRect b = object->bounds_with_transform(render::Matrix::identity());
    const double s = size->scale;
    render::Transform transform;
    // Scales the object and moves the top-left corner of its bounds to the bitmap's origin. With
    // x_min at -100 twips and a scale of 2, the offset is 5 * 2 * 20 = 200 twips, which cancels
    // the scaled edge at -200.
    transform.matrix = render::Matrix{static_cast<float>(s),
                                      0.0f,
                                      0.0f,
                                      static_cast<float>(s),
                                      swf::Twips(saturating_i32((b.x_min.get() / -20.0) * s * 20.0)),
                                      swf::Twips(saturating_i32((b.y_min.get() / -20.0) * s * 20.0))};
    // Creation can fail even after the check above; the caller gets the same TooLarge for both.
    auto target = bitmap::BitmapData::try_create(context.gc(), size->width, size->height, true, 0);
    if (!target) return std::unexpected(SnapshotError::TooLarge);
    RenderContext rc;
    rc.renderer = context.renderer;
    rc.library = context.library;
    rc.stage = context.stage;
    rc.gc_context = &context.gc();
    rc.ui = context.ui;
    if (!bitmap::draw(rc, *target, bitmap::DrawSource{object, {}}, transform, true, swf::BlendMode::Normal,
                      std::nullopt, quality))
        return std::unexpected(SnapshotError::DrawFailed);
    // Has to come before the pixels are taken out below.
    target->sync(context.renderer);
    RenderedPreview out;
    {
        auto w = target->write();
        out.width = w->width;
        out.height = w->height;
        out.pixels = std::move(w->pixels);  // the bitmap is dropped: nothing else reads it
        // A moved-from vector has unspecified contents, so it is emptied explicitly.
        w->pixels.clear();
    }
    // Saving and the texture both pair these pixels with the width and height, so a count that
    // doesn't match is reported as a failed draw.
    if (out.pixels.size() != size_t{out.width} * out.height)
        return std::unexpected(SnapshotError::DrawFailed);
    // The GUI blends straight alpha: it gets a passing unpremultiplied copy.
    std::vector<uint8_t> straight(out.bytes().begin(), out.bytes().end());
    render::unmultiply_alpha_rgba(straight);
    out.texture = make_gui_texture("do-preview-" + address_of(object), straight, out.width, out.height);
    return out;
}

// The size line is worked out anew at each draw from the current settings, so it tells what Render
// would produce, not what the shown snapshot measures.
void show_preview(PreviewPanel& panel, UpdateContext& context, DisplayObject object, Messages& messages) {
    if (ImGui::BeginTable("preview_settings", 2)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("Scale");
        ImGui::TableNextColumn();
        ImGui::DragFloat("##scale", &panel.preview_scale, 0.01f, 0.01f, 8.0f, "%.2fx",
                         ImGuiSliderFlags_AlwaysClamp);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("Quality");
        ImGui::TableNextColumn();
        const std::string closed =
            panel.preview_quality ? std::string(render::to_string(*panel.preview_quality)) : "Stage Quality";
        if (ImGui::BeginCombo("##quality", closed.c_str())) {
            // An unset quality stands for the stage's, which render_snapshot looks up when it
            // captures.
            if (ImGui::Selectable("Stage", !panel.preview_quality)) panel.preview_quality.reset();
            for (render::StageQuality q : QUALITIES) {
                const std::string text(render::to_string(q));
                if (ImGui::Selectable(text.c_str(), panel.preview_quality == q)) panel.preview_quality = q;
            }
            ImGui::EndCombo();
        }
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("Max Size");
        ImGui::TableNextColumn();
        // DragInt edits a signed int, so the value goes through a local copy and is clamped to at
        // least 1 before the cast back to unsigned.
        int max_size = static_cast<int>(panel.preview_max_size);
        if (ImGui::DragInt("##max_size", &max_size, 16.0f, 1, 16384, "%dpx", ImGuiSliderFlags_AlwaysClamp))
            panel.preview_max_size = static_cast<uint32_t>(std::clamp(max_size, 1, 16384));
        ImGui::EndTable();
    }

    const auto size =
        RenderedPreview::size_and_scale_for(object, panel.preview_max_size, panel.preview_scale);
    // Uses the same size and limits as render_snapshot, so the warning matches its first check.
    // Without bounds the size is not read.
    const bool fits = size && snapshot_fits(size->width, size->height, gui_texture_side());
    if (size) {
        ImGui::Text("Resulting size: %u x %u px", size->width, size->height);
        if (!fits)
            ImGui::TextDisabled(
                "(too large - the snapshot would pass the largest texture or the pixel budget)");
    } else {
        ImGui::TextDisabled("Resulting size: (object has no bounds)");
    }

    if (ImGui::Button("Render")) {
        auto snapshot = render_snapshot(context, object, panel);
        if (snapshot) {
            panel.preview.reset();  // the old texture goes first
            panel.preview = std::move(*snapshot);
        } else if (snapshot.error() != SnapshotError::TooLarge) {
            // Reached when the object has no bounds or the draw failed. After TooLarge the earlier
            // snapshot stays on view.
            panel.preview.reset();
        }
    }
    // The click is only noted here and carried out after the buttons, so the text below already
    // reports the empty state in the same draw.
    bool clear = false;
    if (panel.preview) {
        ImGui::SameLine();
        if (ImGui::Button("Save as PNG...")) RenderedPreview::save_as_png(*panel.preview, object, messages);
        ImGui::SameLine();
        clear = ImGui::Button("Clear");
    }
    if (clear) panel.preview.reset();

    if (!panel.preview) {
        ImGui::TextDisabled("(not rendered - click \"Render\" to capture a snapshot)");
    } else if (panel.preview->texture) {
        ImGui::Image(panel.preview->texture->id(), ImVec2(static_cast<float>(panel.preview->width),
                                                          static_cast<float>(panel.preview->height)));
    } else {
        // The snapshot can still be saved in this state, because the export reads its pixels and
        // not the texture.
        ImGui::TextDisabled("(no GUI textures here to show the snapshot)");
    }
}

}  // namespace vindle::debug_ui
