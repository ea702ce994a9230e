/*
 * An override either goes straight through inner_ or looks at a public field first, where a set
 * field replaces the wrapped renderer's answer and an unset one lets the call through. The fields
 * are read at call time, so a test can change an answer between two calls on the same object. Two
 * free functions stand beside the class: one reads texture pixels back by resolving the sync
 * handle of an offscreen render, the other compares two such reads channel by channel.
 * differing_pixels joins the two parts, running the comparison on the wrapped renderer when the
 * test asks for it.
 */
#pragma once
// ForwardingRenderer: a renderer for tests that hands every operation to a
// wrapped renderer (the null one, the software one, ...) while letting the test
// change the answers that steer the player's drawing: whether caches are shared
// and scrolled, the cache fingerprint, memory signals, texture failures and the
// comparison of two textures. It also counts what the player asked for.
//
// Header-only; tests include it directly.

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/backend.hpp"
#include "render/backend/null.hpp"

namespace vindle::render::testing {

// The RGBA bytes of a region of a texture, read back through an offscreen render
// without commands (which leaves the pixels as they are). None when the renderer
// cannot read the texture back.
inline std::optional<std::vector<uint8_t>> read_texture(RenderBackend& renderer, const BitmapHandle& texture,
                                                        PixelRegion region) {
    // The callback below copies from offset 0, so it relies on the returned bytes starting at the
    // top-left corner of the region, not of the texture.
    std::unique_ptr<SyncHandle> sync =
        renderer.render_offscreen(texture, CommandList{}, StageQuality::High, region);
    if (!sync) return std::nullopt;
    // The callback fills this by reference, so it must run before resolve_sync_handle returns. If
    // the call succeeds without running it, the result is still nullopt.
    std::optional<std::vector<uint8_t>> pixels;
    const auto done =
        renderer.resolve_sync_handle(std::move(sync), [&](std::span<const uint8_t> rgba, uint32_t pitch) {
            std::vector<uint8_t> out;
            // Bytes of real pixels per row, four per pixel. The pitch is the distance between row
            // starts and may be larger because of padding.
            const uint32_t row = region.width() * 4;
            // A zero pitch would keep the loop below from advancing, and a zero row has nothing to
            // copy. Both give an empty vector, which callers can tell from nullopt, the sign of a
            // failed read.
            if (pitch == 0 || row == 0) {
                pixels = std::move(out);
                return;
            }
            // Testing at + row rather than at + pitch accepts a last row without padding. With a
            // width of 3 (row 12), a pitch of 256 and 524 bytes, rows are taken at 0, 256 and 512,
            // since 512 + 12 = 524, and 36 packed bytes come out.
            for (size_t at = 0; at + row <= rgba.size(); at += pitch)
                out.insert(out.end(), rgba.begin() + at, rgba.begin() + at + row);
            pixels = std::move(out);
        });
    // A failed resolve discards whatever the callback may already have stored.
    if (!done) return std::nullopt;
    return pixels;
}

// (number of differing pixels, largest difference of one channel) of the same
// region of two textures, by read-back. None when either cannot be read or the
// two reads differ in size.
inline std::optional<std::pair<uint64_t, uint8_t>> compare_textures(RenderBackend& renderer,
                                                                    const BitmapHandle& a,
                                                                    const BitmapHandle& b,
                                                                    PixelRegion region) {
    const auto pa = read_texture(renderer, a, region);
    const auto pb = read_texture(renderer, b, region);
    // Equal sizes are what make indexing pb by pa's length valid below. Two empty reads pass this
    // check and compare as {0, 0}.
    if (!pa || !pb || pa->size() != pb->size()) return std::nullopt;
    uint64_t count = 0;
    uint8_t largest = 0;
    for (size_t i = 0; i + 4 <= pa->size(); i += 4) {
        bool differs = false;
        for (size_t c = 0; c < 4; ++c) {
            // The difference is taken as a signed int, so 10 against 250 gives 240 instead of
            // wrapping. It stays within 0 to 255, which is why the narrowing cast below loses
            // nothing.
            const int d = std::abs(int((*pa)[i + c]) - int((*pb)[i + c]));
            if (d != 0) differs = true;
            if (d > largest) largest = static_cast<uint8_t>(d);
        }
        // A pixel counts once however many of its channels differ. (10, 20, 30, 255) against (12,
        // 20, 25, 255) adds 1 to the count and raises the largest difference to 5.
        if (differs) ++count;
    }
    return std::pair<uint64_t, uint8_t>{count, largest};
}

class ForwardingRenderer : public RenderBackend {
public:
    // Wraps a renderer owned elsewhere.
    explicit ForwardingRenderer(RenderBackend& inner) : inner_(&inner) {}
    // Wraps a renderer it owns.
    explicit ForwardingRenderer(std::unique_ptr<RenderBackend> owned)
        : owned_(std::move(owned)), inner_(owned_.get()) {}
    // Wraps a null renderer of the given view size.
    static std::unique_ptr<ForwardingRenderer> over_null(uint32_t width = 550, uint32_t height = 400) {
        // The wrapper owns the null renderer, so the caller has a single object to keep alive.
        return std::make_unique<ForwardingRenderer>(
            std::make_unique<NullRenderer>(ViewportDimensions{width, height, 1.0}));
    }

