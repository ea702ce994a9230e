// The blocking HTTPS client: which addresses it takes, and its answers from a
// plain loopback server in a thread of the test (redirects come back as they
// are, long bodies are cut at the limit, slow heads time out).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "frontend-utils/https_client.hpp"

namespace vindle::frontend_utils::https {
namespace {

// Answers one connection with `answer` after `delay`, then closes.
class OneShotServer {
public:
    // The socket is bound and listening before the constructor returns, so a client can connect at
    // once, even if the thread hasn't reached accept yet.
    OneShotServer(std::string answer, std::chrono::milliseconds delay = {}) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing leaves the port at 0, which lets the system pick a free one; getsockname then
        // tells which, for url().
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 4);
        thread_ = std::thread([this, answer = std::move(answer), delay] {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string got;
            char buf[4096];
            // Reads up to the blank line that ends the request head, or until the client closes.
            // The head may arrive in several pieces.
            while (got.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
            }
            // Stored before the answer goes out, so a test looks at it only after fetch has come
            // back with that answer.
            request = got;
            std::this_thread::sleep_for(delay);
            size_t done = 0;
            while (done < answer.size()) {
                // A client that timed out or reached its body limit may have closed already.
                // MSG_NOSIGNAL turns this into an error return; otherwise SIGPIPE would end the
                // whole test process. send may also take only part of the data, hence the loop.
                const ssize_t n = ::send(c, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            ::close(c);
        });
    }
    // On Linux the shutdown wakes an accept that is still waiting, so join returns even if no
    // client ever came. A thread in its delay is waited for.
    ~OneShotServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    std::string request;

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(HttpsClient, OnlyHttpsOrTheLoopbackHost) {
    struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://tracker.example/api", true},
        {"HTTPS://tracker.example/", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://[::1]:9/x", true},
        {"http://localhost/x", true},
        {"http://tracker.example/api", false},
        {"http://127.0.0.2/x", false},
        {"http://localhost.example/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
    };
    for (const auto& c : cases) EXPECT_EQ(allowed_url(c.url), c.allowed) << c.url;
    Request r;
    r.url = "http://tracker.example/api";
    // fetch checks the address itself, so a caller that skipped allowed_url is still refused.
    auto refused = fetch(r);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("not an HTTPS address"), std::string::npos);
}

TEST(HttpsClient, ARedirectComesBackUnfollowed) {
    OneShotServer s(
        "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 0\r\n\r\n");
    Request r;
    r.method = "POST";
    r.url = s.url("/api");
    r.headers = {{"content-type", "application/json"}};
    r.body = "{\"a\":1}";
    auto got = fetch(r);
    ASSERT_TRUE(got) << got.error();
    // Following Location would have led to another port and another result, so a 302 here shows
    // that the client stopped. The header is found in lower case though the server sent
    // "Location".
    EXPECT_EQ(got->status, 302u);
    EXPECT_EQ(got->reason, "Found");
    EXPECT_EQ(got->header("location"), "http://127.0.0.1:1/elsewhere");
    EXPECT_NE(s.request.find("POST /api HTTP/1.1"), std::string::npos);
    EXPECT_NE(s.request.find("content-type: application/json"), std::string::npos);
}

TEST(HttpsClient, TheBodyIsReadToItsLimit) {
    const std::string body(200 * 1024, 'b');
    OneShotServer s("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    Request r;
    r.url = s.url("/");
    auto got = fetch(r);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->status, 200u);
    // The server sends 200 KiB and the default limit keeps 64 KiB. Cutting is a success, told
    // apart only by body_cut.
    EXPECT_EQ(got->body.size(), 64u * 1024);
    EXPECT_TRUE(got->body_cut);
}

TEST(HttpsClient, ASlowHeadTimesOut) {
    OneShotServer s("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", std::chrono::milliseconds(4000));
    Request r;
    r.url = s.url("/");
    r.connect_timeout = std::chrono::milliseconds(500);
    r.head_timeout = std::chrono::milliseconds(1000);
    const auto t0 = std::chrono::steady_clock::now();
    auto got = fetch(r);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "the server did not answer in time");
    // The bound lies between the head timeout of 1000 ms and the server's delay of 4000 ms, so it
    // holds only if fetch gave up before the answer came.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(3500));
}

}  // namespace
}  // namespace vindle::frontend_utils::https
