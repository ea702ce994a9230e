/*
 * Keeps one host texture maker per ImGui context and wraps the textures made by it in handles that
 * give them back. make_gui_texture looks up the current context's maker and stores that shared
 * pointer in the handle, so a release reaches the right maker even after the context's entry was
 * replaced or removed.
 */
#include "core/debug_ui/texture.hpp"

#include <map>

namespace vindle::debug_ui {

namespace {
// GUI contexts live on the main thread, as do the windows that ask.
std::map<ImGuiContext*, std::shared_ptr<GuiTextures>>& registry() {
    static std::map<ImGuiContext*, std::shared_ptr<GuiTextures>> map;
    return map;
}
}  // namespace

void register_gui_textures(ImGuiContext* context, std::shared_ptr<GuiTextures> textures) {
    if (textures) {
        registry()[context] = std::move(textures);
    } else {
        registry().erase(context);
    }
}

std::shared_ptr<GuiTextures> current_gui_textures() {
    auto it = registry().find(ImGui::GetCurrentContext());
    return it == registry().end() ? nullptr : it->second;
}

GuiTexture& GuiTexture::operator=(GuiTexture&& o) noexcept {
    if (this != &o) {
        // The texture held so far must be released before its id is overwritten.
        reset();
        owner_ = std::move(o.owner_);
        o.owner_.reset();
        id_ = o.id_;
        width_ = o.width_;
        height_ = o.height_;
    }
    return *this;
}

void GuiTexture::reset() {
    // An empty owner marks a handle already released or moved from, so resetting it again does
    // nothing.
    if (owner_) owner_->release(id_);
    owner_.reset();
}

std::optional<GuiTexture> make_gui_texture(std::string_view name, std::span<const uint8_t> rgba,
                                           uint32_t width, uint32_t height) {
    auto textures = current_gui_textures();
    if (!textures) return std::nullopt;
    auto id = textures->add_image(name, rgba, width, height);
    if (!id) return std::nullopt;
    return GuiTexture(std::move(textures), *id, width, height);
}

}  // namespace vindle::debug_ui
