/*
 * Puts an ImGui interface on screen through vgpu, with SDL supplying the input. After create, a
 * frame runs in a fixed order: events, begin_frame, the widgets, end_frame, upload, then draw
 * inside a render pass. The last two share the concatenated vertex and index buffers, so draw
 * relies on upload having seen the same draw data. Texture ids are plain addresses: the painter's
 * own stands for the font atlas, an Image's for a picture. Methods that use ImGui state first make
 * this painter's context current, since ImGui keeps the current context globally.
 */
#include "desktop/gui/painter.hpp"

#include "gui-widgets/shaped_text.hpp"
#include "gui-widgets/widgets.hpp"

#include "core/debug_ui/texture.hpp"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace vindle::desktop {

namespace {

const uint32_t GUI_VERT[] = {
#include "gui.vert.inc"
};
const uint32_t GUI_FRAG_LINEAR[] = {
#include "gui_linear.frag.inc"
};
const uint32_t GUI_FRAG_SRGB[] = {
#include "gui_srgb.frag.inc"
};

// Rounds up to a multiple of 4: 6 becomes 8, while 0 and 8 stay. Three 16-bit indices take 6
// bytes, so index data can need this padding.
uint64_t round4(uint64_t n) { return (n + 3) / 4 * 4; }

}  // namespace

namespace {

// The scripts of the GUI's 37 languages that the faces are asked for; the
// CJK ideographs and syllables only for the languages that need them, as they
// weigh thousands of glyphs.
void add_ranges(ImFontGlyphRangesBuilder& b, std::string_view language) {
    // Pairs of first and last code point, both inclusive, ended by the zero. A pair with equal
    // ends adds a single glyph.
    static const ImWchar BASE[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x0590, 0x05FF, 0x0600,
                                   0x06FF, 0x0E00, 0x0E7F, 0x1E00, 0x1EFF, 0x2000, 0x206F, 0x20A0, 0x20CF,
                                   0x2190, 0x21FF, 0xFB1D, 0xFB4F, 0xFFFD, 0xFFFD, 0};
    b.AddRanges(BASE);
    ImGuiIO& io = ImGui::GetIO();
    // Keeps the primary subtag: "ja-JP" gives "ja". Without a dash, find returns npos and substr
    // keeps the whole string.
    std::string_view lang = language.substr(0, language.find('-'));
    if (lang == "ja") b.AddRanges(io.Fonts->GetGlyphRangesJapanese());
    if (lang == "zh") b.AddRanges(io.Fonts->GetGlyphRangesChineseSimplifiedCommon());
    if (lang == "ko") b.AddRanges(io.Fonts->GetGlyphRangesKorean());
}

// Merges all usable faces into one ImGui font. The order of the faces is their priority, because a
// merged face does not replace glyphs that an earlier one supplied. The atlas keeps the pointer to
// the ranges, not a copy, so the caller's vector must live until the atlas is built.
void load_faces(const std::vector<LoadedFont>& faces, std::string_view language, ImVector<ImWchar>& ranges) {
    ImGuiIO& io = ImGui::GetIO();
    ImFontGlyphRangesBuilder builder;
    add_ranges(builder, language);
    builder.BuildRanges(&ranges);
    bool first = true;
    for (const auto& face : faces) {
        if (!face.data || face.data->size == 0) continue;
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;  // the mapping outlives the atlas
        cfg.FontNo = face.index;
        // Merging needs a font to merge into, so the first face that is really added starts the
        // font. A skipped empty face leaves the flag set for the next one.
        cfg.MergeMode = !first;
        cfg.OversampleH = 2;
        cfg.OversampleV = 1;
        io.Fonts->AddFontFromMemoryTTF(const_cast<uint8_t*>(face.data->data), int(face.data->size), 15.0f,
                                       &cfg, ranges.Data);
        first = false;
    }
    // With no usable face, ImGui's built-in font keeps the GUI readable.
    if (first) io.Fonts->AddFontDefault();
}

}  // namespace

