#pragma once
// The GUI painter: Dear ImGui with its SDL2 platform side, drawn through the GPU
// layer with one pipeline, the font atlas texture and scissor rectangles.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <string_view>
#include <vector>

#include "desktop/gui/fonts.hpp"
#include "gpu/gpu.hpp"

#include <imgui/imgui.h>

struct SDL_Window;
union SDL_Event;
struct ImGuiContext;

namespace vindle::desktop {

namespace vgpu = vindle::gpu;

class PainterTextures;

class GuiPainter {
public:
    // `faces`: the GUI's faces in fallback order (none: the toolkit's own
    // font); the first is the main face, the others fill in its gaps.
    static std::unique_ptr<GuiPainter> create(vgpu::Device device, vgpu::TextureFormat format,
                                              SDL_Window* window, const std::vector<LoadedFont>& faces = {},
                                              std::string_view language = "en-US");
    ~GuiPainter();

    // Whether the GUI consumed the event.
    bool handle_event(const SDL_Event& event);
    bool wants_pointer() const;
    bool wants_repaint() const;
    // A button of the pointer is held, or went down or up in the last frame:
    // the GUI sees a click's release only in a frame after its press.
    bool pointer_settling() const;
    // The pointer shape the GUI asked for in the last frame (an ImGuiMouseCursor).
    int mouse_cursor() const;

    // One GUI frame: the empty frame of the window's GUI for now.
    void begin_frame(std::pair<uint32_t, uint32_t> size, double scale_factor);
    void end_frame();
    // Uploads the frame's meshes (and the font atlas once); a frame the same as
    // the last one uploaded writes nothing.
    void upload(vgpu::Queue& queue);
    // Counts the uploads that changed what `draw` draws: two draws after
    // uploads of the same count give the same pixels.
    uint64_t uploaded_changes() const { return uploaded_changes_; }
    // The bounds of the pixels of `rects` (x, y, width, height in a target of
    // `size`) that the ended frame may draw on; none when it draws on none.
    std::optional<std::array<uint32_t, 4>> touched_within(std::span<const std::array<uint32_t, 4>> rects,
                                                          std::pair<uint32_t, uint32_t> size) const;
    // Draws the frame into a target the window's width `size.first` across
    // and `rows` high (the window's top rows; all of it by default), with the
    // pass's viewport that of the whole window.
    void draw(vgpu::RenderPass& pass, std::pair<uint32_t, uint32_t> size, uint32_t rows = UINT32_MAX);
    // The toolkit's dark or light theme, taken at the next frame (any thread).
    void set_dark(bool dark) { dark_wanted_ = dark ? 1 : 0; }
    // An RGBA picture the GUI can draw (ImGui::Image); uploaded with the next
    // frame. Gives its texture id.
    ImTextureID add_image(std::string rgba, uint32_t width, uint32_t height);
    // The picture is not drawn after this frame; its texture goes once the
    // frame has been drawn (an unknown id is ignored).
    void release_image(ImTextureID id);
    // Pictures made and not released (for tests).
    size_t image_count() const;
    // The largest side of a picture.
    uint32_t max_image_side() const;
    // Index count of the last frame (for tests).
    uint32_t last_index_count() const { return index_count_; }

private:
    GuiPainter() = default;
    std::vector<LoadedFont> faces_;  // the atlas reads their mapped bytes
    ImGuiContext* context_ = nullptr;
    SDL_Window* window_ = nullptr;
    vgpu::Device device_;
    vgpu::TextureFormat format_ = vgpu::TextureFormat::Bgra8Unorm;
    vgpu::RenderPipeline pipeline_;
    vgpu::BindGroupLayout screen_layout_, atlas_layout_;
    vgpu::Buffer screen_buffer_, vertices_, indices_;
    vgpu::BindGroup screen_group_, atlas_group_;
    vgpu::Texture atlas_;
    vgpu::Sampler sampler_;
    bool atlas_uploaded_ = false;
    uint32_t index_count_ = 0;
    std::atomic<int> dark_wanted_{-1};
    int dark_applied_ = -1;
    std::optional<ImVec2> pointer_;  // where the last pointer event was (points)
    uint64_t vertex_bytes_ = 0, index_bytes_ = 0;
    // What the last upload wrote, and the commands drawn with it.
    struct Uploaded {
        std::vector<uint8_t> vertices, indices;
        std::vector<uint64_t> commands;  // the frame's place and scale, then each command's fields
        bool operator==(const Uploaded&) const = default;
    };
    Uploaded uploaded_;
    uint64_t uploaded_changes_ = 0;
    struct Image {
        vgpu::Texture texture;
        vgpu::BindGroup group;
        std::string pending;  // pixels not uploaded yet
        uint32_t width = 0, height = 0;
        bool released = false;  // dropped at the next frame's start
    };
    std::vector<std::unique_ptr<Image>> images_;
    // The debug UI's texture service of this GUI context (see debug_ui/texture.hpp).
    std::shared_ptr<PainterTextures> debug_textures_;
};

}  // namespace vindle::desktop
