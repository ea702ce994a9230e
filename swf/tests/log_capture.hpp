/*
 * Attaches a 64-entry ring buffer sink to the logger from read_log() for as long as an object
 * lives, so a test can search the text logged meanwhile. Create it before the read under test.
 */
#pragma once
// Captures the warnings of the "swf::read" log target during a test.

#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "swf/log.hpp"

namespace vindle::swf::testing {

class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
        // With the bare message pattern, stored entries hold no timestamp or level.
        sink_->set_pattern("%v");
        read_log().sinks().push_back(sink_);
    }
    ~LogCapture() {
        auto& sinks = read_log().sinks();
        // Matches by pointer, so sinks attached by others stay in place.
        for (auto it = sinks.begin(); it != sinks.end(); ++it)
            if (*it == sink_) {
                sinks.erase(it);
                break;
            }
    }
    std::vector<std::string> messages() const { return sink_->last_formatted(); }
    bool contains(const std::string& m) const {
        for (const auto& s : messages())
            if (s.find(m) != std::string::npos) return true;
        return false;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace vindle::swf::testing