// The debug windows' textures, answered by the painter while it lives.
class PainterTextures final : public debug_ui::GuiTextures {
public:
    explicit PainterTextures(GuiPainter* painter) : painter_(painter) {}
    // Called when the painter is destroyed. Anyone still holding this object then gets no image, a
    // release that does nothing and a maximum side of 0, instead of reaching a dead painter.
    void detach() { painter_ = nullptr; }
    std::optional<ImTextureID> add_image(std::string_view, std::span<const uint8_t> rgba, uint32_t width,
                                         uint32_t height) override {
        // The pixels must be exactly four bytes each: a 2 by 2 image needs 16. The product is
        // computed in size_t, so on 64-bit builds large sides do not wrap at 32 bits.
        if (painter_ == nullptr || width == 0 || height == 0 || width > painter_->max_image_side() ||
            height > painter_->max_image_side() || rgba.size() != size_t{width} * height * 4)
            return std::nullopt;
        // The pixels are copied because they reach the texture later, in the painter's upload.
        return painter_->add_image(std::string(rgba.begin(), rgba.end()), width, height);
    }
    void release(ImTextureID id) override {
        if (painter_ != nullptr) painter_->release_image(id);
    }
    uint32_t max_texture_side() const override { return painter_ ? painter_->max_image_side() : 0; }

private:
    // Not owned; null once detached.
    GuiPainter* painter_;
};

