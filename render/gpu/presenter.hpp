#pragma once
// The window side of renderers: `Shell`, through which the desktop reaches a
// renderer's window target and moves it onto a new device, target sizes while
// the window is resized, and the `Presenter` that shows frames drawn on the CPU
// through the GPU with the upload ways chosen for the GPU and driver.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/gpu.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/device/unverified.hpp"

namespace vindle::render::gpu {

// A target side while the window is resized: rounded up in steps of at least
// 64 pixels and of an eighth of the next power of two, at most `limit`.
uint32_t resize_step(uint32_t side);
uint32_t rounded_side(uint32_t side, uint32_t limit);
// The size of a target that follows a viewport: while resizing, a viewport that
// fits keeps the current size (when it was fitted), a larger one gives rounded sides.
std::pair<uint32_t, uint32_t> fitted_size(std::pair<uint32_t, uint32_t> viewport,
                                          std::pair<uint32_t, uint32_t> current, bool resizing, bool fitted,
                                          uint32_t limit);
// A viewport drawn at a scale below 1: each side max(1, round(side x scale)).
std::pair<uint32_t, uint32_t> drawn_size(std::pair<uint32_t, uint32_t> viewport, float scale);

// The upload ways of a GPU and driver, by the rules of known driver faults.
Uploads uploads_for(const vgpu::AdapterInfo& info);
// VINDLE_UPLOADS: words rebind, whole, bands joined by "+" or ","; none when unset.
std::optional<Uploads> uploads_override(std::optional<std::string_view> text, bool gl);

// The renderer side the window reaches.
template <class T>
class Shell {
public:
    virtual ~Shell() = default;
    virtual const std::shared_ptr<Descriptors>& shell_descriptors() const = 0;
    virtual T& shell_target() = 0;
    virtual std::pair<uint32_t, uint32_t> shell_viewport() const = 0;
    virtual std::pair<uint32_t, uint32_t> shell_drawn_size() const = 0;
    virtual void replace_device(std::shared_ptr<Descriptors> descriptors, T target) = 0;
    virtual uint64_t gpu_memory_in_use() const = 0;
};

// Uploads one picture (premultiplied RGBA rows, `stride` bytes apart) into the
// top-left corner of a texture by the given ways; BGRA textures get red and
// blue swapped. False for a format it cannot take or a picture too large.
struct PictureUpload {
    std::shared_ptr<Descriptors> descriptors;
    Uploads ways;
    std::function<void()> rebind;  // before each texture write, when set
    std::vector<uint8_t>* scratch = nullptr;
    std::vector<std::pair<vgpu::Buffer, uint64_t>>* belt = nullptr;  // buffers of the belt, when used
    // Writes made (for tests).
    uint32_t writes = 0;
    bool upload(const vgpu::Texture& texture, std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                uint32_t stride);

private:
    void write(const vgpu::Texture& texture, std::span<const uint8_t> rows, uint32_t row_bytes, uint32_t x,
               uint32_t y, uint32_t width, uint32_t height);
};

// Shows frames drawn on the CPU in a window texture. T gives texture(),
// size() and format(); `remake` makes a target of a new size on the device.
template <class T>
class Presenter final : public Shell<T> {
public:
    using Remake = std::function<T(Descriptors&, uint32_t, uint32_t)>;
    using Clock = std::chrono::steady_clock;

    static std::expected<std::unique_ptr<Presenter>, std::string> create(
        std::shared_ptr<Descriptors> descriptors, T target, Remake remake) {
        const uint32_t limit = descriptors->limits.max_texture_dimension_2d;
        const auto [w, h] = target.size();
        if (w > limit || h > limit)
            return std::unexpected("Render target texture cannot be larger than " + std::to_string(limit) +
                                   "px on either dimension (requested " + std::to_string(w) + " x " +
                                   std::to_string(h) + ")");
        auto p = std::unique_ptr<Presenter>(
            new Presenter(std::move(descriptors), std::move(target), std::move(remake)));
        p->decide_uploads();
        return p;
    }

    std::shared_ptr<Descriptors> descriptors;
    T target;
    Remake remake;
    std::pair<uint32_t, uint32_t> viewport;
    float draw_scale = 1.0f;
    bool resizing = false;
    bool target_changed = true;
    bool warned_format = false;
    Uploads uploads;
    std::optional<std::vector<std::pair<vgpu::Buffer, uint64_t>>> belt;
    std::optional<vgpu::Texture> rebind_texture;
    std::vector<uint8_t> upload_bytes;
    vgpu::PowerPreference power_preference = vgpu::PowerPreference::HighPerformance;
    std::optional<Clock::time_point> last_replace_attempt;
    // Replaceable for tests: the clock and the trial of a new device.
    std::function<Clock::time_point()> clock = [] { return Clock::now(); };
    std::function<std::expected<void, std::string>()> probe_device;
    uint64_t replace_attempts = 0;

    void fit_target(bool force) {
        const auto size = drawn_size(viewport, draw_scale);
        const auto current = target.size();
        const auto next =
            fitted_size(size, current, resizing, true, descriptors->limits.max_texture_dimension_2d);
        if (next != current || force) target = remake(*descriptors, next.first, next.second);
        if (next != current)
            belt =
                uploads.belt ? std::optional(std::vector<std::pair<vgpu::Buffer, uint64_t>>{}) : std::nullopt;
        target_changed = true;
    }

