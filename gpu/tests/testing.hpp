#pragma once
// Test set-up for the GPU layer: Mesa's software Vulkan (lavapipe) under the
// Khronos validation layer, with every validation or driver error recorded so
// that a test can fail on it.

#include <mutex>
#include <string>
#include <vector>

#include "gpu/gpu.hpp"

namespace vindle::gpu::testing {

inline constexpr const char* LAVAPIPE_ICD = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

// Pins lavapipe unless VK_ICD_FILENAMES is set already. Call before making an instance.
void pin_lavapipe();
// Keeps lavapipe loaded for the life of the process (for leak reports that name it).
void keep_lavapipe_loaded();

// Driver and validation-layer messages of error severity.
struct Messages {
    std::mutex mu;
    std::vector<std::string> errors;
    std::vector<std::string> take();
};

// A validated lavapipe instance whose error messages land in `messages`.
Instance validated_instance(Messages& messages, bool validation = true);

// The lavapipe adapter and a device with WebGPU's default limits and every
// feature the adapter offers. None when there is no Vulkan here.
struct Opened {
    Adapter adapter;
    Device device;
    Queue queue;
};
std::optional<Opened> open_device(const Instance& instance, MemoryHints hints = {});

// Submits, waits and maps a MAP_READ buffer; gives its bytes.
std::vector<uint8_t> read_back(Device& device, Buffer& buffer);
// The top-left w x h of a 4-byte-per-pixel texture, rows packed (copied out
// through a buffer with rows padded to 256 bytes).
std::vector<uint8_t> read_texture(Device& device, Queue& queue, const Texture& texture, uint32_t w,
                                  uint32_t h);

}  // namespace vindle::gpu::testing