// Builds the painter on the heap, so the address used below as a texture id and by the debug
// textures stays the same when the unique_ptr is moved to the caller. The ImGui context has to
// exist first, as the SDL backend and the font atlas both live in it.
std::unique_ptr<GuiPainter> GuiPainter::create(vgpu::Device device, vgpu::TextureFormat format,
                                               SDL_Window* window, const std::vector<LoadedFont>& faces,
                                               std::string_view language) {
    std::unique_ptr<GuiPainter> p(new GuiPainter());
    p->device_ = device;
    p->format_ = format;
    p->window_ = window;
    p->context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(p->context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // window positions are not saved
    io.LogFilename = nullptr;
    // The backend supplies input and window state; pipelines, buffers and draw calls are the
    // painter's own.
    ImGui_ImplSDL2_InitForVulkan(window);
    // The window's pointer is set by the controller: the GUI's shape only
    // while the pointer is over the GUI, the movie's otherwise.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;

    // Selects the fragment shader to suit the target: the two sRGB formats convert colours when
    // written, the others store the shader's output as it is.
    bool srgb =
        format == vgpu::TextureFormat::Bgra8UnormSrgb || format == vgpu::TextureFormat::Rgba8UnormSrgb;
    auto vs = device.create_shader_module({.label = "GUI vertex shader", .spirv = GUI_VERT});
    auto fs = device.create_shader_module(
        {.label = "GUI fragment shader",
         .spirv = srgb ? std::span<const uint32_t>(GUI_FRAG_SRGB) : GUI_FRAG_LINEAR});
    p->screen_layout_ = device.create_bind_group_layout(
        {.label = "GUI screen layout",
         .entries = {
             {.binding = 0, .visibility = vgpu::STAGE_VERTEX, .type = vgpu::BindingType::UniformBuffer}}});
    // Also the layout of each picture's bind group, which is what lets draw swap a picture in at
    // slot 1 without changing the pipeline.
    p->atlas_layout_ = device.create_bind_group_layout(
        {.label = "GUI atlas layout",
         .entries = {
             {.binding = 0, .visibility = vgpu::STAGE_FRAGMENT, .type = vgpu::BindingType::FloatTexture},
             {.binding = 1,
              .visibility = vgpu::STAGE_FRAGMENT,
              .type = vgpu::BindingType::FilteringSampler}}});
    auto layout = device.create_pipeline_layout(
        {.label = "GUI pipeline layout", .bind_group_layouts = {p->screen_layout_, p->atlas_layout_}});
    vgpu::RenderPipelineDescriptor pd;
    pd.label = "GUI pipeline";
    pd.layout = layout;
    pd.vertex = {.module = vs, .entry_point = "main"};
    // Must follow ImDrawVert exactly, as upload copies ImGui's vertices byte for byte. The colour
    // travels as one packed 32-bit word.
    pd.buffers = {{.array_stride = sizeof(ImDrawVert),
                   .attributes = {{vgpu::VertexFormat::Float32x2, offsetof(ImDrawVert, pos), 0},
                                  {vgpu::VertexFormat::Float32x2, offsetof(ImDrawVert, uv), 1},
                                  {vgpu::VertexFormat::Uint32, offsetof(ImDrawVert, col), 2}}}};
    pd.fragment = vgpu::ProgrammableStage{.module = fs, .entry_point = "main"};
    // Colour uses straight alpha. The alpha channel accumulates coverage instead: 0.5 drawn over
    // 0.5 gives 0.75, and an opaque target stays at 1.
    vgpu::BlendState blend{
        {vgpu::BlendFactor::SrcAlpha, vgpu::BlendFactor::OneMinusSrcAlpha, vgpu::BlendOperation::Add},
        {vgpu::BlendFactor::One, vgpu::BlendFactor::OneMinusSrcAlpha, vgpu::BlendOperation::Add}};
    pd.targets = {{.format = format, .blend = blend, .write_mask = vgpu::COLOR_WRITE_ALL}};
    p->pipeline_ = device.create_render_pipeline(pd);
    // Room for the four floats that upload writes: two scales, then two offsets.
    p->screen_buffer_ = device.create_buffer(
        {.label = "GUI screen", .size = 16, .usage = vgpu::BUFFER_UNIFORM | vgpu::BUFFER_COPY_DST});
    p->screen_group_ = device.create_bind_group({.label = "GUI screen",
                                                 .layout = p->screen_layout_,
                                                 .entries = {{.binding = 0, .buffer = p->screen_buffer_}}});

    // The painter keeps its own entries because the atlas reads the font data in place and does
    // not own it.
    p->faces_ = faces;
    static ImVector<ImWchar> ranges;  // read by the atlas whenever it builds
    load_faces(p->faces_, language, ranges);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // The first request for the pixels builds the atlas, which settles its size and fills the
    // fonts. The glyph additions in the next step work on those built fonts.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    for (ImFont* font : io.Fonts->Fonts) gui_widgets::add_bidi_control_glyphs(font);
    // Created without contents; the first upload fills it, as there is no queue here.
    p->atlas_ = device.create_texture({.label = "GUI font atlas",
                                       .size = {uint32_t(w), uint32_t(h), 1},
                                       .format = vgpu::TextureFormat::Rgba8Unorm,
                                       .usage = vgpu::TEXTURE_BINDING | vgpu::TEXTURE_COPY_DST});
    p->sampler_ = device.create_sampler({.label = "GUI sampler",
                                         .mag_filter = vgpu::FilterMode::Linear,
                                         .min_filter = vgpu::FilterMode::Linear});
    p->atlas_group_ = device.create_bind_group({.label = "GUI atlas",
                                                .layout = p->atlas_layout_,
                                                .entries = {{.binding = 0, .view = p->atlas_.create_view()},
                                                            {.binding = 1, .sampler = p->sampler_}}});
    // Commands that draw text or plain shapes carry this id, and draw recognises it as the atlas.
    // It cannot equal a picture's id, since that is the address of a separate living object.
    io.Fonts->SetTexID(static_cast<ImTextureID>(p.get()));
    p->debug_textures_ = std::make_shared<PainterTextures>(p.get());
    debug_ui::register_gui_textures(p->context_, p->debug_textures_);
    gui_widgets::TextShaper::fonts_changed();
    return p;
}

// The debug textures are cut off first so that nothing calls back into a painter being torn down.
// The SDL backend shuts down while its context still exists. The context and its atlas go before
// the members, so the font entries outlast their reader.
GuiPainter::~GuiPainter() {
    if (debug_textures_) {
        debug_textures_->detach();
        debug_ui::register_gui_textures(context_, nullptr);
    }
    if (!context_) return;
    ImGui::SetCurrentContext(context_);
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context_);
    // The ImFont objects went with the context, so the shaper is told again.
    gui_widgets::TextShaper::fonts_changed();
}

