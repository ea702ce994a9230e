/*
 * Creates the readers' logger on first use and hands out references to it.
 */
#include "swf/log.hpp"

#include "base/log.hpp"

namespace vindle::swf {

spdlog::logger& read_log() {
    static const std::shared_ptr<spdlog::logger> log = vindle::logger("swf::read");
    return *log;
}

}  // namespace vindle::swf
