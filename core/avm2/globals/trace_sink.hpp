#pragma once
// Where `trace` writes outside a player (engine tools and tests): the lines
// are appended to the sink while one is set; without a sink they are dropped.

#include <string>
#include <vector>

namespace vindle::avm2::globals {

void set_trace_sink(std::vector<std::string>* sink);

}  // namespace vindle::avm2::globals
