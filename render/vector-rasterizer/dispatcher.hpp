/*
 * Drawing calls enter through an abstract interface, and a final single-threaded implementation
 * answers them. Paths, strokes and clips become strips, with fills collected in strip_storage and
 * clips in a ClipContext of their own; the recorder holds the scene that a later rasterize call
 * works on. Encoded paints and the image resolver are handed to rasterize for each pass and are
 * not among the members. Working buffers sit beside the clip state as members, so one instance
 * carries both from call to call.
 */
#pragma once
// The dispatcher: turns device-space drawing operations into strips and a
// recorded scene, keeps clips and layers, and rasterizes the recording.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "render/vector-rasterizer/bucketer.hpp"
#include "render/vector-rasterizer/fine.hpp"
#include "render/vector-rasterizer/fine_f32.hpp"
#include "render/vector-rasterizer/recorder.hpp"

namespace vindle::tarnstrip_cpu {

// Pass options: bits 0-15 target x offset, 16-31 target y offset, bit 32 float
// precision, bit 40 keep the target's pixels.
inline constexpr uint64_t OPT_FLOAT = 1ull << 32;
// The flags lie above bit 31, so an options value has to stay 64 bits wide or both are lost. An x
// offset of 8, a y offset of 4 and both flags give 0x10100040008.
inline constexpr uint64_t OPT_KEEP = 1ull << 40;

// A view that does not own its pixels: the memory behind bytes must stay alive until the pass has
// ended.
struct RasterTarget {
    std::span<uint8_t> bytes;
    uint16_t width = 0, height = 0;
};

class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    virtual bool has_layers() const = 0;
    virtual bool strips_keepable() const = 0;
    // The two numbers line up with the arguments of strips_since: marks taken before some drawing
    // select what that drawing added.
    virtual std::pair<size_t, size_t> strip_marks() const = 0;
    // Returns views, not copies, so they hold only while the storage behind them is left
    // unchanged.
    virtual std::pair<std::span<const Strip>, std::span<const uint8_t>> strips_since(
        size_t strip_mark, size_t byte_mark) const = 0;
    // Takes strips in the form strips_since hands out, together with a new paint, blend and mask,
    // so a shape can be drawn again without its path.
    virtual void replay(std::span<const Strip> strips, std::span<const uint8_t> bytes, const Paint& paint,
                        uint8_t compose, uint8_t mix, SharedMask mask) = 0;
    virtual void fill_path(const BezPath& path, FillRule rule, const Affine& transform, const Paint& paint,
                           uint8_t compose, uint8_t mix, std::optional<uint8_t> threshold,
                           SharedMask mask) = 0;
    virtual void stroke_path(const BezPath& path, const StrokeStyle& style, const Affine& transform,
                             const Paint& paint, uint8_t compose, uint8_t mix,
                             std::optional<uint8_t> threshold, SharedMask mask) = 0;
    // There is no transform parameter, unlike in fill_path, so the corners must already be in
    // device space.
    virtual void fill_rect_fast(double x0, double y0, double x1, double y1, const Paint& paint,
                                uint8_t compose, uint8_t mix, SharedMask mask) = 0;
    virtual void push_clip_path(const BezPath& path, FillRule rule, const Affine& transform,
                                std::optional<uint8_t> threshold) = 0;
    virtual void pop_clip_path() = 0;
    virtual void push_layer(const BezPath* clip_path, FillRule rule, const Affine& clip_transform,
                            uint8_t compose, uint8_t mix, float opacity, std::optional<uint8_t> threshold,
                            SharedMask mask, std::optional<FilterDesc> filter) = 0;
    virtual void pop_layer() = 0;
    virtual void reset(uint16_t width, uint16_t height) = 0;
    virtual void finish_recording() = 0;
    virtual void rasterize(RasterTarget target, uint16_t width, uint16_t height, uint64_t options,
                           std::span<const EncodedPaint> encoded, const ImageResolver* resolver) = 0;
};

class SingleThreadedDispatcher final : public Dispatcher {
public:
    SingleThreadedDispatcher(uint16_t width, uint16_t height, uint8_t level);

