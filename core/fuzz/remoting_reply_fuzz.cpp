// Routes an arbitrary remoting reply to a batch of responders: the first byte
// sets the batch size, the rest is the reply body as a server sent it. Every
// routed message must name a message of the reply and a responder of the batch.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/net_connection/net_connection.hpp"
#include "lso/packet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t batch = data[0];
    auto reply = vindle::lso::packet::read::parse(std::span<const uint8_t>(data + 1, size - 1));
    if (!reply) return 0;
    for (const auto& m : reply->messages) {
        auto target = vindle::parse_reply_target(m.target_uri);
        if (target && m.target_uri.size() < 10) __builtin_trap();
    }
    for (const vindle::RoutedReply& r : vindle::route_reply(*reply, batch)) {
        if (r.message >= reply->messages.size() || r.responder >= batch) __builtin_trap();
    }
    return 0;
}