namespace {

// Whether a GUI window that takes the pointer lies under `at` (points), as the
// last frame laid them out.
bool gui_window_at(ImVec2 at) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const ImGuiWindow* w : g.Windows) {
        // Windows that ignore the mouse let the pointer through to what lies below; the renderer
        // notice, with its NoInputs flag, is one of them.
        if (!w->WasActive || w->Hidden || (w->Flags & ImGuiWindowFlags_NoMouseInputs)) continue;
        // A child is drawn inside its parent, and the parent is tested in its own right.
        if (w->Flags & ImGuiWindowFlags_ChildWindow) continue;
        if (w->OuterRectClipped.Contains(at)) return true;
    }
    return false;
}

}  // namespace

// Passes the event to ImGui in every case and returns whether the GUI claims it, so a false result
// does not mean that ImGui ignored it. Keyboard answers rest on the wishes ImGui worked out in its
// last frame.
bool GuiPainter::handle_event(const SDL_Event& event) {
    ImGui::SetCurrentContext(context_);
    ImGui_ImplSDL2_ProcessEvent(&event);
    const ImGuiIO& io = ImGui::GetIO();
    // The pointer as the events place it: the platform side reads a polled
    // position that can lag behind them. Whether a pointer event is the GUI's
    // is decided at the event's own position, not where the last frame saw
    // the pointer; a drag that began on the GUI and an open popup keep it.
    auto pointer_event = [&](int x, int y) {
        const ImVec2 scale = io.DisplayFramebufferScale;
        // Turns event coordinates into points with the scale of the last begin_frame: 300 at scale
        // 2 is 150. A scale of zero counts as 1. The position is remembered for wheel events and
        // for the next begin_frame.
        pointer_ =
            ImVec2(float(x) / (scale.x > 0 ? scale.x : 1.0f), float(y) / (scale.y > 0 ? scale.y : 1.0f));
        // Keeps a slider drag with the GUI after the pointer has left its window.
        bool dragging = ImGui::IsAnyMouseDown() && io.WantCaptureMouse;
        bool popup = ImGui::GetCurrentContext()->OpenPopupStack.Size > 0;
        return gui_window_at(*pointer_) || dragging || popup;
    };
    switch (event.type) {
        case SDL_MOUSEMOTION: return pointer_event(event.motion.x, event.motion.y);
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return pointer_event(event.button.x, event.button.y);
        case SDL_MOUSEWHEEL:
            // The wheel is judged at the last remembered position; when there is none, ImGui's own
            // wish decides alone.
            return pointer_ ? gui_window_at(*pointer_) || io.WantCaptureMouse : io.WantCaptureMouse;
        case SDL_WINDOWEVENT:
            // Forgetting the position stops begin_frame from putting the pointer back where it
            // left the window.
            if (event.window.event == SDL_WINDOWEVENT_LEAVE) pointer_.reset();
            return false;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_TEXTEDITING: return io.WantCaptureKeyboard || io.WantTextInput;
        default: return false;
    }
}

bool GuiPainter::wants_pointer() const {
    ImGui::SetCurrentContext(context_);
    return ImGui::GetIO().WantCaptureMouse;
}

bool GuiPainter::wants_repaint() const {
    ImGui::SetCurrentContext(context_);
    return ImGui::IsAnyItemHovered() || ImGui::IsAnyItemActive() || ImGui::GetIO().WantCaptureMouse;
}

// True while a button is down and also for the frame in which a click or release was registered.
// ImGui clears those two marks at its next NewFrame, so the answer turns false one frame after the
// release.
bool GuiPainter::pointer_settling() const {
    ImGui::SetCurrentContext(context_);
    const ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < IM_ARRAYSIZE(io.MouseDown); ++i)
        if (io.MouseDown[i] || io.MouseClicked[i] || io.MouseReleased[i]) return true;
    return false;
}

int GuiPainter::mouse_cursor() const {
    ImGui::SetCurrentContext(context_);
    // When ImGui draws a pointer itself, the window's pointer must be hidden or two would show.
    return ImGui::GetIO().MouseDrawCursor ? ImGuiMouseCursor_None : ImGui::GetMouseCursor();
}

