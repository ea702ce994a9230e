/*
 * Sets up a Vulkan instance on lavapipe, opens a device on it and brings GPU results back to the
 * CPU for tests to compare. Messages collects errors through a callback installed at instance
 * creation, and a mutex guards the list between that callback and take(). Failures to find an
 * adapter or device come back as an empty optional, and failed read-backs as an empty vector, so
 * callers have to check before using the result.
 */
#include "gpu/tests/testing.hpp"

#include <dlfcn.h>
#include <cstdlib>
#include <utility>

namespace vindle::gpu::testing {

void keep_lavapipe_loaded() {
    // The loader unloads the driver with the last instance; kept loaded, what it
    // allocated once per process stays attributed to it in leak reports.
    static void* driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    (void)driver;
}

void pin_lavapipe() {
    setenv("VK_ICD_FILENAMES", LAVAPIPE_ICD, 0);
    keep_lavapipe_loaded();
}

std::vector<std::string> Messages::take() {
    std::lock_guard lock(mu);
    // Swapping in an empty list under the lock means each message is handed out once.
    return std::exchange(errors, {});
}

Instance validated_instance(Messages& messages, bool validation) {
    pin_lavapipe();
    InstanceDescriptor desc;
    desc.flags.validation = validation;
    desc.flags.debug = false;
    // The callback keeps a reference, so `messages` must outlive the instance.
    desc.on_message = [&messages](MessageSeverity s, std::string_view text) {
        if (s != MessageSeverity::Error) return;
        std::lock_guard lock(messages.mu);
        messages.errors.emplace_back(text);
    };
    return Instance::create(desc);
}

std::optional<Opened> open_device(const Instance& instance, MemoryHints hints) {
    auto adapter = instance.request_adapter(PowerPreference::None);
    if (!adapter) return std::nullopt;
    DeviceDescriptor desc;
    desc.required_features = adapter->features();
    desc.memory_hints = hints;
    auto dq = adapter->request_device(desc);
    if (!dq) return std::nullopt;
    return Opened{*adapter, dq->first, dq->second};
}

std::vector<uint8_t> read_back(Device& device, Buffer& buffer) {
    bool done = false;
    MapStatus status = MapStatus::Aborted;
    // The work that fills the buffer must be submitted beforehand. The blocking poll below gives
    // the callback its chance to run; if it has not, `done` stays false and the result is empty.
    buffer.map_async(MapMode::Read, 0, buffer.size(), [&](MapStatus s) {
        done = true;
        status = s;
    });
    device.poll(true);
    if (!done || status != MapStatus::Success) return {};
    auto span = buffer.mapped_range(0, buffer.size());
    // Copied before unmap(), which ends access to the mapped range.
    std::vector<uint8_t> out(span.begin(), span.end());
    buffer.unmap();
    return out;
}

std::vector<uint8_t> read_texture(Device& device, Queue& queue, const Texture& texture, uint32_t w,
                                  uint32_t h) {
    // Rounds the row up to a multiple of 256: w = 8 gives 32 and then 256, w = 65 gives 260 and
    // then 512.
    const uint32_t padded = (w * 4 + 255) / 256 * 256;
    auto buffer =
        device.create_buffer({.size = uint64_t(padded) * h, .usage = BUFFER_MAP_READ | BUFFER_COPY_DST});
    auto enc = device.create_command_encoder();
    enc.copy_texture_to_buffer({.texture = texture}, {.buffer = buffer, .layout = {.bytes_per_row = padded}},
                               {w, h, 1});
    queue.submit(enc.finish());
    auto bytes = read_back(device, buffer);
    std::vector<uint8_t> out;
    if (bytes.size() < size_t(padded) * h) return out;
    // Keeps the first w * 4 bytes of each padded row and leaves out the rest.
    for (uint32_t y = 0; y < h; ++y)
        out.insert(out.end(), bytes.begin() + size_t(y) * padded, bytes.begin() + size_t(y) * padded + w * 4);
    return out;
}

}  // namespace vindle::gpu::testing

// LeakSanitizer: lavapipe's own libraries (the driver and the LLVM it compiles
// with) keep allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvulkan_lvp.so\n"
           "leak:libLLVM-15.so\n";
}
