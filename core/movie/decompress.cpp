/*
 * Turns the bytes of a movie, plain or compressed with zlib or LZMA, into a parsed header and the
 * tag stream that follows it. `unpack_swf` pulls its input from a `ByteSource`, so the same code
 * serves a file in memory and a download still arriving. For the latter,
 * `BackgroundDecompress::start` runs it on a detached thread that is fed by a chunk channel and
 * answers through a `SwfBufChannel`. Each channel guards its state with one mutex, and closing the
 * sending end is what ends a receiver's wait.
 */
#include "core/movie/decompress.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>

#include <fmt/format.h>
#include <zlib.h>

#include "base/utf8.hpp"
#include "core/movie/lzma_sdk.hpp"
#include "swf/log.hpp"
#include "swf/tag.hpp"

namespace vindle::common {

using swf::Error;
using swf::IoError;
using swf::IoErrorKind;
using swf::IoResult;

namespace {

// Relaxed order is enough: the number stands alone and announces no other data.
std::atomic<uint64_t> g_max_decompressed{DEFAULT_MAX_DECOMPRESSED_LENGTH};

// The up-front reservation of decompressed output is capped at 128 MiB; the data
// still grows to what the stream really holds, up to the declared length.
constexpr size_t RESERVE_CAP = 0x8000000;
// Deflate never expands more than about 1032 to 1, which bounds the output of a
// zlib body held in memory.
constexpr size_t DEFLATE_MAX_RATIO = 1032;
// Also the floor for growth from an empty buffer, where doubling a capacity of 0 would stay at 0.
constexpr size_t MIN_GROWTH = 64 * 1024;

constexpr IoError CORRUPT_DEFLATE{IoErrorKind::InvalidInput, "corrupt deflate stream"};

}  // namespace

uint64_t max_decompressed_length() { return g_max_decompressed.load(std::memory_order_relaxed); }
void set_max_decompressed_length(uint64_t bytes) {
    g_max_decompressed.store(bytes, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// ByteStream

IoResult<void> ByteStream::read_exact(std::span<uint8_t> buf) {
    // A read may return fewer bytes than asked, so it is repeated until the buffer is full. A read
    // of 0 before that is an error, and the bytes taken so far are not put back.
    while (!buf.empty()) {
        auto n = read(buf);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return std::unexpected(swf::io_fill_buffer());
        buf = buf.subspan(*n);
    }
    return {};
}

// Appends to `out` and returns only the number of bytes added by this call. After an error, the
// bytes read before it remain in `out`.
IoResult<size_t> ByteStream::read_to_end(std::vector<uint8_t>& out) {
    size_t total = 0;
    uint8_t tmp[8192];
    for (;;) {
        auto n = read(tmp);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return total;
        out.insert(out.end(), tmp, tmp + *n);
        total += *n;
    }
}

IoResult<size_t> ByteStream::read_to_string(std::string& out) {
    // The text is collected first and checked as a whole, because a multi-byte character may
    // straddle two reads. On failure `out` is left as it was.
    std::vector<uint8_t> bytes;
    auto n = read_to_end(bytes);
    if (!n) return std::unexpected(n.error());
    if (!is_valid_utf8(bytes))
        return std::unexpected(IoError{IoErrorKind::InvalidInput, "stream did not contain valid UTF-8"});
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return *n;
}

// Fills only the first non-empty buffer, since a short read is allowed. With none to fill, the
// empty read still lets a stream report an error, as `ZlibReader` does after a failure.
IoResult<size_t> ByteStream::read_vectored(std::span<const std::span<uint8_t>> bufs) {
    for (auto b : bufs)
        if (!b.empty()) return read(b);
    return read(std::span<uint8_t>{});
}

IoResult<size_t> ByteSource::read(std::span<uint8_t> buf) {
    // Returns before `fill_buf`, which may block waiting for a chunk.
    if (buf.empty()) return size_t{0};
    auto avail = fill_buf();
    size_t n = std::min(avail.size(), buf.size());
    if (n != 0) std::memcpy(buf.data(), avail.data(), n);
    consume(n);
    return n;
}

// ---------------------------------------------------------------------------
// Chunk channel

ChunkSender::ChunkSender(std::shared_ptr<detail::ChunkChannelState> state) : state_(std::move(state)) {
    // A null state is a sender that is already closed. Otherwise each sender counts itself, and
    // `recv` reports the end only when the count is back at 0.
    if (state_) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
}

// Goes through the counting constructor, so a copy has to be closed as well before the channel
// ends.
ChunkSender::ChunkSender(const ChunkSender& o) : ChunkSender(o.state_) {}

// Never waits for the receiver to catch up, as the queue has no limit. False means that this
// sender is closed or the receiver is gone, and the chunk is dropped.
bool ChunkSender::send(std::vector<uint8_t> chunk) {
    if (!state_) return false;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(std::move(chunk));
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    state_->ready.notify_one();
    return true;
}

void ChunkSender::close() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        --state_->senders;
    }
    state_->ready.notify_all();
    // Dropping the state makes a second `close` do nothing; the count would go down twice
    // otherwise.
    state_.reset();
}

ChunkReceiver::~ChunkReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    // From here on `send` returns false, and the chunks nobody will read are freed at once.
    state_->receiver_alive = false;
    state_->queue.clear();
}

