/*
 * Attaches an extra sink to a named logger for as long as the object lives and hands back the
 * captured lines on request. The constructor saves the logger's level and lowers it to trace; the
 * destructor takes the sink out again and restores the level.
 */
#pragma once
// Captures what a logger writes, for tests of log lines.

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "base/log.hpp"

namespace vindle::render::gpu::testing {

class LogCapture {
public:
    explicit LogCapture(std::string_view target) : logger_(vindle::logger(target)) {
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
        sink_->set_pattern("%l %v");
        level_ = logger_->level();
        logger_->sinks().push_back(sink_);
        logger_->set_level(spdlog::level::trace);
    }
    ~LogCapture() {
        auto& s = logger_->sinks();
        // The logger can outlive this object, while the sink writes into out_, which ends with it,
        // so the sink must leave the logger here.
        s.erase(std::remove(s.begin(), s.end(), sink_), s.end());
        logger_->set_level(level_);
    }
    // The lines so far ("info text", "warn text", ...), emptied.
    std::vector<std::string> take() {
        logger_->flush();
        std::vector<std::string> lines;
        std::istringstream in(out_.str());
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        out_.str("");
        return lines;
    }

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    std::ostringstream out_;
    spdlog::level::level_enum level_;
};

}  // namespace vindle::render::gpu::testing
