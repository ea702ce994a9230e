#pragma once
// A report of the GPU this machine offers and the decisions the renderers make
// for it (for `vindle-run --gpu-info` and bug reports).

#include <expected>
#include <string>

#include "gpu/gpu.hpp"

namespace vindle::render::gpu {

// Opens the device of the given backends and describes it, one fact or decision a
// line; the error is the text of a failed opening.
std::expected<std::string, std::string> describe_gpu(::vindle::gpu::Backends backends);

}  // namespace vindle::render::gpu