std::optional<std::vector<uint8_t>> ChunkReceiver::recv() {
    std::unique_lock lock(state_->mutex);
    // Waits for a chunk or for the last sender to leave. Chunks still queued at that point are
    // handed out first; only then does the empty result mark the end.
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (state_->queue.empty()) return std::nullopt;
    std::vector<uint8_t> chunk = std::move(state_->queue.front());
    state_->queue.pop_front();
    return chunk;
}

std::pair<ChunkSender, ChunkReceiver> chunk_channel() {
    auto state = std::make_shared<detail::ChunkChannelState>();
    // The sender is counted before the receiver exists, so a receiver cannot mistake the new
    // channel for a finished one.
    ChunkSender sender(state);
    return {std::move(sender), ChunkReceiver(std::move(state))};
}

std::span<const uint8_t> ChunkReader::fill_buf() {
    // A loop, because an empty chunk must be skipped: callers take an empty span for the end of
    // the input. The span returned points into `chunk_` and holds until a later call replaces that
    // chunk.
    while (position_ == chunk_.size()) {
        auto next = receiver_.recv();
        if (!next) return {};
        chunk_ = std::move(*next);
        position_ = 0;
    }
    return std::span<const uint8_t>(chunk_).subspan(position_);
}

void ChunkReader::consume(size_t n) { position_ = std::min(chunk_.size(), position_ + n); }

// ---------------------------------------------------------------------------
// zlib reader

namespace {

// Inflates on demand from an input that it only refers to, which must outlive it. A failure is
// remembered and reported again on each later read.
class ZlibReader final : public ByteStream {
public:
    explicit ZlibReader(ByteSource& input) : input_(input) {}
    ~ZlibReader() override {
        if (initialised_) inflateEnd(&zs_);
    }