    // Read straight from the recorder's open layers, so there is no second count to keep in step
    // with push_layer and pop_layer.
    bool has_layers() const override { return !recorder.open_layers.empty(); }
    bool strips_keepable() const override;
    std::pair<size_t, size_t> strip_marks() const override;
    std::pair<std::span<const Strip>, std::span<const uint8_t>> strips_since(size_t strip_mark,
                                                                             size_t byte_mark) const override;
    void replay(std::span<const Strip> strips, std::span<const uint8_t> bytes, const Paint& paint,
                uint8_t compose, uint8_t mix, SharedMask mask) override;
    void fill_path(const BezPath& path, FillRule rule, const Affine& transform, const Paint& paint,
                   uint8_t compose, uint8_t mix, std::optional<uint8_t> threshold, SharedMask mask) override;
    void stroke_path(const BezPath& path, const StrokeStyle& style, const Affine& transform,
                     const Paint& paint, uint8_t compose, uint8_t mix, std::optional<uint8_t> threshold,
                     SharedMask mask) override;
    void fill_rect_fast(double x0, double y0, double x1, double y1, const Paint& paint, uint8_t compose,
                        uint8_t mix, SharedMask mask) override;
    void push_clip_path(const BezPath& path, FillRule rule, const Affine& transform,
                        std::optional<uint8_t> threshold) override;
    void pop_clip_path() override;
    void push_layer(const BezPath* clip_path, FillRule rule, const Affine& clip_transform, uint8_t compose,
                    uint8_t mix, float opacity, std::optional<uint8_t> threshold, SharedMask mask,
                    std::optional<FilterDesc> filter) override;
    void pop_layer() override;
    void reset(uint16_t width, uint16_t height) override;
    // Has no effect here, so this dispatcher may not leave any work waiting for it.
    void finish_recording() override {}
    void rasterize(RasterTarget target, uint16_t width, uint16_t height, uint64_t options,
                   std::span<const EncodedPaint> encoded, const ImageResolver* resolver) override;

    // Only the start index is passed, so the fill's strips must be in strip_storage before this
    // call.
    void record_fill(size_t strip_start, const Paint& paint, uint8_t compose, uint8_t mix, SharedMask mask);

    // Public for tests and the software renderer's diagnostics.
    StripStorage strip_storage;
    Recorder recorder;
    CommandBucketer bucketer;
    // Members are initialized in the order of declaration, so this is set before ops_ and the
    // generator and may be read while they are built.
    uint8_t level;

private:
    // The range holds indices, not pointers, so it survives a reallocation, but it means something
    // only together with the storage of the same ClipContext.
    struct ClipEntry {
        uint32_t strip_start, strip_end;
        std::optional<BBox> bbox;  // of its strips, within the generator's box: the cull box under it
    };
    struct ClipContext {
        StripStorage storage;
        std::vector<ClipEntry> clips;
        // Both go together: entries left behind after the strips are cleared would index strips
        // that no longer exist.
        void clear() {
            storage.clear();
            clips.clear();
        }
    };
    // A clip as it was given, before strips: the element range points into clip_elements_, and
    // transform, rule and threshold are what push_clip_into needs to build it again under another
    // frame transform.
    struct RawClip {
        uint32_t el_start, el_end;
        Affine transform;
        FillRule rule;
        std::optional<uint8_t> threshold;
    };
    // Holds a whole ClipContext by value, so the outer clips can be set aside and put back as one
    // piece. The revision has the type of clip_revision_, so the two can be compared.
    struct ClipFrame {
        ClipContext saved;
        Affine transform;
        uint32_t revision;
    };

    CullBox cull_box() const;
    void generate_fill(const BezPath& path, FillRule rule, const Affine& transform, double tolerance,
                       std::optional<uint8_t> threshold);
    // The context is a parameter, so the same code can serve clip_ and a context that is being
    // rebuilt.
    void push_clip_into(ClipContext& ctx, std::span<const PathEl> els, const Affine& transform, FillRule rule,
                        std::optional<uint8_t> threshold);
    void rebuild_clip_context(ClipContext& ctx, const Affine& frame_transform);
    // Gives the innermost clip, or nullptr when there is none. The pointer goes into a vector, so
    // it must not be kept across a push, a pop or a clear.
    const ClipEntry* active_clip() const { return clip_.clips.empty() ? nullptr : &clip_.clips.back(); }
    // The offsets are 16 bits wide, like their fields in the pass options. Precision is off unless
    // the caller asks for it.
    void bucket_and_rasterize(std::span<const Node> nodes, BBox bbox, FilterContext& filters,
                              RasterTarget target, uint16_t width, uint16_t height, uint16_t x_off,
                              uint16_t y_off, bool keep, std::span<const EncodedPaint> encoded,
                              const ImageResolver* resolver, bool precise = false);
    // The fine pass over every band of the bucketed scene, at 8 bits (Fine) or
    // at high precision (FineF32).
    template <typename FineT>
    void draw_bands(FineT& fine, bool keep, const PaintContext& ctx);

    const U8Ops* ops_;
    StripGenerator generator_;
    std::vector<StripGenerator> generator_stack_;
    ClipContext clip_;
    std::vector<ClipContext> clip_pool_;
    // Backs the element ranges in raw_clips_: dropping elements that a RawClip still refers to
    // would leave its range pointing past the end.
    std::vector<PathEl> clip_elements_;
    std::vector<RawClip> raw_clips_;
    std::vector<ClipFrame> clip_frames_;
    uint32_t clip_revision_ = 0;
    StripStorage clip_tmp_;
    BezPath stroke_path_;
    StrokeScratch stroke_scratch_;
    // Working storage of the frame pass, kept between passes.
    Fine fine_;
    FineF32 fine_f32_;
    std::vector<uint32_t> bucket_depths_;
    std::vector<uint32_t> next_open_;
    std::vector<Region> regions_;
};

}  // namespace vindle::tarnstrip_cpu
