#pragma once
// Helpers of the display-rendering tests: a renderer that records what is
// registered with it and hands out handles whose flags the test controls, an
// arena whose root keeps a library, a stage and a movie, and small trees.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/display_object/graphic.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/library.hpp"
#include "core/render/render_base.hpp"
#include "core/tests/display/test_util.hpp"
#include "render/backend/null.hpp"
#include "render/testing/forwarding_renderer.hpp"

namespace vindle::test {

struct RecShapeImpl final : render::ShapeHandleImpl {
    int serial = 0;
    float scale = 0;
    bool missing = false;
    bool remake = false;
    std::string debug_text() const override { return "RecShape#" + std::to_string(serial); }
    bool is_missing_bitmaps() const override { return missing; }
    bool needs_remaking() const override { return remake; }
    bool is_fixed() const override { return true; }
};

struct RecBitmapImpl final : render::BitmapHandleImpl {
    uint32_t width = 0, height = 0;
    int serial = 0;
    bool lost = false;
    std::string debug_text() const override { return "RecBitmap#" + std::to_string(serial); }
    bool is_lost() const override { return lost; }
    bool needs_remaking() const override { return false; }
};

// Records registrations and texture requests; the memory signals, offscreen and
// scroll support and refused texture sizes are set by the test; everything else
// is the null renderer's.
class RecordingRenderer final : public render::testing::ForwardingRenderer {
public:
    RecordingRenderer()
        : ForwardingRenderer(
              std::make_unique<render::NullRenderer>(render::ViewportDimensions{550, 400, 1.0})) {}

    struct Registration {
        float scale = 0;  // 0: registered without a scale
        std::shared_ptr<RecShapeImpl> impl;
        render::TwipsRect bounds;
        std::vector<std::vector<render::DrawCommand>> paths;  // the commands of each path
    };
    std::vector<Registration> registrations;
    std::vector<std::pair<uint32_t, uint32_t>> textures;  // sizes of create_empty_texture
    int offscreen_renders = 0;
    int filters_applied = 0;
    bool missing_bitmaps_next = false;
    bool offscreen_supported = true;
    bool short_of_memory = false;
    float saving = 1.0f;  // memory_saving's factor; below 1 the renderer is saving memory
    bool scrolls = true;
    std::vector<std::pair<uint32_t, uint32_t>> refused;  // texture sizes create_empty_texture refuses
    std::vector<std::weak_ptr<RecBitmapImpl>> made;      // every texture made
    bool is_offscreen_supported() const override { return offscreen_supported; }
    bool is_short_of_memory() const override { return short_of_memory; }
    std::pair<bool, float> memory_saving() const override { return {saving < 1.0f, saving}; }
    bool scrolls_caches() const override { return scrolls; }
    // Marks every texture made so far as lost (as after a device loss).
    void lose_textures() {
        for (const auto& w : made)
            if (auto t = w.lock()) t->lost = true;
    }

    render::ShapeHandle register_shape(render::DistilledShape shape, render::BitmapSource& s) override {
        return register_shape_with_scale(std::move(shape), s, 0.0f);
    }
    render::ShapeHandle register_shape_with_scale(render::DistilledShape shape, render::BitmapSource&,
                                                  float scale) override {
        auto impl = std::make_shared<RecShapeImpl>();
        impl->serial = static_cast<int>(registrations.size()) + 1;
        impl->scale = scale;
        impl->missing = missing_bitmaps_next;
        Registration r{scale, impl, shape.shape_bounds, {}};
        for (const auto& p : shape.paths)
            std::visit([&](const auto& path) { r.paths.push_back(path.commands); }, p);
        registrations.push_back(std::move(r));
        return render::ShapeHandle(impl);
    }
    std::expected<render::BitmapHandle, render::Error> create_empty_texture(uint32_t w, uint32_t h) override {
        textures.emplace_back(w, h);
        for (const auto& r : refused)
            if (r == std::make_pair(w, h)) return std::unexpected(render::Error::out_of_memory());
        auto impl = std::make_shared<RecBitmapImpl>();
        made.push_back(impl);
        impl->width = w;
        impl->height = h;
        impl->serial = static_cast<int>(textures.size());
        return render::BitmapHandle(impl);
    }
    std::unique_ptr<render::SyncHandle> render_offscreen(render::BitmapHandle, render::CommandList,
                                                         render::StageQuality, render::PixelRegion) override {
        ++offscreen_renders;
        return nullptr;
    }
    std::unique_ptr<render::SyncHandle> apply_filter(render::BitmapHandle, std::pair<uint32_t, uint32_t>,
                                                     std::pair<uint32_t, uint32_t>, render::BitmapHandle,
                                                     std::pair<int32_t, int32_t>, render::Filter) override {
        ++filters_applied;
        return nullptr;
    }