// Starts a frame for a target of the given size in pixels. The backend's NewFrame fills in the
// display size and pointer from SDL, so the overrides here must come after it and before
// ImGui::NewFrame, which reads them.
void GuiPainter::begin_frame(std::pair<uint32_t, uint32_t> size, double scale_factor) {
    ImGui::SetCurrentContext(context_);
    // Pictures released during the last frame were drawn by it for the last time.
    std::erase_if(images_, [](const auto& image) { return image->released; });
    ImGui_ImplSDL2_NewFrame();
    if (pointer_) ImGui::GetIO().MousePos = *pointer_;
    // A negative value means no theme has been asked for. Comparing with the applied theme avoids
    // resetting the whole colour table each frame.
    if (int dark = dark_wanted_.load(); dark >= 0 && dark != dark_applied_) {
        if (dark)
            ImGui::StyleColorsDark();
        else
            ImGui::StyleColorsLight();
        dark_applied_ = dark;
    }
    ImGuiIO& io = ImGui::GetIO();
    float s = float(scale_factor > 0 ? scale_factor : 1.0);
    // ImGui lays out in points: 1600 by 1200 pixels at scale 2 give 800 by 600. A scale factor of
    // zero or less is taken as 1.
    io.DisplaySize = ImVec2(float(size.first) / s, float(size.second) / s);
    io.DisplayFramebufferScale = ImVec2(s, s);
    ImGui::NewFrame();
}

// Finishes the draw data that upload, touched_within and draw read; it stays valid until the next
// begin_frame.
void GuiPainter::end_frame() {
    ImGui::SetCurrentContext(context_);
    ImGui::Render();
}

