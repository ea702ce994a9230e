#pragma once
// The log target of the SWF readers: "swf::read".

#include <spdlog/spdlog.h>

namespace vindle::swf {

spdlog::logger& read_log();

}  // namespace vindle::swf
