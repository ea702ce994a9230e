#pragma once
// What the frame planner last drew into a cache bitmap: the damage record, the
// bitmap size and clear colour it was drawn with, and the entry's filters.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "render/damage/damage.hpp"
#include "render/filters.hpp"

namespace vindle::render_software {

struct DrawnRecord {
    damage::DrawnFrame frame;
    std::pair<uint32_t, uint32_t> size{0, 0};
    render::Color clear{};
    std::vector<render::Filter> filters;
};

}  // namespace vindle::render_software
