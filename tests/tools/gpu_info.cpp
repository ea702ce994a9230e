// vindle-run --gpu-info: the adapter and the renderers' decisions for it.

#include <cstdlib>
#include <iostream>
#include <string_view>

#include "base/log.hpp"
#include "gpu/gpu.hpp"
#include "gpu/tests/testing.hpp"
#include "render/gpu/device/info.hpp"

int gpu_info() {
    vindle::init_logging();
    // Under the tests, on lavapipe: its once-per-process allocations stay its own.
    if (const char* icd = std::getenv("VK_ICD_FILENAMES");
        icd && std::string_view(icd).find("lvp") != std::string_view::npos)
        vindle::gpu::testing::keep_lavapipe_loaded();
    auto text = vindle::render::gpu::describe_gpu(vindle::gpu::BACKEND_VULKAN);
    if (!text) {
        std::cerr << "vindle-run: " << text.error() << "\n";
        return 1;
    }
    std::cout << *text;
    return 0;
}