    void decide_uploads() {
        const char* text = std::getenv("VINDLE_UPLOADS");
        const bool gl = descriptors->backend == vgpu::Backend::Gl;
        if (auto forced = uploads_override(text ? std::optional<std::string_view>(text) : std::nullopt, gl)) {
            uploads = *forced;
            log_uploads("VINDLE_UPLOADS: " + uploads.debug());
        } else {
            uploads = uploads_for(descriptors->info);
            if (auto d = uploads.describe()) log_uploads(*d);
        }
        belt = uploads.belt ? std::optional(std::vector<std::pair<vgpu::Buffer, uint64_t>>{}) : std::nullopt;
        rebind_texture.reset();
        if (uploads.rebind)
            rebind_texture = descriptors->device.create_texture({.size = {1, 1, 1},
                                                                 .format = vgpu::TextureFormat::Rgba8Unorm,
                                                                 .usage = vgpu::TEXTURE_COPY_DST});
    }

    // The rebind write, when the uploads need it.
    std::function<void()> rebinder() const {
        if (!rebind_texture) return {};
        return [queue = descriptors->queue, texture = *rebind_texture]() mutable {
            const uint8_t zero[4] = {0, 0, 0, 0};
            queue.write_texture({.texture = texture}, zero, {.bytes_per_row = 4}, {1, 1, 1});
        };
    }

    // Probes for a new device at most once a second (the desktop moves over with replace_device).
    void replace_lost_device() {
        const auto now = clock();
        if (last_replace_attempt && now >= *last_replace_attempt &&
            now - *last_replace_attempt < std::chrono::seconds(1))
            return;
        last_replace_attempt = now;
        replace_attempts++;
        auto probed = probe_device ? probe_device() : probe_default(*descriptors, power_preference);
        if (!probed) log_warning("Couldn't replace the lost GPU yet: " + probed.error());
    }

    // Uploads a picture drawn on the CPU into the target.
    bool show(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, uint32_t stride) {
        const auto format = target.format();
        if (format != vgpu::TextureFormat::Rgba8Unorm && format != vgpu::TextureFormat::Bgra8Unorm) {
            if (!std::exchange(warned_format, true))
                log_error("Can't upload the picture into a " + format_name(format) + " target");
            return false;
        }
        PictureUpload up{descriptors, uploads, rebinder(), &upload_bytes, belt ? &*belt : nullptr};
        return up.upload(target.texture(), rgba, width, height, stride);
    }

    // Shows a picture drawn on the GPU by copying it into the target.
    bool show_picture(const vgpu::Texture& picture) {
        if (picture.format() != target.format()) {
            if (!std::exchange(warned_format, true))
                log_error("Can't show a " + format_name(picture.format()) + " picture in a " +
                          format_name(target.format()) + " target");
            return false;
        }
        auto encoder = descriptors->device.create_command_encoder();
        const auto ps = picture.size();
        const auto [tw, th] = target.size();
        encoder.copy_texture_to_texture({.texture = picture}, {.texture = target.texture()},
                                        {std::min(ps.width, tw), std::min(ps.height, th), 1});
        descriptors->queue.submit(encoder.finish());
        return true;
    }

    // Shell.
    const std::shared_ptr<Descriptors>& shell_descriptors() const override { return descriptors; }
    T& shell_target() override { return target; }
    std::pair<uint32_t, uint32_t> shell_viewport() const override { return viewport; }
    std::pair<uint32_t, uint32_t> shell_drawn_size() const override {
        return drawn_size(viewport, draw_scale);
    }
    void replace_device(std::shared_ptr<Descriptors> d, T t) override {
        target = std::move(t);
        d->memory.set_ceiling(descriptors->memory.ceiling());
        d->keep_pipeline_settings_of(*descriptors);
        descriptors = std::move(d);
        decide_uploads();
        target_changed = true;
        fit_target(false);
    }
    uint64_t gpu_memory_in_use() const override {
        uint64_t belt_bytes = 0;
        if (belt)
            for (const auto& [b, n] : *belt) belt_bytes += n;
        const auto [w, h] = target.size();
        const uint64_t own = belt_bytes + uint64_t(w) * h * 4 + (rebind_texture ? 4 : 0);
        return std::max(descriptors->memory.total(), own);
    }

private:
    Presenter(std::shared_ptr<Descriptors> d, T t, Remake r)
        : descriptors(std::move(d)), target(std::move(t)), remake(std::move(r)), viewport(target.size()) {}
    static std::expected<void, std::string> probe_default(Descriptors& d, vgpu::PowerPreference preference);
    static void log_uploads(const std::string& text);
    static void log_warning(const std::string& text);
    static void log_error(const std::string& text);
    static std::string format_name(vgpu::TextureFormat format);
};

// The presenter's logging and probing, shared by every target type.
std::expected<void, std::string> probe_replacement(Descriptors& d, vgpu::PowerPreference preference);
void presenter_log(int level, const std::string& text);
std::string texture_format_name(vgpu::TextureFormat format);

template <class T>
std::expected<void, std::string> Presenter<T>::probe_default(Descriptors& d,
                                                             vgpu::PowerPreference preference) {
    return probe_replacement(d, preference);
}
template <class T>
void Presenter<T>::log_uploads(const std::string& text) {
    presenter_log(0, text);
}
template <class T>
void Presenter<T>::log_warning(const std::string& text) {
    presenter_log(1, text);
}
template <class T>
void Presenter<T>::log_error(const std::string& text) {
    presenter_log(2, text);
}
template <class T>
std::string Presenter<T>::format_name(vgpu::TextureFormat format) {
    return texture_format_name(format);
}

}  // namespace vindle::render::gpu
