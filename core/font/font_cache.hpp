#pragma once
// The sweep of the glyph and kerning caches of fonts drawn by a host renderer.

#include <cstdint>

#include "core/font/font.hpp"

namespace vindle::font {

// Drops the cache entries of a host-rendered font not looked up since the last
// sweep and clears the marks of the others. Unless `force`, nothing happens when
// no entry was added since the last sweep. Returns the kerning entries dropped;
// 0 for fonts of other sources.
uint64_t sweep_renderer_caches(const Font& font, bool force);

}  // namespace vindle::font