    // Calls made through this reference bypass the answers and the counters of the wrapper.
    RenderBackend& inner() const { return *inner_; }

    // ---- answers a test may set (absent: the wrapped renderer answers) ----
    std::optional<std::optional<CacheDrawing>> cache_drawing_answer;
    // Three states: unset asks the wrapped renderer, while true and false are both answers.
    // Setting false is therefore not the same as leaving it unset.
    std::optional<bool> shares_caches_answer;
    std::optional<bool> scrolls_caches_answer;
    std::optional<bool> offscreen_supported_answer;
    std::optional<bool> short_of_memory_answer;
    // Replaces both parts of the pair together; one part cannot be overridden alone.
    std::optional<std::pair<bool, float>> memory_saving_answer;
    std::optional<bool> dropped_frame_answer;  // reported once, then cleared
    // Compares two textures; `compare_by_readback` answers by reading both back.
    std::function<std::optional<std::pair<uint64_t, uint8_t>>(const BitmapHandle&, const BitmapHandle&,
                                                              PixelRegion)>
        differing_pixels_answer;
    // Consulted only while differing_pixels_answer is empty.
    bool compare_by_readback = false;
    // Refuses texture requests for which it returns true (error OutOfMemory).
    std::function<bool(uint32_t width, uint32_t height)> refuse_texture;

    // ---- what the player asked for ----
    std::vector<std::pair<uint32_t, uint32_t>>
        texture_requests;                     // every create_empty_texture, refused ones too
    // Filled by successful create_empty_texture calls alone; bitmaps registered through the
    // register_* methods are not listed. The wrapper does not remove entries, so the list holds
    // its handles until the test clears it or the wrapper goes away.
    std::vector<BitmapHandle> textures_made;  // the textures handed out
    uint64_t frames_submitted = 0;
    // Overwritten by each submit_frame, not summed, and 0 before the first one.
    size_t last_cache_entries = 0;  // the number of cache entries of the last submitted frame
    // Counts calls whichever way they are answered, including those the test's own function
    // handles.
    uint64_t comparisons = 0;       // differing_pixels calls

