#pragma once
// Reading a SWF file: the header, the zlib ("CWS") and LZMA ("ZWS") body
// readers, the scan of the first tags, and the background decompression of a
// large compressed movie while it is still downloading.
//
//     auto buf = unpack_swf(bytes);            // the whole file in memory
//     // or, as a download arrives:
//     if (auto bg = BackgroundDecompress::start(first_bytes)) {
//         bg->chunks.send(more_bytes);         // for every later block
//         bg->chunks.close();                  // end of the download
//         ... bg->result.try_recv() ...        // one SwfBuf, or nothing on failure
//     }
//
// Decompressed output never exceeds the declared uncompressed length, and a
// compressed file that declares more than `max_decompressed_length()` bytes is
// refused before anything is decompressed.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/movie/byte_vec.hpp"
#include "swf/error.hpp"
#include "swf/read.hpp"
#include "swf/types.hpp"

namespace vindle::common {

// ---------------------------------------------------------------------------
// Output limit of decompression.

// 1 GiB: more than any real movie holds, little enough to refuse a hostile one.
inline constexpr uint64_t DEFAULT_MAX_DECOMPRESSED_LENGTH = uint64_t{1} << 30;
// The largest declared uncompressed length (header included) that a compressed
// SWF may have; larger ones fail with "SWF is too large to decompress".
uint64_t max_decompressed_length();
void set_max_decompressed_length(uint64_t bytes);

// ---------------------------------------------------------------------------
// Byte streams.

// A pull stream of bytes.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Copies up to buf.size() bytes; 0 only at the end of the stream (or for an empty buf).
    virtual swf::IoResult<size_t> read(std::span<uint8_t> buf) = 0;

    // Fills the whole buffer; the end of the stream first fails with "failed to fill whole buffer".
    swf::IoResult<void> read_exact(std::span<uint8_t> buf);
    // Reads up to the end of the stream, appending to `out`; gives the count read.
    swf::IoResult<size_t> read_to_end(std::vector<uint8_t>& out);
    // As read_to_end, as UTF-8 text: invalid UTF-8 fails with "stream did not contain valid UTF-8"
    // (and appends nothing).
    swf::IoResult<size_t> read_to_string(std::string& out);
    // Fills the first non-empty buffer of the list.
    swf::IoResult<size_t> read_vectored(std::span<const std::span<uint8_t>> bufs);
};

// A stream with an internal buffer that can be looked at before consuming it.
class ByteSource : public ByteStream {
public:
    // The next unread bytes; empty only at the end of the stream. May block.
    virtual std::span<const uint8_t> fill_buf() = 0;
    // Marks the first n bytes of the last fill_buf() as read.
    virtual void consume(size_t n) = 0;
    // The number of bytes still to come, when known.
    virtual std::optional<size_t> remaining_hint() const { return std::nullopt; }

    swf::IoResult<size_t> read(std::span<uint8_t> buf) override;
};

// Bytes in memory (not owned).
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : rest_(bytes) {}
    std::span<const uint8_t> fill_buf() override { return rest_; }
    void consume(size_t n) override { rest_ = rest_.subspan(n < rest_.size() ? n : rest_.size()); }
    std::optional<size_t> remaining_hint() const override { return rest_.size(); }

private:
    std::span<const uint8_t> rest_;
};

// ---------------------------------------------------------------------------
// The chunk channel: an unbounded multi-producer channel of byte vectors.