// Sends new pixels and, when the frame differs from the last one sent, its geometry. Call it after
// end_frame and before draw. A frame without vertices still counts as a change if the previous one
// had some.
void GuiPainter::upload(vgpu::Queue& queue) {
    ImGui::SetCurrentContext(context_);
    bool new_pictures = false;
    if (!atlas_uploaded_) {
        new_pictures = true;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        queue.write_texture({.texture = atlas_}, std::span(pixels, size_t(w) * h * 4),
                            {.offset = 0, .bytes_per_row = uint32_t(w) * 4, .rows_per_image = uint32_t(h)},
                            {uint32_t(w), uint32_t(h), 1});
        atlas_uploaded_ = true;
    }
    for (auto& image : images_) {
        if (image->pending.empty()) continue;
        new_pictures = true;
        queue.write_texture(
            {.texture = image->texture},
            std::span(reinterpret_cast<const uint8_t*>(image->pending.data()), image->pending.size()),
            {.offset = 0, .bytes_per_row = image->width * 4, .rows_per_image = image->height},
            {image->width, image->height, 1});
        std::string().swap(image->pending);  // the pixels live on in the texture alone
    }
    ImDrawData* data = ImGui::GetDrawData();
    // A snapshot of what determines the frame's look, compared with the previous one. With no
    // vertices it stays empty.
    Uploaded now;
    if (data && data->TotalVtxCount != 0) {
        // Floats are stored by bit pattern, so they share one integer list with the ids and
        // counts, and a NaN compares equal to itself.
        auto bits = [](float f) { return uint64_t(std::bit_cast<uint32_t>(f)); };
        now.commands = {bits(data->DisplayPos.x),       bits(data->DisplayPos.y),
                        bits(data->DisplaySize.x),      bits(data->DisplaySize.y),
                        bits(data->FramebufferScale.x), bits(data->FramebufferScale.y)};
        for (int n = 0; n < data->CmdListsCount; ++n) {
            const ImDrawList* list = data->CmdLists[n];
            auto v = reinterpret_cast<const uint8_t*>(list->VtxBuffer.Data);
            now.vertices.insert(now.vertices.end(), v, v + list->VtxBuffer.Size * sizeof(ImDrawVert));
            auto i = reinterpret_cast<const uint8_t*>(list->IdxBuffer.Data);
            now.indices.insert(now.indices.end(), i, i + list->IdxBuffer.Size * sizeof(ImDrawIdx));
            // Command state is part of the snapshot because a moved clip rectangle or another
            // texture changes the picture even when the vertices are identical. The list sizes
            // mark where each list ends in the joined bytes.
            for (const ImDrawCmd& cmd : list->CmdBuffer)
                now.commands.insert(
                    now.commands.end(),
                    {bits(cmd.ClipRect.x), bits(cmd.ClipRect.y), bits(cmd.ClipRect.z), bits(cmd.ClipRect.w),
                     uint64_t(reinterpret_cast<uintptr_t>(cmd.TextureId)), cmd.ElemCount, cmd.IdxOffset,
                     cmd.VtxOffset, cmd.UserCallback ? 1u : 0u, uint64_t(list->VtxBuffer.Size),
                     uint64_t(list->IdxBuffer.Size)});
        }
        now.vertices.resize(round4(now.vertices.size()));
        now.indices.resize(round4(now.indices.size()));
    }
    // The same frame again: the buffers hold it already.
    if (now == uploaded_ && !new_pictures) return;
    // Counts new pixels as a change too, even over unchanged geometry.
    ++uploaded_changes_;
    uploaded_ = std::move(now);
    // Stays zero for an empty frame, which makes draw return before it touches the old buffers.
    index_count_ = 0;
    if (uploaded_.vertices.empty()) return;
    const auto& vbytes = uploaded_.vertices;
    const auto& ibytes = uploaded_.indices;
    if (vbytes.size() > vertex_bytes_) {
        // Grows to at least double, so a slowly growing GUI does not reallocate every frame: from
        // 1000 bytes, a need of 1200 gives 2000 and a need of 5000 gives 5000. The buffers do not
        // shrink.
        vertex_bytes_ = std::max<uint64_t>(vbytes.size(), vertex_bytes_ * 2);
        vertices_ = device_.create_buffer({.label = "GUI vertices",
                                           .size = vertex_bytes_,
                                           .usage = vgpu::BUFFER_VERTEX | vgpu::BUFFER_COPY_DST});
    }
    if (ibytes.size() > index_bytes_) {
        index_bytes_ = std::max<uint64_t>(ibytes.size(), index_bytes_ * 2);
        indices_ = device_.create_buffer({.label = "GUI indices",
                                          .size = index_bytes_,
                                          .usage = vgpu::BUFFER_INDEX | vgpu::BUFFER_COPY_DST});
    }
    queue.write_buffer(vertices_, 0, vbytes);
    queue.write_buffer(indices_, 0, ibytes);
    // Maps points to clip space as position times scale plus offset, with y flipped. For an 800 by
    // 600 display at the origin, x 400 becomes 400 * 0.0025 - 1 = 0 and y 600 becomes -2 + 1 = -1.
    float screen[4] = {2.0f / data->DisplaySize.x, -2.0f / data->DisplaySize.y,
                       -1.0f - data->DisplayPos.x * 2.0f / data->DisplaySize.x,
                       1.0f + data->DisplayPos.y * 2.0f / data->DisplaySize.y};
    queue.write_buffer(screen_buffer_, 0, std::span(reinterpret_cast<const uint8_t*>(screen), sizeof screen));
    index_count_ = uint32_t(data->TotalIdxCount);
}