    IoResult<size_t> read(std::span<uint8_t> buf) override {
        if (failed_) return std::unexpected(CORRUPT_DEFLATE);
        if (finished_ || buf.empty()) return size_t{0};
        // zlib is set up only when bytes are first asked for; the flag also tells the destructor
        // whether there is anything to end.
        if (!initialised_) {
            zs_ = z_stream{};
            if (inflateInit(&zs_) != Z_OK) {
                failed_ = true;
                return std::unexpected(CORRUPT_DEFLATE);
            }
            initialised_ = true;
        }
        size_t produced = 0;
        while (produced < buf.size()) {
            auto in = input_.fill_buf();
            if (in.empty()) break;  // the input ended early: the stream simply ends
            // zlib counts in 32-bit units.
            const uInt in_len = static_cast<uInt>(std::min<size_t>(in.size(), 1u << 30));
            const uInt out_len = static_cast<uInt>(std::min<size_t>(buf.size() - produced, 1u << 30));
            // The cast is needed because zlib declares `next_in` without const by default; inflate
            // does not write to its input.
            zs_.next_in = const_cast<Bytef*>(in.data());
            zs_.avail_in = in_len;
            zs_.next_out = buf.data() + produced;
            zs_.avail_out = out_len;
            int rc = inflate(&zs_, Z_NO_FLUSH);
            // Takes from the input only what inflate used. If 100 bytes were offered and
            // `avail_in` is left at 30, 70 are consumed, so bytes behind the end of the stream
            // stay in the input.
            input_.consume(in_len - zs_.avail_in);
            produced += out_len - zs_.avail_out;
            if (rc == Z_STREAM_END) {
                finished_ = true;
                break;
            }
            // `Z_BUF_ERROR` only says that no progress was possible with these buffers, so the
            // loop goes on. Other codes, among them a request for a preset dictionary, end the
            // stream for good.
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                failed_ = true;
                if (produced != 0) return produced;  // the error shows on the next read
                return std::unexpected(CORRUPT_DEFLATE);
            }
        }
        return produced;
    }

private:
    ByteSource& input_;
    z_stream zs_{};
    bool initialised_ = false;
    bool finished_ = false;
    bool failed_ = false;
};