namespace detail {
struct ChunkChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::vector<uint8_t>> queue;
    size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

// A sending end; copies are further senders. The channel closes when the last
// sender is dropped (or closed).
class ChunkSender {
public:
    ChunkSender() = default;
    explicit ChunkSender(std::shared_ptr<detail::ChunkChannelState> state);
    ChunkSender(const ChunkSender& o);
    ChunkSender(ChunkSender&& o) noexcept : state_(std::move(o.state_)) {}
    ChunkSender& operator=(ChunkSender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~ChunkSender() { close(); }
    // Queues a chunk; never blocks. False when the receiver is gone (the chunk is dropped).
    bool send(std::vector<uint8_t> chunk);
    // Drops this sender.
    void close();

private:
    std::shared_ptr<detail::ChunkChannelState> state_;
};

class ChunkReceiver {
public:
    explicit ChunkReceiver(std::shared_ptr<detail::ChunkChannelState> state) : state_(std::move(state)) {}
    ChunkReceiver(ChunkReceiver&&) noexcept = default;
    ChunkReceiver& operator=(ChunkReceiver&&) noexcept = default;
    ~ChunkReceiver();
    // The next chunk; blocks while the channel is empty and open; nothing once closed and empty.
    std::optional<std::vector<uint8_t>> recv();

private:
    std::shared_ptr<detail::ChunkChannelState> state_;
};

std::pair<ChunkSender, ChunkReceiver> chunk_channel();

// A byte stream over the chunks of a channel, read as they arrive.
class ChunkReader final : public ByteSource {
public:
    explicit ChunkReader(ChunkReceiver receiver) : receiver_(std::move(receiver)) {}
    std::span<const uint8_t> fill_buf() override;
    void consume(size_t n) override;

private:
    ChunkReceiver receiver_;
    std::vector<uint8_t> chunk_;
    size_t position_ = 0;
};

// ---------------------------------------------------------------------------
// Body readers.

// A zlib (RFC 1950) stream over `input`, decompressed as it is read; a corrupt
// stream reads as the error "corrupt deflate stream". `input` must outlive the reader.
std::unique_ptr<ByteStream> make_zlib_reader(ByteSource& input);

// The SWF LZMA layout over `input`: decodes the whole stream up front, at most
// `expected_size` bytes (the declared uncompressed length - 8), and serves them.
// Errors are Error::InvalidData "Unable to decompress LZMA SWF: " + the decoder's text,
// or the short-read IoError when the 4-byte length is missing.
swf::Result<std::unique_ptr<ByteStream>> make_lzma_reader(ByteSource& input, uint32_t expected_size);

// The same decode, giving the bytes themselves.
swf::Result<ByteVec> decode_lzma_body(ByteSource& input, uint32_t expected_size);

// ---------------------------------------------------------------------------
// The header and a decompressed movie.

struct HeaderExt {
    swf::Rectangle<swf::Twips> stage_rect{};
    uint16_t frame_rate = 0;  // 8.8 fixed point
    uint16_t frame_count = 0;
    uint8_t version = 0;
    swf::Compression compression = swf::Compression::None;
    // The header's length field: the whole file, header included (-1 for the error movie).
    int32_t uncompressed_length = 0;
    // Flags of a FileAttributes tag that is the very first tag, else 0.
    uint8_t file_attribute_flags = 0;
    std::optional<swf::Color> background_color;

    // The frame rate in frames per second.
    double frame_rate_f64() const { return static_cast<double>(frame_rate) / 256.0; }
};

// A decompressed SWF: its header and its tag stream (the body after the frame count).
struct SwfBuf {
    HeaderExt header;
    ByteVec data;
};

// Reads a whole SWF file held in memory (logging to "swf::read").
swf::Result<SwfBuf> unpack_swf(std::span<const uint8_t> bytes);
// The same over any byte source (the background thread reads a ChunkReader).
swf::Result<SwfBuf> unpack_swf(ByteSource& input);

// The first-tag scan: file attribute flags and background colour.
void scan_first_tags(std::span<const uint8_t> tags, uint8_t version, HeaderExt& header);

// ---------------------------------------------------------------------------
// Background decompression.

// The one-message result channel of a background decompression.
class SwfBufChannel {
public:
    enum class State : uint8_t { Pending, Ready, Closed };
    State state() const;
    // Takes the message when there is one: the SwfBuf, or nothing on failure.
    // Pending: no message yet; Closed: the message was already taken or never comes.
    std::optional<std::optional<SwfBuf>> try_recv();
    // Waits for the message (or for the sender to go away, which gives nothing).
    std::optional<SwfBuf> recv();
    // Called (on the sending thread) when the message arrives or the sender closes,
    // and at once if that already happened. The loader's executor posts a wake-up from it.
    void set_waker(std::function<void()> waker);

    // Sending side.
    void send(std::optional<SwfBuf> message);
    void close_sender();
    void close_receiver();
    bool receiver_alive() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<std::optional<SwfBuf>> message_;
    bool sender_closed_ = false;
    bool receiver_closed_ = false;
    bool taken_ = false;
    std::function<void()> waker_;
};

// The loader's ends of one background decompression.
struct BackgroundDecompress {
    // The most background decompression threads at a time in the process.
    static constexpr unsigned MAX_RUNNING = 3;
    // Downloads declaring less than this are read in one piece.
    static constexpr uint32_t MIN_LENGTH = 0x10000;
    // "vindle-decompress", shortened to the 15 characters a Linux thread name holds.
    static constexpr const char* THREAD_NAME = "vindle-decomp";

    ChunkSender chunks;
    std::shared_ptr<SwfBufChannel> result;

    BackgroundDecompress() = default;
    BackgroundDecompress(BackgroundDecompress&&) noexcept = default;
    BackgroundDecompress& operator=(BackgroundDecompress&&) noexcept = default;
    // Dropping the loader's ends abandons the decompression: the thread ends at its
    // next read and its result is discarded.
    ~BackgroundDecompress();

    // Given the first bytes of a download (at least 8), starts a background
    // decompression when it is a "CWS" or "ZWS" file declaring at least MIN_LENGTH
    // bytes and fewer than MAX_RUNNING run; otherwise nothing.
    static std::optional<BackgroundDecompress> start(std::span<const uint8_t> received);

    // The number of background decompression threads that exist.
    static unsigned running();
};

}  // namespace vindle::common
