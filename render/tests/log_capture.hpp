/*
 * Attaches an ostream sink to the target's logger on construction and detaches it on destruction,
 * so text() returns what was logged in between, each line as level then message.
 */
#pragma once
// Captures what one log target writes, for tests.

#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>

#include "base/log.hpp"

namespace vindle::render::rtest {

class LogCapture {
public:
    explicit LogCapture(std::string_view target) : logger_(vindle::logger(target)) {
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
        sink_->set_pattern("%l %v");
        logger_->sinks().push_back(sink_);
    }
    // The sink writes into stream_ by reference, so it has to leave the logger before the stream
    // is destroyed.
    ~LogCapture() { std::erase(logger_->sinks(), sink_); }
    std::string text() const { return stream_.str(); }

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::ostringstream stream_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace vindle::render::rtest
