#pragma once
// The sinks of script trace output and script warnings.

#include <string_view>

namespace vindle {

class LogBackend {
public:
    virtual ~LogBackend() = default;
    // One line of trace output (carriage returns already turned into line feeds).
    virtual void avm_trace(std::string_view text) = 0;
    // A script warning; ignored unless the host shows them.
    virtual void avm_warning(std::string_view text) { (void)text; }
};

// Writes traces as info events of the log target "avm_trace"; ignores warnings.
class DefaultLogBackend final : public LogBackend {
public:
    void avm_trace(std::string_view text) override;
};

// Drops everything.
class NullLogBackend final : public LogBackend {
public:
    void avm_trace(std::string_view) override {}
};

}  // namespace vindle