    // ---- RenderBackend ----
    ViewportDimensions viewport_dimensions() const override { return inner_->viewport_dimensions(); }
    void set_viewport_dimensions(ViewportDimensions d) override { inner_->set_viewport_dimensions(d); }
    void set_resizing(bool r) override { inner_->set_resizing(r); }
    void set_frame_rate(double fps) override { inner_->set_frame_rate(fps); }
    void set_in_between_frame(bool b) override { inner_->set_in_between_frame(b); }
    void set_stage_scale(double s) override { inner_->set_stage_scale(s); }
    void set_auto_scale(bool a) override { inner_->set_auto_scale(a); }
    std::optional<std::pair<float, float>> drawn_scale() const override { return inner_->drawn_scale(); }
    void release_unused(bool hidden) override { inner_->release_unused(hidden); }

    ShapeHandle register_shape(DistilledShape shape, BitmapSource& source) override {
        return inner_->register_shape(std::move(shape), source);
    }
    ShapeHandle register_shape_with_scale(DistilledShape shape, BitmapSource& source, float scale) override {
        return inner_->register_shape_with_scale(std::move(shape), source, scale);
    }
    std::unique_ptr<SyncHandle> render_offscreen(BitmapHandle target, CommandList commands,
                                                 StageQuality quality, PixelRegion bounds) override {
        return inner_->render_offscreen(std::move(target), std::move(commands), quality, bounds);
    }
    std::unique_ptr<SyncHandle> apply_filter(BitmapHandle source, std::pair<uint32_t, uint32_t> source_point,
                                             std::pair<uint32_t, uint32_t> source_size,
                                             BitmapHandle destination, std::pair<int32_t, int32_t> dest_point,
                                             Filter filter) override {
        return inner_->apply_filter(std::move(source), source_point, source_size, std::move(destination),
                                    dest_point, std::move(filter));
    }
    bool is_filter_supported(const Filter& f) const override { return inner_->is_filter_supported(f); }
    bool is_offscreen_supported() const override {
        return offscreen_supported_answer ? *offscreen_supported_answer : inner_->is_offscreen_supported();
    }
    void submit_frame(Color clear, CommandList commands, std::vector<BitmapCacheEntry> entries) override {
        ++frames_submitted;
        // The size has to be read before entries is moved into the wrapped renderer on the next
        // line.
        last_cache_entries = entries.size();
        inner_->submit_frame(clear, std::move(commands), std::move(entries));
    }
    std::expected<BitmapHandle, Error> create_empty_texture(uint32_t width, uint32_t height) override {
        // Recorded ahead of the refusal check so that a test can see what was asked for even when
        // nothing was made.
        texture_requests.emplace_back(width, height);
        // A refused request does not reach the wrapped renderer. With a refuse_texture that
        // rejects widths above 2048, asking for 4096 x 64 adds to texture_requests, returns the
        // error and leaves textures_made as it was.
        if (refuse_texture && refuse_texture(width, height)) return std::unexpected(Error::out_of_memory());
        auto made = inner_->create_empty_texture(width, height);
        // An error from the wrapped renderer is passed on unchanged and adds no handle.
        if (made) textures_made.push_back(*made);
        return made;
    }
    std::expected<BitmapHandle, Error> register_bitmap(Bitmap bitmap) override {
        return inner_->register_bitmap(std::move(bitmap));
    }
    std::expected<BitmapHandle, Error> register_text_bitmap(Bitmap bitmap) override {
        return inner_->register_text_bitmap(std::move(bitmap));
    }
    std::expected<BitmapHandle, Error> register_bitmap_drawn_only(Bitmap bitmap) override {
        return inner_->register_bitmap_drawn_only(std::move(bitmap));
    }
    std::pair<bool, float> memory_saving() const override {
        return memory_saving_answer ? *memory_saving_answer : inner_->memory_saving();
    }
    std::expected<void, Error> update_texture(const BitmapHandle& handle, Bitmap bitmap,
                                              PixelRegion region) override {
        return inner_->update_texture(handle, std::move(bitmap), region);
    }
    std::expected<std::unique_ptr<Context3D>, Error> create_context3d(Context3DProfile profile) override {
        return inner_->create_context3d(profile);
    }
    std::string debug_info() const override { return inner_->debug_info(); }
    std::string_view name() const override { return inner_->name(); }
    void set_quality(StageQuality quality) override { inner_->set_quality(quality); }

