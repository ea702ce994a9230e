#pragma once
// Movie TCP sockets: connecting (addresses tried in turn, a further one every
// 250 ms while earlier attempts run) and moving bytes between the connection
// and the player's channels, on a thread of its own per socket.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <system_error>
#include <vector>

#include "base/channel.hpp"
#include "core/backend/navigator.hpp"

namespace vindle::frontend_utils {

struct SocketError {
    std::error_code code;
    std::string text;
};

// A connected, non-blocking TCP socket, or why none could be made before
// `deadline` (a timed-out error when it passed).
std::expected<int, SocketError> connect_tcp(const std::string& host, uint16_t port,
                                            std::chrono::steady_clock::time_point deadline);

// The addresses in the order they are tried: those of the first one's family
// and the others, interleaved.
template <typename Address, typename SameFamily>
std::vector<Address> interleave_addresses(const std::vector<Address>& addresses, SameFamily same_family) {
    std::vector<Address> first, other, out;
    for (const Address& a : addresses) {
        (same_family(addresses.front(), a) ? first : other).push_back(a);
    }
    for (std::size_t i = 0; i < first.size() || i < other.size(); ++i) {
        if (i < first.size()) out.push_back(first[i]);
        if (i < other.size()) out.push_back(other[i]);
    }
    return out;
}

// Runs one permitted socket to its end on a detached thread ("vindle-socket").
void start_socket_thread(std::string host, uint16_t port, std::chrono::milliseconds timeout,
                         SocketHandle handle, Receiver<std::vector<uint8_t>> outgoing,
                         Sender<SocketAction> events);

}  // namespace vindle::frontend_utils