    // Text and drawn-only bitmaps are registered as any other bitmap.
    std::expected<render::BitmapHandle, render::Error> register_text_bitmap(render::Bitmap b) override {
        return RenderBackend::register_text_bitmap(std::move(b));
    }
    std::expected<render::BitmapHandle, render::Error> register_bitmap_drawn_only(render::Bitmap b) override {
        return RenderBackend::register_bitmap_drawn_only(std::move(b));
    }
    std::string debug_info() const override { return "Renderer: Recording"; }
    std::string_view name() const override { return "recording"; }
};

// The arena's root: a library, a stage of 550 x 400 pixels and a movie with its
// (empty) library.
struct RenderRoot final : gc::Object {
    std::optional<Library> library;
    gc::Gc<display_object::Stage> stage;
    common::SwfMovie movie;
    std::vector<DisplayObject> kept;
    void trace(gc::Tracer& t) const override {
        if (library) library->trace(t);
        t.visit(stage);
        t.visit(movie.repr());
        for (const DisplayObject& o : kept) t.visit(o.gc());
    }
};

inline gc::Arena<RenderRoot> make_render_arena(uint8_t swf_version = 10) {
    return gc::Arena<RenderRoot>([swf_version](gc::Mutation& mc) {
        auto root = mc.alloc<RenderRoot>();
        root->library.emplace(mc);
        root->stage = display_object::Stage::create(mc, 550, 400, false, false);
        root->stage->build_matrices();
        root->movie = common::SwfMovie::make(
            mc, common::SwfMovieData::fake_with_compressed_len(swf_version, std::nullopt, 0));
        root->library->library_for_movie_mut(mc, root->movie);
        return root;
    });
}

// A drawing session: a context over the root's library and stage.
struct Frame {
    RecordingRenderer& renderer;
    render::TransformStack stack;
    RenderContext context;
    Frame(RecordingRenderer& r, RenderRoot& root) : renderer(r) {
        context.renderer = &r;
        context.transform_stack = &stack;
        context.library = &*root.library;
        context.stage = root.stage;
        context.use_bitmap_cache = false;
    }
    // Renders `o` with all three options and returns the commands.
    render::CommandList draw(DisplayObject o) {
        context.commands = render::CommandList();
        render_base(o, context, RenderOptions::all());
        return std::move(context.commands);
    }
};

// A rectangle shape of the root's movie.
inline gc::Gc<display_object::Graphic> movie_rect(gc::Mutation& mc, RenderRoot& root, double x, double y,
                                                  double w, double h) {
    auto g = rect_graphic(mc, x, y, w, h);
    g->base().set_movie(mc, root.movie);
    return g;
}

// Adds `child` to `parent` at `depth` (timeline style).
inline void put(gc::Mutation& mc, DisplayObject parent, DisplayObject child, int32_t depth,
                int32_t clip_depth = 0) {
    child->base().clip_depth = clip_depth;
    replace_at_depth(mc, parent, child, depth);
    child->base().depth = depth;
}

// The kinds of a command list in order, as short names (nested lists in brackets).
inline std::string kinds(const render::CommandList& list) {
    static const char* const names[] = {"Bitmap",   "Stage3D", "Shape",    "AlphaMask",  "Rect", "Line",
                                        "LineRect", "Push",    "Activate", "Deactivate", "Pop",  "Blend"};
    std::string out;
    for (const render::Command& c : list.commands) {
        if (!out.empty()) out += ' ';
        out += names[c.kind_index()];
        if (const auto* m = std::get_if<render::RenderAlphaMask>(&c.value))
            out += "[" + kinds(m->maskee_commands) + " | " + kinds(m->mask_commands) + "]";
        if (const auto* b = std::get_if<render::Blend>(&c.value)) out += "[" + kinds(b->commands) + "]";
    }
    return out;
}

}  // namespace vindle::test
