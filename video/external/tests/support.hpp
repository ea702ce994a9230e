/*
 * Gives tests files, digests and compressed data to work with, and replaces the network and the
 * renderer with observable substitutes. A typical test hashes a library as it is, serves it
 * compressed through HttpServer and then looks at what the load left in a TempDir. HttpServer
 * answers from its own thread; its response is set before that thread starts, and afterwards the
 * two threads communicate through atomics. When TempDir, bzip2 or HttpServer cannot be set up, the
 * process aborts, so tests need not check for it.
 */
#pragma once
// Test helpers of the external video backend: a temporary directory, SHA-256
// and bzip2 of byte strings, a one-response HTTP server on 127.0.0.1 and a
// renderer that records the bitmaps it is given.

#include <arpa/inet.h>
#include <bzlib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "render/backend.hpp"
#include "render/backend/null.hpp"
#include "render/testing/forwarding_renderer.hpp"

namespace vindle::video::testing {

// A file that cannot be opened gives an empty vector, not an error, so callers that depend on the
// content have to check for that.
inline std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces an existing file. The parent directory must already exist, because opening the stream
// does not create it.
inline void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Subdirectories are listed as well as files, and the order is unspecified, so comparing the
// result with a fixed list works only for at most one entry. A missing directory throws.
inline std::vector<std::string> list_dir(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "vindle-h264-XXXXXX").string();
        // mkdtemp overwrites the six X in place, so the final name is in templ only after this
        // call.
        if (!::mkdtemp(templ.data())) std::abort();
        path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    // The names of the files in the directory.
    std::vector<std::string> entries() const { return list_dir(path_); }

private:
    std::filesystem::path path_;
};

inline std::string sha256_hex(const std::vector<uint8_t>& bytes) {
    unsigned char digest[32];
    unsigned len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    std::string hex;
    static constexpr char d[] = "0123456789abcdef";
    // The high half of the byte comes first: 0xA3 gives 10 and 3, hence "a3". The 32 bytes become
    // 64 lowercase digits.
    for (unsigned i = 0; i < len; ++i) hex += {d[digest[i] >> 4], d[digest[i] & 15]};
    return hex;
}

inline std::vector<uint8_t> bzip2(const std::vector<uint8_t>& bytes) {
    // This is the output size bzip2 documents as always sufficient, 1% more than the input plus
    // 600 bytes: 100000 bytes get a buffer of 101600. The call below replaces len with the size
    // actually used.
    unsigned len = static_cast<unsigned>(bytes.size() + bytes.size() / 100 + 600);
    std::vector<uint8_t> out(len);
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &len,
                                 const_cast<char*>(reinterpret_cast<const char*>(bytes.data())),
                                 static_cast<unsigned>(bytes.size()), 9, 0, 0) != BZ_OK)
        std::abort();
    out.resize(len);
    return out;
}

// Answers every request with one fixed response on a free port of 127.0.0.1.
class HttpServer {
public:
    struct Response {
        int status = 200;
        std::vector<uint8_t> body;
        // A value above the body's size makes the client wait for bytes that never come before the
        // connection closes.
        std::optional<size_t> declared_length;  // a Content-Length other than the body's size
    };

    explicit HttpServer(Response response) : response_(std::move(response)) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The port in addr is 0, so bind picks a free one and getsockname reads it back. Since the
        // socket listens before the constructor returns, a client can connect at once and wait in
        // the queue until the thread accepts it.
        if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_fd_, 8) != 0 ||
            ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            std::abort();
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~HttpServer() {
        // The order matters: the thread has to be finished before the socket is closed, or it
        // could poll a descriptor that is closed or already reused.
        stop_ = true;
        thread_.join();
        ::close(listen_fd_);
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int requests() const { return requests_; }

private:
    void run() {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // The 20 ms limit is what lets the loop notice stop_ when no client connects.
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            serve(c);
            ::close(c);
        }
    }
    void serve(int c) {
        std::string request;
        char buf[1024];
        // The header can arrive in pieces, so the search runs over everything received so far. A
        // client that sends nothing for 2 seconds or hangs up early gets no answer and is not
        // counted.
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) return;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, static_cast<size_t>(n));
        }
        // Counted before the answer is sent, so a client that has its answer is already included
        // in requests().
        ++requests_;
        const size_t length = response_.declared_length.value_or(response_.body.size());
        std::string head = "HTTP/1.1 " + std::to_string(response_.status) +
                           " Whatever\r\nContent-Length: " + std::to_string(length) +
                           "\r\nConnection: close\r\n\r\n";
        send_all(c, head.data(), head.size());
        send_all(c, reinterpret_cast<const char*>(response_.body.data()), response_.body.size());
        ::shutdown(c, SHUT_WR);
    }
    static void send_all(int c, const char* data, size_t n) {
        while (n > 0) {
            // send may take only part of the data, so the loop continues with the rest.
            // MSG_NOSIGNAL turns a client that has hung up into an error return; otherwise SIGPIPE
            // would end the test process.
            ssize_t w = ::send(c, data, n, MSG_NOSIGNAL);
            if (w <= 0) return;
            data += w;
            n -= static_cast<size_t>(w);
        }
    }

    Response response_;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

class FakeBitmap final : public render::BitmapHandleImpl {
public:
    std::string debug_text() const override { return "FakeBitmap"; }
    bool is_lost() const override { return lost; }
    bool needs_remaking() const override { return lost; }
    // Tests set this to make the bitmap report itself as lost and in need of remaking.
    bool lost = false;
};

// Records bitmap registrations and updates; everything else goes to the null renderer.
class FakeRenderer final : public render::testing::ForwardingRenderer {
public:
    FakeRenderer()
        : ForwardingRenderer(std::make_unique<render::NullRenderer>(render::ViewportDimensions{})) {}

    int registered = 0, updated = 0;
    render::BitmapFormat last_format = render::BitmapFormat::Rgba;
    uint32_t last_width = 0, last_height = 0;
    std::vector<uint8_t> last_bytes;

    std::expected<render::BitmapHandle, render::Error> register_bitmap(render::Bitmap bitmap) override {
        ++registered;
        keep(bitmap);
        return render::BitmapHandle::make<FakeBitmap>();
    }
    // The region is ignored: the whole bitmap passed in is recorded, and the last_ fields then
    // describe this update instead of the earlier registration.
    std::expected<void, render::Error> update_texture(const render::BitmapHandle&, render::Bitmap bitmap,
                                                      render::PixelRegion) override {
        ++updated;
        keep(bitmap);
        return {};
    }

    // Text and drawn-only bitmaps are registered as any other bitmap.
    std::expected<render::BitmapHandle, render::Error> register_text_bitmap(render::Bitmap b) override {
        // The qualified name calls the base class's version directly; a plain virtual call would
        // come back to this override without end.
        return RenderBackend::register_text_bitmap(std::move(b));
    }
    std::expected<render::BitmapHandle, render::Error> register_bitmap_drawn_only(render::Bitmap b) override {
        return RenderBackend::register_bitmap_drawn_only(std::move(b));
    }
    std::string debug_info() const override { return "fake"; }
    std::string_view name() const override { return "fake"; }

private:
    void keep(const render::Bitmap& b) {
        last_format = b.format();
        last_width = b.width();
        last_height = b.height();
        auto d = b.data();
        // Copies the bytes, so they can still be examined after the caller's bitmap is gone.
        last_bytes.assign(d.begin(), d.end());
    }
};

}  // namespace vindle::video::testing
