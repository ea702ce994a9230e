#pragma once
// GUI textures for the inspector windows (preview snapshots, glyph-atlas
// pages): the host's GUI painter answers `GuiTextures` for each GUI context it
// draws, and registers it under that context; a window asks for the current
// context's textures and keeps each as a `GuiTexture`, which releases it when
// dropped.
//
//     if (auto t = make_gui_texture("do-preview-0x1234", rgba, width, height))
//         ImGui::Image(t->id(), ImVec2(float(t->width()), float(t->height())));

#include <imgui/imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace vindle::debug_ui {

class GuiTextures {
public:
    virtual ~GuiTextures() = default;
    // A texture of straight-alpha RGBA rows (top first, 4 bytes a pixel), drawn
    // with linear filtering; none when the host cannot make it.
    virtual std::optional<ImTextureID> add_image(std::string_view name, std::span<const uint8_t> rgba,
                                                 uint32_t width, uint32_t height) = 0;
    // The texture is no longer drawn after the current GUI frame.
    virtual void release(ImTextureID id) = 0;
    // The largest width or height a texture may have.
    virtual uint32_t max_texture_side() const = 0;
};

// Makes `textures` answer for `context` (null: removes the entry).
void register_gui_textures(ImGuiContext* context, std::shared_ptr<GuiTextures> textures);
// The textures of the current GUI context; null when its host gave none.
std::shared_ptr<GuiTextures> current_gui_textures();

// One texture, released when dropped. Move-only.
class GuiTexture {
public:
    GuiTexture(std::shared_ptr<GuiTextures> owner, ImTextureID id, uint32_t width, uint32_t height)
        : owner_(std::move(owner)), id_(id), width_(width), height_(height) {}
    GuiTexture(GuiTexture&& o) noexcept
        : owner_(std::move(o.owner_)), id_(o.id_), width_(o.width_), height_(o.height_) {
        o.owner_.reset();
    }
    GuiTexture& operator=(GuiTexture&& o) noexcept;
    GuiTexture(const GuiTexture&) = delete;
    GuiTexture& operator=(const GuiTexture&) = delete;
    ~GuiTexture() { reset(); }

    ImTextureID id() const { return id_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

private:
    void reset();
    std::shared_ptr<GuiTextures> owner_;
    ImTextureID id_{};
    uint32_t width_ = 0, height_ = 0;
};

// A texture of the current context's textures; none without any or when the
// host refused it.
std::optional<GuiTexture> make_gui_texture(std::string_view name, std::span<const uint8_t> rgba,
                                           uint32_t width, uint32_t height);

}  // namespace vindle::debug_ui