// Returns one box, as left, top, width and height in pixels, around the places where the GUI's
// commands may draw inside the given rectangles. It goes by each command's bounds, so the box can
// include pixels that no triangle covers, but it needs no upload first.
std::optional<std::array<uint32_t, 4>> GuiPainter::touched_within(
    std::span<const std::array<uint32_t, 4>> rects, std::pair<uint32_t, uint32_t> size) const {
    ImGui::SetCurrentContext(context_);
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data || data->TotalVtxCount == 0 || rects.empty()) return std::nullopt;
    const ImVec2 off = data->DisplayPos, scale = data->FramebufferScale;
    double bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    bool any = false;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback || cmd.ElemCount == 0) continue;
            // The command's scissor, as `draw` sets it.
            const double sx0 = std::max(0.0f, (cmd.ClipRect.x - off.x) * scale.x);
            const double sy0 = std::max(0.0f, (cmd.ClipRect.y - off.y) * scale.y);
            const double sx1 = std::min(float(size.first), (cmd.ClipRect.z - off.x) * scale.x);
            const double sy1 = std::min(float(size.second), (cmd.ClipRect.w - off.y) * scale.y);
            if (sx1 <= sx0 || sy1 <= sy0) continue;
            // Origin and size are rounded down separately, as the integer casts in draw do: 10.6
            // to 20.4 becomes origin 10 and width 9, so it ends at 19 and not at 20.
            const double cx0 = std::floor(sx0), cy0 = std::floor(sy0);
            const double cx1 = cx0 + std::floor(sx1 - sx0), cy1 = cy0 + std::floor(sy1 - sy0);
            // Its triangles' bounds, in pixels.
            double x0 = cx1, y0 = cy1, x1 = cx0, y1 = cy0;
            // The bounds start inside out, so a command without a valid vertex ends up empty and
            // is dropped. An index past the list ends the loop, as later ones lie further out; a
            // bad vertex number skips that entry alone.
            for (uint32_t k = 0; k < cmd.ElemCount; ++k) {
                const uint32_t at = cmd.IdxOffset + k;
                if (at >= uint32_t(list->IdxBuffer.Size)) break;
                const uint32_t v = cmd.VtxOffset + list->IdxBuffer[int(at)];
                if (v >= uint32_t(list->VtxBuffer.Size)) continue;
                const ImVec2 p = list->VtxBuffer[int(v)].pos;
                const double px = double(p.x - off.x) * scale.x, py = double(p.y - off.y) * scale.y;
                x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
            }
            // A pixel is drawn when its centre is inside a triangle; one on the
            // bounds' right or bottom edge is not.
            const double px0 = std::max(cx0, std::ceil(x0 - 0.5)), py0 = std::max(cy0, std::ceil(y0 - 0.5));
            // The end is exclusive. Bounds from 2.3 to 5.5 give 2 to 5, which is pixels 2, 3 and
            // 4: the centre of pixel 5 lies right on the edge.
            const double px1 = std::min(cx1, std::ceil(x1 - 0.5)), py1 = std::min(cy1, std::ceil(y1 - 0.5));
            if (px1 <= px0 || py1 <= py0) continue;
            for (const auto& [rx, ry, rw, rh] : rects) {
                const double ix0 = std::max(px0, double(rx)), iy0 = std::max(py0, double(ry));
                // Adding in double keeps a rectangle near the 32-bit limit from wrapping round.
                const double ix1 = std::min(px1, double(rx) + rw), iy1 = std::min(py1, double(ry) + rh);
                if (ix1 <= ix0 || iy1 <= iy0) continue;
                if (!any) {
                    bx0 = ix0, by0 = iy0, bx1 = ix1, by1 = iy1;
                    any = true;
                } else {
                    // The box also spans the gap between hits: 10 to 20 and 50 to 60 give 10 to
                    // 60.
                    bx0 = std::min(bx0, ix0), by0 = std::min(by0, iy0);
                    bx1 = std::max(bx1, ix1), by1 = std::max(by1, iy1);
                }
            }
        }
    }
    if (!any) return std::nullopt;
    // The casts lose nothing, as the bounds are whole numbers by now and not below zero.
    return std::array<uint32_t, 4>{uint32_t(bx0), uint32_t(by0), uint32_t(bx1 - bx0), uint32_t(by1 - by0)};
}

// Takes tightly packed RGBA rows, width * height * 4 bytes in all, and holds them until the next
// upload. The returned id is the address of the heap-allocated Image, so it stays valid when the
// vector of pointers grows.
ImTextureID GuiPainter::add_image(std::string rgba, uint32_t width, uint32_t height) {
    auto image = std::make_unique<Image>();
    image->width = width;
    image->height = height;
    image->texture = device_.create_texture({.label = "GUI image",
                                             .size = {width, height, 1},
                                             .format = vgpu::TextureFormat::Rgba8Unorm,
                                             .usage = vgpu::TEXTURE_BINDING | vgpu::TEXTURE_COPY_DST});
    image->group =
        device_.create_bind_group({.label = "GUI image",
                                   .layout = atlas_layout_,
                                   .entries = {{.binding = 0, .view = image->texture.create_view()},
                                               {.binding = 1, .sampler = sampler_}}});
    image->pending = std::move(rgba);
    images_.push_back(std::move(image));
    return static_cast<ImTextureID>(images_.back().get());
}

