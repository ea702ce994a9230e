#pragma once
// Helpers of the movie container tests: fixture files, log capture, SWF files made in memory.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "base/log.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::common::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes read_fixture(const std::string& name) {
    std::ifstream f(std::string(VINDLE_TEST_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Captures the messages of one log target while it lives.
class LogCapture {
public:
    explicit LogCapture(const std::string& target = "swf::read")
        : log_(vindle::logger(target)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
        sink_->set_pattern("%l: %v");
        log_->sinks().push_back(sink_);
    }
    ~LogCapture() {
        auto& sinks = log_->sinks();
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
    std::shared_ptr<spdlog::logger> log_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

inline void put_u32(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An FWS file: header, the default stage, then `tags`.
inline Bytes fws(uint8_t version, const Bytes& tags) { return vindle::tests::swf_file(version, tags); }

}  // namespace vindle::common::testing