// Serves a body that is already decoded. `pos_` never passes the size, so the subtraction in
// `read` cannot wrap.
class OwnedBytesReader final : public ByteStream {
public:
    explicit OwnedBytesReader(ByteVec bytes) : bytes_(std::move(bytes)) {}
    IoResult<size_t> read(std::span<uint8_t> buf) override {
        size_t n = std::min(buf.size(), bytes_.size() - pos_);
        if (n != 0) std::memcpy(buf.data(), bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    ByteVec bytes_;
    size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<ByteStream> make_zlib_reader(ByteSource& input) {
    return std::make_unique<ZlibReader>(input);
}

// ---------------------------------------------------------------------------
// LZMA reader

namespace {

Error lzma_failure(std::string_view detail) {
    return Error::invalid_data(fmt::format("Unable to decompress LZMA SWF: {}", detail));
}

}  // namespace

// Reads the body of an LZMA movie behind its 8-byte header: the compressed length, the properties
// and then the data. A damaged stream is an error, but one that merely ends early returns what was
// decoded.
swf::Result<ByteVec> decode_lzma_body(ByteSource& input, uint32_t expected_size) {
    uint8_t compressed_len[4];
    // Read only to step over the field; decoding ends by the end mark, the declared size or the
    // end of the input.
    if (auto r = input.read_exact(compressed_len); !r) return std::unexpected(Error(swf::io_fill_buffer()));

    uint8_t props[5];
    if (auto r = input.read_exact(std::span(props, 1)); !r)
        return std::unexpected(lzma_failure(fmt::format("io error: {}", r.error().text())));
    // The byte packs three settings as (pb * 5 + lp) * 9 + lc, with pb and lp at most 4 and lc at
    // most 8. The largest value is therefore 24 * 9 + 8 = 224.
    if (props[0] >= 225)
        return std::unexpected(lzma_failure(
            fmt::format("lzma error: LZMA header invalid properties: {} must be < 225", props[0])));
    if (auto r = input.read_exact(std::span(props + 1, 4)); !r)
        return std::unexpected(lzma_failure(fmt::format("io error: {}", r.error().text())));
    // The range decoder starts with 5 bytes (one ignored, then the 32-bit code).
    uint8_t start[5];
    if (auto r = input.read_exact(start); !r)
        return std::unexpected(
            lzma_failure(fmt::format("lzma error: LZMA stream too short: {}", r.error().text())));

    LzmaDecoder decoder;
    if (auto r = decoder.init(props); !r) return std::unexpected(lzma_failure(r.error()));

    ByteVec out;
    out.reserve(std::min<size_t>(expected_size, RESERVE_CAP));
    // These 5 bytes have already left the input, so the decoder is given them first and turns to
    // the input only when they are used up.
    std::span<const uint8_t> pending(start);
    bool from_input = false;
    for (;;) {
        if (decoder.out_pos() == expected_size) break;  // the declared length bounds the output
        if (decoder.out_pos() == out.capacity()) {
            // The size must be set before growing, because reallocation copies only the bytes
            // counted in it, and the decoder writes without counting them. For 300 MiB declared,
            // the capacity goes from 128 to 256 to 300 MiB.
            out.resize_uninit(decoder.out_pos());
            out.reserve(std::min<size_t>(expected_size, std::max(out.capacity() * 2, MIN_GROWTH)));
        }
        std::span<const uint8_t> in = pending.empty() ? input.fill_buf() : pending;
        // Noted before decoding, so that the bytes used are charged to the place they came from.
        from_input = pending.empty();
        if (in.empty()) break;  // the input ran out: keep what was decoded
        const size_t limit = std::min<size_t>(out.capacity(), expected_size);
        auto step = decoder.decode(out.data(), out.capacity(), limit, in);
        if (!step) return std::unexpected(lzma_failure(step.error()));
        if (from_input)
            input.consume(step->consumed);
        else
            pending = pending.subspan(step->consumed);
        if (step->finished) break;
        // Neither input taken nor output made: another round would start from the same state and
        // never end.
        if (step->consumed == 0 && !step->progressed) break;  // no way forward
    }
    out.resize_uninit(decoder.out_pos());
    return out;
}

// Decodes the whole body now, so the input is no longer needed afterwards, unlike with the zlib
// reader.
swf::Result<std::unique_ptr<ByteStream>> make_lzma_reader(ByteSource& input, uint32_t expected_size) {
    ByteVec bytes = VINDLE_TRY(decode_lzma_body(input, expected_size));
    return std::unique_ptr<ByteStream>(std::make_unique<OwnedBytesReader>(std::move(bytes)));
}

// ---------------------------------------------------------------------------
// unpack_swf

void scan_first_tags(std::span<const uint8_t> tags, uint8_t version, HeaderExt& header) {
    // Cleared first, so a tag stream that cannot be read leaves no earlier values in the header.
    header.file_attribute_flags = 0;
    header.background_color.reset();
    swf::Reader r(tags, version);
    auto current = swf::read_tag(r);
    if (!current) return;
    // File attributes count only in the very first tag; the scan then starts over from the second.
    if (auto* fa = current->get_if<swf::tags::FileAttributes>()) {
        header.file_attribute_flags = static_cast<uint8_t>(fa->flags.bits);
        current = swf::read_tag(r);
        if (!current) return;
    }
    if (auto* bg = current->get_if<swf::tags::SetBackgroundColor>()) {
        header.background_color = bg->color;
        return;
    }
    // One tag may stand before the background colour. File attributes, another tag and the colour
    // are found; with two tags between them the colour stays unset.
    auto next = swf::read_tag(r);
    if (next)
        if (auto* bg = next->get_if<swf::tags::SetBackgroundColor>()) header.background_color = bg->color;
}

swf::Result<SwfBuf> unpack_swf(std::span<const uint8_t> bytes) {
    MemorySource source(bytes);
    return unpack_swf(source);
}

// Fails on a bad signature, version, length or movie header, and on damaged LZMA data. A damaged
// or short zlib body is only logged, and what was decompressed before it is kept.
swf::Result<SwfBuf> unpack_swf(ByteSource& input) {
    auto& log = swf::read_log();
    uint8_t sig[3];
    if (!input.read_exact(sig)) return std::unexpected(Error(swf::io_fill_buffer()));
    swf::Compression compression;
    if (sig[1] == 'W' && sig[2] == 'S' && sig[0] == 'F')
        compression = swf::Compression::None;
    else if (sig[1] == 'W' && sig[2] == 'S' && sig[0] == 'C')
        compression = swf::Compression::Zlib;
    else if (sig[1] == 'W' && sig[2] == 'S' && sig[0] == 'Z')
        compression = swf::Compression::Lzma;
    else
        return std::unexpected(Error::invalid_data("Invalid SWF"));

    uint8_t head[5];
    if (!input.read_exact(head)) return std::unexpected(Error(swf::io_fill_buffer()));
    const uint8_t version = head[0];
    // Lowest byte first: 2C 01 00 00 is 300, of which 292 bytes are expected after the header.
    const uint32_t uncompressed_length =
        static_cast<uint32_t>(head[1]) | static_cast<uint32_t>(head[2]) << 8 |
        static_cast<uint32_t>(head[3]) << 16 | static_cast<uint32_t>(head[4]) << 24;
    if (version == 0) return std::unexpected(Error::invalid_data("Invalid SWF version"));
    // Also keeps the subtraction below from wrapping to a huge size.
    if (uncompressed_length < 8) return std::unexpected(Error::invalid_data("Malformed SWF length"));
    const uint32_t expected = uncompressed_length - 8;

    if (compression == swf::Compression::Zlib && version < 6)
        log.warn("zlib compressed SWF is version {} but minimum version is 6", version);
    if (compression == swf::Compression::Lzma && version < 13)
        log.warn("LZMA compressed SWF is version {} but minimum version is 13", version);
    // Checked before memory is reserved for the output. Plain movies are exempt, as their data
    // cannot exceed the input.
    if (compression != swf::Compression::None && uncompressed_length > max_decompressed_length())
        return std::unexpected(Error::invalid_data(
            fmt::format("SWF is too large to decompress: {} bytes declared, at most {} allowed",
                        uncompressed_length, max_decompressed_length())));

    ByteVec data;
    if (compression == swf::Compression::Lzma) {
        data = VINDLE_TRY(decode_lzma_body(input, expected));
    } else {
        // Declared out here because `stream` is a plain pointer to it and is used until the loop
        // ends.
        std::unique_ptr<ByteStream> zlib;
        ByteStream* stream = &input;
        size_t reserve = std::min<size_t>(expected, RESERVE_CAP);
        // Keeps a small file with a large declared length from reserving that much. For 1000 bytes
        // of zlib input the bound is 1000 * 1032 + 65536 = 1097536 bytes.
        if (auto hint = input.remaining_hint()) {
            const size_t bound =
                compression == swf::Compression::None ? *hint : *hint * DEFLATE_MAX_RATIO + MIN_GROWTH;
            reserve = std::min(reserve, bound);
        }
        if (compression == swf::Compression::Zlib) {
            zlib = make_zlib_reader(input);
            stream = zlib.get();
        }
        data.reserve(reserve);
        while (data.size() < expected) {
            // `spare(0)` does not grow the buffer, so a full one would give no room, and the
            // resulting read of 0 would pass for the end of the data.
            if (data.capacity() == data.size())
                data.reserve(std::min<size_t>(expected, std::max(data.capacity() * 2, MIN_GROWTH)));
            auto room = data.spare(0);
            // Stops at the declared length even if the buffer has more room or the stream more
            // data.
            const size_t want = std::min<size_t>(room.size(), expected - data.size());
            auto n = stream->read(room.first(want));
            if (!n) {
                log.error("Error decompressing SWF: {}", n.error().text());
                break;
            }
            if (*n == 0) break;
            data.commit(*n);
        }
    }

    // A wrong length is tolerated: with 300 declared and 250 bytes obtained, 258 differs from 300
    // and a warning is logged.
    if (data.size() + 8 != uncompressed_length) log.warn("SWF length doesn't match header, may be corrupt");

    swf::Reader r(data.view(), version);
    auto rect = swf::read_rectangle(r);
    if (!rect) return std::unexpected(rect.error());
    // This one check covers both 16-bit reads below, whose results are used without a test.
    if (r.remaining() < 4) return std::unexpected(Error(swf::io_eof()));
    HeaderExt header;
    header.stage_rect = *rect;
    header.frame_rate = *r.read_u16();
    header.frame_count = *r.read_u16();
    header.version = version;
    header.compression = compression;
    header.uncompressed_length = static_cast<int32_t>(uncompressed_length);
    // What the reader has used is the rectangle and the 4 bytes after it. If 87 of 100 bytes
    // remain, 13 are dropped and the data starts at the first tag.
    data.drop_front(data.size() - r.remaining());
    scan_first_tags(data.view(), version, header);
    return SwfBuf{header, std::move(data)};
}

// ---------------------------------------------------------------------------
// Result channel

SwfBufChannel::State SwfBufChannel::state() const {
    std::lock_guard lock(mutex_);
    // Looked at first, so a message left by a sender that has since closed is still reported as
    // ready.
    if (message_) return State::Ready;
    return sender_closed_ || taken_ ? State::Closed : State::Pending;
}

// The outer optional says whether a message was there, the inner one whether it carries a movie.
// An engaged outer with an empty inner means that decompression failed.
std::optional<std::optional<SwfBuf>> SwfBufChannel::try_recv() {
    std::lock_guard lock(mutex_);
    if (!message_) return std::nullopt;
    auto m = std::move(message_);
    // A moved-from optional still counts as holding a value, so it has to be reset explicitly.
    message_.reset();
    taken_ = true;
    return m;
}

std::optional<SwfBuf> SwfBufChannel::recv() {
    std::unique_lock lock(mutex_);
    // `taken_` is part of the condition so that a second call returns empty instead of waiting. An
    // empty result stands for a failed decompression as well as for a channel with nothing more to
    // give.
    cv_.wait(lock, [&] { return message_.has_value() || sender_closed_ || taken_; });
    if (!message_) return std::nullopt;
    auto m = std::move(*message_);
    message_.reset();
    taken_ = true;
    return m;
}

void SwfBufChannel::set_waker(std::function<void()> waker) {
    std::unique_lock lock(mutex_);
    // The event has already happened and nothing later may trigger the waker, so it runs now, on
    // the caller's thread. The lock is released first because the waker may call back into this
    // channel.
    if (message_ || sender_closed_) {
        lock.unlock();
        if (waker) waker();
        return;
    }
    waker_ = std::move(waker);
}

void SwfBufChannel::send(std::optional<SwfBuf> message) {
    std::function<void()> waker;
    {
        std::unique_lock lock(mutex_);
        // One message at most: a second waits until the first is taken (never in practice).
        cv_.wait(lock, [&] { return !message_.has_value() || receiver_closed_; });
        if (receiver_closed_) return;  // nobody listens: the message is dropped
        message_ = std::move(message);
        // Moved out under the lock, so it runs at most once, and called below without the lock.
        waker = std::move(waker_);
        waker_ = nullptr;
    }
    cv_.notify_all();
    if (waker) waker();
}

// Wakes a receiver even when no message was ever sent. A waker that `send` has used is gone by now
// and does not run again.
void SwfBufChannel::close_sender() {
    std::function<void()> waker;
    {
        std::lock_guard lock(mutex_);
        sender_closed_ = true;
        waker = std::move(waker_);
        waker_ = nullptr;
    }
    cv_.notify_all();
    if (waker) waker();
}

void SwfBufChannel::close_receiver() {
    {
        std::lock_guard lock(mutex_);
        receiver_closed_ = true;
        // Frees a result nobody will take; the notification below also releases a `send` that is
        // still waiting.
        message_.reset();
        waker_ = nullptr;
    }
    cv_.notify_all();
}

bool SwfBufChannel::receiver_alive() const {
    std::lock_guard lock(mutex_);
    return !receiver_closed_;
}

// ---------------------------------------------------------------------------
// Background decompression

namespace {

std::atomic<unsigned> g_decompress_running{0};

// Decrements the running count when the thread's task ends, or when the task is
// dropped because no thread could be made.
struct RunningGuard {
    RunningGuard() = default;
    RunningGuard(const RunningGuard&) = delete;
    // Disarms the source, so only the last owner of the claim lowers the count.
    RunningGuard(RunningGuard&& o) noexcept : armed(o.armed) { o.armed = false; }
    ~RunningGuard() { release(); }
    void release() {
        if (armed) g_decompress_running.fetch_sub(1, std::memory_order_acq_rel);
        armed = false;
    }
    bool armed = true;
};

}  // namespace

unsigned BackgroundDecompress::running() { return g_decompress_running.load(std::memory_order_acquire); }

// The thread is detached and not waited for. Closing the chunks ends its wait for input, and
// closing the receiver makes it drop its result. A moved-from object has no `result`, hence the
// test.
BackgroundDecompress::~BackgroundDecompress() {
    chunks.close();
    if (result) result->close_receiver();
}

// Starts a thread for a compressed movie of at least `MIN_LENGTH` declared bytes. An empty result
// means that none was started and the caller has to read the movie itself.
std::optional<BackgroundDecompress> BackgroundDecompress::start(std::span<const uint8_t> received) {
    if (received.size() < 8) return std::nullopt;
    const bool compressed =
        (received[0] == 'C' || received[0] == 'Z') && received[1] == 'W' && received[2] == 'S';
    if (!compressed) return std::nullopt;
    const uint32_t declared = static_cast<uint32_t>(received[4]) | static_cast<uint32_t>(received[5]) << 8 |
                              static_cast<uint32_t>(received[6]) << 16 |
                              static_cast<uint32_t>(received[7]) << 24;
    if (declared < MIN_LENGTH) return std::nullopt;
    // Claims a place first and gives it back if the limit was already reached. Testing before
    // adding would let two callers both take the last place.
    if (g_decompress_running.fetch_add(1, std::memory_order_acq_rel) >= MAX_RUNNING) {
        g_decompress_running.fetch_sub(1, std::memory_order_acq_rel);
        return std::nullopt;
    }
    RunningGuard guard;

    auto [sender, receiver] = chunk_channel();
    // The bytes received so far go in first, header included, because `unpack_swf` reads the movie
    // from its signature on.
    sender.send(std::vector<uint8_t>(received.begin(), received.end()));
    auto channel = std::make_shared<SwfBufChannel>();

    // The task owns its receiver and guard and shares the result channel, so it does not depend on
    // the `BackgroundDecompress` object staying alive.
    auto body = [receiver = std::move(receiver), channel, guard = std::move(guard)]() mutable {
        pthread_setname_np(pthread_self(), THREAD_NAME);
        std::optional<SwfBuf> message;
        {
            // The inner scope destroys the reader before the result is sent, so unread chunks are
            // freed and later ones refused.
            ChunkReader reader(std::move(receiver));
            auto buf = unpack_swf(reader);
            if (buf) message = std::move(*buf);
        }
        // Sent even when unpacking failed; the empty message tells the receiver so.
        channel->send(std::move(message));
        // Given back before the channel closes, so whoever `close_sender` wakes can already start
        // another decompression.
        guard.release();
        channel->close_sender();
    };
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::exception&) {
        // No thread: the task (and its guard) is gone; the movie is read in one piece.
        return std::nullopt;
    }
    BackgroundDecompress bg;
    bg.chunks = std::move(sender);
    bg.result = std::move(channel);
    return bg;
}

}  // namespace vindle::common
