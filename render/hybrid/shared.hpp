#pragma once
// What the hybrid renderer's source files share inside the component.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/log.hpp"
#include "render/hybrid/router.hpp"
#include "render/software/backend.hpp"
#include "render/software/bitmap/soft_bitmap.hpp"

namespace vindle::hybrid::detail {

inline auto hybrid_log() { return vindle::logger("vindle_hybrid::backend"); }

// Copies `pixels` four-byte pixels from `in` to `out` with the first and third
// byte of each exchanged (RGBA to BGRA and back): four pixels at a time in a
// vector register (shifts and masks), the last few one by one. `out` and `in`
// need no alignment and must not overlap.
inline void copy_swapping_red_blue(uint8_t* out, const uint8_t* in, size_t pixels) {
    using Pixels4 = uint32_t __attribute__((vector_size(16)));
    size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        Pixels4 p;
        std::memcpy(&p, in + i * 4, sizeof p);
        p = (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
        std::memcpy(out + i * 4, &p, sizeof p);
    }
    for (; i < pixels; ++i) {
        uint32_t p;
        std::memcpy(&p, in + i * 4, 4);
        p = (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
        std::memcpy(out + i * 4, &p, 4);
    }
}

inline float ms_between(Instant a, Instant b) {
    if (b < a) return 0;
    return float(std::chrono::duration<double, std::milli>(b - a).count());
}

inline bool is_gpu_shader_filter(const render::Filter& f) {
    if (f.kind() != render::FilterKind::ShaderFilter) return false;
    const auto& s = std::get<render::ShaderFilter>(f.value);
    return !render_software::is_cpu_shader(s.shader);
}

// Drops dead weak entries when the list's length is a power of two of at least 256.
template <class W>
inline void prune(std::vector<W>& list) {
    const size_t n = list.size();
    if (n < 256 || (n & (n - 1)) != 0) return;
    std::erase_if(list, [](const W& w) {
        if constexpr (requires { w.first.expired(); })
            return w.first.expired();
        else
            return w.expired();
    });
}

inline render_software::SoftBitmap* soft_of(const render::BitmapHandle& h) {
    return dynamic_cast<render_software::SoftBitmap*>(h.operator->());
}

}  // namespace vindle::hybrid::detail
