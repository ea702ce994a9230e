#pragma once
// What a NetStream asks of the script engine that owns its object: status
// reports and script-data calls. Each engine gives one instance; the stream
// keeps a pointer to it (`NetStream::create`).

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "flv/script.hpp"

namespace vindle {

struct UpdateContext;
class NetStream;

// A status report: (key, text) pairs in the order they are set.
using StatusPairs = std::span<const std::pair<std::string_view, std::string_view>>;

// The script engine's side of a stream: status reports and script-data calls.
// Each engine gives one (stateless) instance; the stream keeps a pointer to it.
class NetStreamScriptHooks {
public:
    virtual ~NetStreamScriptHooks() = default;
    // Delivers one status report to the stream's script object.
    virtual void trigger_status_event(UpdateContext& context, NetStream stream, StatusPairs pairs) = 0;
    // Calls the script's handler named `name` with the value.
    virtual void handle_script_data(UpdateContext& context, NetStream stream, std::span<const uint8_t> name,
                                    const flv::Value& value) = 0;
};

}  // namespace vindle