    bool is_short_of_memory() const override {
        return short_of_memory_answer ? *short_of_memory_answer : inner_->is_short_of_memory();
    }
    bool take_dropped_frame() override {
        // A set answer is used up by one call, even when it is false: that call returns false
        // without asking the wrapped renderer, and the next one is forwarded.
        if (dropped_frame_answer) {
            const bool v = *dropped_frame_answer;
            dropped_frame_answer.reset();
            return v;
        }
        return inner_->take_dropped_frame();
    }
    std::optional<CacheDrawing> cache_drawing() const override {
        // The outer optional says whether the test answers, the inner one is the answer. Storing
        // an empty std::optional<CacheDrawing> makes this return nullopt, whereas assigning
        // std::nullopt clears the outer level and forwards again.
        return cache_drawing_answer ? *cache_drawing_answer : inner_->cache_drawing();
    }
    std::optional<std::pair<uint64_t, uint8_t>> differing_pixels(const BitmapHandle& a, const BitmapHandle& b,
                                                                 PixelRegion region) override {
        ++comparisons;
        // The test's function takes precedence over the read-back, and the read-back over the
        // wrapped renderer's own comparison.
        if (differing_pixels_answer) return differing_pixels_answer(a, b, region);
        // Reads through the wrapped renderer directly, so the offscreen renders of the comparison
        // do not pass through this wrapper.
        if (compare_by_readback) return compare_textures(*inner_, a, b, region);
        return inner_->differing_pixels(a, b, region);
    }
    std::string route_summary() const override { return inner_->route_summary(); }
    uint64_t texture_changes() const override { return inner_->texture_changes(); }
    bool draws_same_as_last(const CommandList& commands) const override {
        return inner_->draws_same_as_last(commands);
    }
    void note_skipped_frame() override { inner_->note_skipped_frame(); }
    void set_partial_redraw(bool enabled) override { inner_->set_partial_redraw(enabled); }
    bool shares_caches() const override {
        return shares_caches_answer ? *shares_caches_answer : inner_->shares_caches();
    }
    bool scrolls_caches() const override {
        return scrolls_caches_answer ? *scrolls_caches_answer : inner_->scrolls_caches();
    }
    RedrawRegions redraw_regions() const override { return inner_->redraw_regions(); }
    std::optional<PerfReport> take_perf_report() override { return inner_->take_perf_report(); }
    RedrawStats take_redraw_stats() override { return inner_->take_redraw_stats(); }

    std::expected<PixelBenderShaderHandle, Error> compile_pixelbender_shader(
        PixelBenderShaderPtr shader) override {
        return inner_->compile_pixelbender_shader(std::move(shader));
    }
    std::expected<PixelBenderOutput, Error> run_pixelbender_shader(
        PixelBenderShaderHandle shader, const std::vector<PixelBenderShaderArgument>& arguments,
        const PixelBenderTarget& target) override {
        return inner_->run_pixelbender_shader(std::move(shader), arguments, target);
    }
    std::expected<void, Error> resolve_sync_handle(std::unique_ptr<SyncHandle> handle,
                                                   SyncCallback callback) override {
        // Handles come from the wrapped renderer's render_offscreen and apply_filter, so they go
        // back to the same renderer to be resolved.
        return inner_->resolve_sync_handle(std::move(handle), std::move(callback));
    }

private:
    // Must stay declared before inner_. Members are initialised in declaration order, and the
    // owning constructor takes inner_ from owned_.get(). Empty when the renderer is owned
    // elsewhere.
    std::unique_ptr<RenderBackend> owned_;
    // The target of every forwarded call, used without a null check, so the owning constructor
    // needs a non-null pointer. A renderer passed by reference must outlive this object.
    RenderBackend* inner_;
};

}  // namespace vindle::render::testing