// Marks the picture and leaves its texture in place, because the current frame's commands may
// still name it; the next begin_frame drops it. An unknown id does nothing.
void GuiPainter::release_image(ImTextureID id) {
    for (auto& image : images_)
        if (static_cast<ImTextureID>(image.get()) == id) {
            image->released = true;
            // Swapping with an empty string gives the memory back, which clear need not do, and
            // leaves nothing for upload to write.
            std::string().swap(image->pending);
        }
}

// Leaves out released pictures that are still waiting for begin_frame.
size_t GuiPainter::image_count() const {
    return size_t(std::count_if(images_.begin(), images_.end(), [](const auto& i) { return !i->released; }));
}

uint32_t GuiPainter::max_image_side() const { return device_.limits().max_texture_dimension_2d; }

// Replays the uploaded frame into the pass. The size is the full frame in pixels, while rows
// limits how many of its rows, counted from the top, the target has.
void GuiPainter::draw(vgpu::RenderPass& pass, std::pair<uint32_t, uint32_t> size, uint32_t rows) {
    rows = std::min(rows, size.second);
    ImGui::SetCurrentContext(context_);
    ImDrawData* data = ImGui::GetDrawData();
    if (!data || index_count_ == 0) return;
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, screen_group_);
    pass.set_bind_group(1, atlas_group_);
    pass.set_vertex_buffer(0, vertices_);
    pass.set_index_buffer(indices_,
                          sizeof(ImDrawIdx) == 2 ? vgpu::IndexFormat::Uint16 : vgpu::IndexFormat::Uint32);
    ImVec2 off = data->DisplayPos, scale = data->FramebufferScale;
    // Where the current list starts in the joined buffers. Indices count from their own list, so
    // if the first list has 100 vertices and 300 indices, the second draws with 100 and 300 added.
    uint32_t vtx = 0, idx = 0;
    // Matches the atlas group bound above, so slot 1 is rebound just when a command's texture
    // differs from the last one.
    ImTextureID bound = static_cast<ImTextureID>(this);
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            float x0 = std::max(0.0f, (cmd.ClipRect.x - off.x) * scale.x);
            float y0 = std::max(0.0f, (cmd.ClipRect.y - off.y) * scale.y);
            float x1 = std::min(float(size.first), (cmd.ClipRect.z - off.x) * scale.x);
            float y1 = std::min(float(size.second), (cmd.ClipRect.w - off.y) * scale.y);
            if (x1 <= x0 || y1 <= y0) continue;
            // The scissor stops at the target's last row.
            const uint32_t top = uint32_t(y0);
            // Also keeps the subtraction below from wrapping. With 100 rows, a clip from 90 that
            // is 20 high is cut to 10.
            if (top >= rows) continue;
            pass.set_scissor_rect(uint32_t(x0), top, uint32_t(x1 - x0),
                                  std::min(uint32_t(y1 - y0), rows - top));
            if (cmd.TextureId != bound) {
                // An id that matches no picture falls back to the atlas.
                const vgpu::BindGroup* group = &atlas_group_;
                for (const auto& image : images_)
                    if (static_cast<ImTextureID>(image.get()) == cmd.TextureId) group = &image->group;
                pass.set_bind_group(1, *group);
                bound = cmd.TextureId;
            }
            pass.draw_indexed(cmd.ElemCount, 1, idx + cmd.IdxOffset, int32_t(vtx + cmd.VtxOffset), 0);
        }
        // Advances even when every command of the list was skipped, since upload copied its data
        // regardless.
        vtx += uint32_t(list->VtxBuffer.Size);
        idx += uint32_t(list->IdxBuffer.Size);
    }
    // Scissor state stays with the pass, so it is opened up again for whatever is drawn next.
    pass.set_scissor_rect(0, 0, size.first, rows);
}

}  // namespace vindle::desktop
