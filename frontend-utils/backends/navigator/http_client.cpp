/*
 * Runs HTTP transfers on one worker thread that owns the libcurl handles, and lets coroutines
 * elsewhere wait for the results. Starting a request queues a command for the worker. libcurl's
 * callbacks then fill a shared per-transfer state with the head, the body chunks and the outcome,
 * and each piece of news posts the waiting coroutine to its executor. Readers take chunks out of
 * that state, and a high and a low mark on the buffered bytes pause and resume the connection. The
 * state's mutex and the engine's command mutex are never held together, and no coroutine is
 * resumed while a state is locked.
 */
#include "frontend-utils/backends/navigator/http_client.hpp"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/log.hpp"

namespace vindle::frontend_utils {

namespace {

// Body bytes buffered for a reader before the transfer is paused.
constexpr std::size_t PAUSE_AT = 4u << 20;
// Lower than the pausing mark on purpose: a paused transfer restarts only after about 3 MiB have
// been read, instead of flipping between paused and running at each chunk.
constexpr std::size_t RESUME_BELOW = 1u << 20;
// The most body pieces joined into one chunk before the reader takes it.
constexpr std::size_t JOINED_CHUNK = 256u << 10;

// Changes ASCII letters only and ignores the locale, which is enough for header names; other bytes
// pass through unchanged.
std::string http_client_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Line ends are cut only at the back, so the bare CR LF that closes a header block comes out
// empty, which is how on_header recognises it. The result points into the argument's bytes.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// Connection and timeout codes keep their kind whether or not a head arrived; for the rest the
// head decides. CURLE_RECV_ERROR, for example, is Send before the head and Body after it. libcurl
// reports a slow connect and a stalled answer with the same code, so both become Timeout.
HttpError::Kind error_kind(CURLcode code, bool head_arrived) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION: return HttpError::Kind::Connect;
        case CURLE_OPERATION_TIMEDOUT: return HttpError::Kind::Timeout;
        default: break;
    }
    if (head_arrived) {
        return HttpError::Kind::Body;
    }
    switch (code) {
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_PARTIAL_FILE: return HttpError::Kind::Send;
        default: return HttpError::Kind::Other;
    }
}

}  // namespace

std::string http_version_text(long v) {
    switch (v) {
        case CURL_HTTP_VERSION_1_0: return "HTTP/1.0";
        case CURL_HTTP_VERSION_1_1: return "HTTP/1.1";
        case CURL_HTTP_VERSION_2_0: return "HTTP/2.0";
        case CURL_HTTP_VERSION_3: return "HTTP/3.0";
        default: return "HTTP/?";
    }
}

// A plain comparison against names that on_header stored in lower case, so "Content-Type" finds
// nothing while "content-type" does. Of repeated headers the first wins. The pointer leads into
// this head and is good only as long as its header list is unchanged; null means absent.
const std::string* HttpHead::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (n == name) {
            return &v;
        }
    }
    return nullptr;
}

// Where a suspended task waits; resumed at most once.
struct WaitSlot {
    std::mutex mutex;
    std::coroutine_handle<> handle;

    // The handle is taken out under the lock and resumed after it is released, since the resumed
    // coroutine may cancel this same slot. Several wake-ups can be posted for one wait; the first
    // takes the handle and the others find it empty.
    void resume() {
        std::coroutine_handle<> h;
        {
            std::lock_guard guard(mutex);
            h = std::exchange(handle, {});
        }
        if (h) {
            h.resume();
        }
    }
    // After this a wake-up that is already posted does nothing. The posted job holds the slot by
    // shared pointer, so the slot may outlive the awaiter that made it.
    void cancel() {
        std::lock_guard guard(mutex);
        handle = {};
    }
};

// What the worker and the reading tasks share for one transfer. Every field
// below the mutex is guarded by it.
struct TransferState {
    std::mutex mutex;
    // Worker side only.
    CURL* easy = nullptr;
    // libcurl does not copy this list, so it has to live until the easy handle is gone; release
    // frees it after the handle.
    curl_slist* header_list = nullptr;
    HttpRequest request;
    uint64_t body_sent = 0;  // where the body's next read starts
    char error_buffer[CURL_ERROR_SIZE] = {};
    // Set when on_body refuses data and cleared by the Unpause command. next_chunk reads it from
    // the reading task, so it is accessed with the lock held.
    bool paused = false;

    bool head_done = false;
    HttpHead head;
    std::deque<std::vector<uint8_t>> chunks;
    // The sum of the sizes of all entries in chunks: on_body adds to it and next_chunk subtracts.
    // Both flow control marks are compared with it.
    std::size_t buffered = 0;
    uint64_t received = 0;  // body bytes so far
    bool finished = false;
    std::optional<HttpError> error;
    // Set when an alarm asked for on this transfer went off.
    bool alarm_fired = false;
    // The task waiting for news (possibly on several transfers at once).
    std::shared_ptr<WaitSlot> slot;
    // Not owned: it must stay alive for as long as the worker can still report news on this
    // transfer.
    Executor* executor = nullptr;
    std::weak_ptr<TransferState> self_ref;

    // Called with the lock held: schedules the waiting task.
    void wake_locked() {
        // News without a waiter is not lost: it stays in the state's fields, which a reader checks
        // before it suspends and once more after registering its slot.
        if (!slot || !executor) {
            return;
        }
        // Posted rather than resumed here, because the caller is holding the mutex that the
        // resumed task takes first, and because the task belongs on its executor and not on the
        // worker.
        executor->post([slot = slot] { slot->resume(); });
    }
};

// After init the multi handle, the share and the easy handles are used by the worker alone. Other
// threads only append commands and call curl_multi_wakeup, which libcurl allows from any thread.
class HttpEngine {
public:
    explicit HttpEngine(HttpSettings settings) : settings_(std::move(settings)) {}
    HttpEngine(const HttpEngine&) = delete;
    HttpEngine& operator=(const HttpEngine&) = delete;

    std::expected<void, std::string> init() {
        static std::once_flag global_once;
        // libcurl's global setup is for the whole process, so it runs once however many engines
        // are made.
        std::call_once(global_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi_ = curl_multi_init();
        share_ = curl_share_init();
        if (multi_ == nullptr || share_ == nullptr) {
            return std::unexpected(std::string("libcurl could not be initialised"));
        }
        // Without lock callbacks a share must not be used by two threads at once. That holds here:
        // init uses it before the worker exists, and the worker alone uses it afterwards.
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        if (settings_.cookie_line) {
            // Stored through a throw-away handle on the shared jar.
            CURL* easy = curl_easy_init();
            if (easy != nullptr) {
                curl_easy_setopt(easy, CURLOPT_SHARE, share_);
                curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
                curl_easy_setopt(easy, CURLOPT_COOKIELIST, settings_.cookie_line->c_str());
                curl_easy_cleanup(easy);
            }
        }
        for (const std::string& pin : settings_.resolve) {
            resolve_list_ = curl_slist_append(resolve_list_, pin.c_str());
        }
        // Comes last, because the worker reads the handles, the settings and the resolve list
        // without a lock.
        worker_ = std::thread([this] { run(); });
        return {};
    }

    // Also cleans up after an init that failed halfway, hence the null and joinable checks. The
    // worker is joined first, since it uses everything freed below; it detaches its easy handles
    // before it ends, so the multi handle and then the share can go. The resolve list is last
    // because easy handles refer to it without a copy.
    ~HttpEngine() {
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        if (multi_ != nullptr) {
            curl_multi_wakeup(multi_);
        }
        if (worker_.joinable()) {
            worker_.join();
        }
        if (multi_ != nullptr) {
            curl_multi_cleanup(multi_);
        }
        if (share_ != nullptr) {
            curl_share_cleanup(share_);
        }
        curl_slist_free_all(resolve_list_);
    }

    // Commands run in the order they were queued, so an abort right after a start still finds the
    // transfer added. Aborting one that has already been released does nothing.
    void abort(std::shared_ptr<TransferState> state) {
        command(Command{Command::Kind::Abort, std::move(state)});
    }
    void unpause(std::shared_ptr<TransferState> state) {
        command(Command{Command::Kind::Unpause, std::move(state)});
    }

private:
    struct Command {
        enum class Kind : uint8_t { Add, Abort, Unpause, Alarm };
        Kind kind;
        std::shared_ptr<TransferState> state;
        bool fresh_connection = false;
        std::chrono::steady_clock::time_point when{};
    };

public:
    void add_fresh(std::shared_ptr<TransferState> state, bool fresh_connection) {
        command(Command{Command::Kind::Add, std::move(state), fresh_connection});
    }

    void alarm(std::shared_ptr<TransferState> state, std::chrono::steady_clock::time_point when) {
        command(Command{Command::Kind::Alarm, std::move(state), false, when});
    }

private:
    void command(Command c) {
        {
            std::lock_guard guard(mutex_);
            commands_.push_back(std::move(c));
        }
        // Ends the worker's poll at once. A wake-up sent while the worker is not polling is
        // remembered and makes its next poll return immediately.
        curl_multi_wakeup(multi_);
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* state = static_cast<TransferState*>(user);
        std::string_view line(data, size * count);
        std::lock_guard guard(state->mutex);
        if (line.starts_with("HTTP/")) {
            // A new head (after an interim 1xx answer): start over.
            state->head.headers.clear();
            // Lines that are not stored still report their full length, because libcurl fails the
            // transfer when a header callback returns any other count.
            return size * count;
        }
        std::string_view t = trim(line);
        if (t.empty()) {
            long status = 0;
            curl_easy_getinfo(state->easy, CURLINFO_RESPONSE_CODE, &status);
            // An interim answer such as 103 also ends in an empty line; its status below 200 keeps
            // the head open until the final one arrives.
            if (status >= 200 && !state->head_done) {
                finish_head(*state);
                state->wake_locked();
            }
            return size * count;
        }
        // Split at the first colon only, so "X-Time: 10:30" is stored as "x-time" with the value
        // "10:30". A line without a colon is skipped.
        auto colon = t.find(':');
        if (colon != std::string_view::npos) {
            state->head.headers.emplace_back(http_client_lower(trim(t.substr(0, colon))),
                                             std::string(trim(t.substr(colon + 1))));
        }
        return size * count;
    }

    // With the state's lock held.
    static void finish_head(TransferState& state) {
        long status = 0;
        long version = 0;
        curl_off_t length = -1;
        curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(state.easy, CURLINFO_HTTP_VERSION, &version);
        curl_easy_getinfo(state.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        state.head.status = static_cast<uint16_t>(std::clamp<long>(status, 0, 65535));
        state.head.version = http_version_text(version);
        // libcurl reports -1 for an unknown length, which leaves content_length empty; a length of
        // 0 is a real value and is kept.
        if (length >= 0) {
            state.head.content_length = static_cast<uint64_t>(length);
        }
        state.head_done = true;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* state = static_cast<TransferState*>(user);
        size_t n = size * count;
        std::lock_guard guard(state->mutex);
        // Checked before anything is counted, since libcurl keeps a refused piece and delivers it
        // again after the transfer is resumed. The buffer can pass the mark by less than one
        // piece, because a piece is accepted whenever the total is still below it.
        if (state->buffered >= PAUSE_AT) {
            state->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // Makes sure that the head is complete before any body chunk can be seen. No wake-up is
        // needed here: the first piece always opens a new chunk, which wakes the reader below.
        if (!state->head_done) {
            finish_head(*state);
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        // A piece joins the last chunk while it has room, unless that chunk is
        // the next to be read (a reader woken for it reads what woke it): when
        // the reader is behind, libcurl's small pieces would cost it a chunk, a
        // wake-up and a write each.
        if (state->chunks.size() > 1 && state->chunks.back().capacity() - state->chunks.back().size() >= n) {
            // Fits in the reserved capacity, so nothing is reallocated. The reader is not woken,
            // because at least one earlier chunk is already waiting for it.
            state->chunks.back().insert(state->chunks.back().end(), bytes, bytes + n);
            state->buffered += n;
            state->received += n;
            return n;
        }
        // Room for what is still to come, up to a limit (a body of unknown
        // length gets a modest chunk).
        size_t room = JOINED_CHUNK / 4;
        // With 100000 bytes announced and none received the chunk reserves 100000; with 1000000
        // announced it reserves 262144, the limit; with no length it reserves 65536. The
        // comparison also keeps the unsigned subtraction from wrapping when the announced length
        // has been reached.
        if (state->head.content_length && *state->head.content_length > state->received)
            room = static_cast<size_t>(
                std::min<uint64_t>(*state->head.content_length - state->received, JOINED_CHUNK));
        std::vector<uint8_t> chunk;
        chunk.reserve(std::max(n, room));
        chunk.insert(chunk.end(), bytes, bytes + n);
        state->chunks.push_back(std::move(chunk));
        state->buffered += n;
        state->received += n;
        state->wake_locked();
        return n;
    }

    // The request body's next bytes (worker side: the request does not change
    // while the transfer runs).
    static size_t on_body_read(char* to, size_t size, size_t count, void* user) {
        auto* state = static_cast<TransferState*>(user);
        const size_t n = state->request.body.read(
            state->body_sent, std::span<uint8_t>(reinterpret_cast<uint8_t*>(to), size * count));
        // The position lives in the state, so each call goes on where the last one stopped. A
        // return of 0 tells libcurl that the body has ended.
        state->body_sent += n;
        return n;
    }
    // The body sent again from `offset` (a connection that must start over).
    static int on_body_seek(void* user, curl_off_t offset, int origin) {
        auto* state = static_cast<TransferState*>(user);
        // An offset equal to the size is accepted and means that nothing is left to send. Only
        // absolute positions are supported.
        if (origin != SEEK_SET || offset < 0 || static_cast<uint64_t>(offset) > state->request.body.size())
            return CURL_SEEKFUNC_CANTSEEK;
        state->body_sent = static_cast<uint64_t>(offset);
        return CURL_SEEKFUNC_OK;
    }

    // Runs on the worker. libcurl copies the string options but keeps raw pointers to the state,
    // its error buffer and the header list, so these must stay in place until release.
    void start(const std::shared_ptr<TransferState>& state, bool fresh_connection) {
        CURL* easy = curl_easy_init();
        if (easy == nullptr) {
            std::lock_guard guard(state->mutex);
            // No handle exists, so no completion message will ever come for this transfer; the
            // failure is reported here or its readers would wait for ever.
            state->error = HttpError{HttpError::Kind::Other, "libcurl could not make a transfer"};
            state->finished = true;
            state->wake_locked();
            return;
        }
        state->easy = easy;
        const HttpRequest& r = state->request;
        curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_SHARE, share_);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(easy, CURLOPT_USERAGENT, settings_.user_agent.c_str());
        if (settings_.referer) {
            curl_easy_setopt(easy, CURLOPT_REFERER, settings_.referer->c_str());
        }
        if (settings_.proxy) {
            curl_easy_setopt(easy, CURLOPT_PROXY, settings_.proxy->c_str());
        }
        if (resolve_list_ != nullptr) {
            curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve_list_);
        }
        if (settings_.ca_file) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.ca_file->c_str());
        }
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.connect_timeout.count()));
        // Together with the next option this fails a transfer that averages less than one byte per
        // second for the whole read timeout.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.read_timeout.count()));
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 15L);
        curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 30L);
        curl_easy_setopt(easy, CURLOPT_UPKEEP_INTERVAL_MS, 15000L);
        // The first option refuses a pooled connection for this request, the second closes the new
        // one afterwards instead of pooling it for others.
        if (fresh_connection) {
            curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        }
        // Larger pieces mean fewer wake-ups of the reading task for big bodies.
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, state->error_buffer);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpEngine::on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, state.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpEngine::on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, state.get());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, state.get());
        if (r.method == "POST") {
            // The body is read from its pieces as the connection takes it, so
            // that it is never joined into one copy; its length is known.
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &HttpEngine::on_body_read);
            curl_easy_setopt(easy, CURLOPT_READDATA, state.get());
            curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &HttpEngine::on_body_seek);
            curl_easy_setopt(easy, CURLOPT_SEEKDATA, state.get());
            state->body_sent = 0;
        } else if (r.method != "GET") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        }
        curl_slist* list = nullptr;
        // libcurl adds these unless told not to.
        list = curl_slist_append(list, "Accept:");
        list = curl_slist_append(list, "Expect:");
        for (const auto& [name, value] : r.headers) {
            // "Name;" sends a header with an empty value ("Name:" would remove it).
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            list = curl_slist_append(list, line.c_str());
        }
        state->header_list = list;
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
        // This reference keeps the state alive while libcurl holds raw pointers to it, even when
        // the Transfer has been dropped and its abort is still queued.
        running_.push_back(state);
        curl_multi_add_handle(multi_, easy);
    }

    // Can be called repeatedly for one state: the pointers are cleared, so a second call finds
    // nothing to do. The handle leaves the multi handle before it is cleaned up, and the header
    // list it refers to is freed after that.
    void release(const std::shared_ptr<TransferState>& state) {
        if (state->easy != nullptr) {
            curl_multi_remove_handle(multi_, state->easy);
            curl_easy_cleanup(state->easy);
            state->easy = nullptr;
        }
        if (state->header_list != nullptr) {
            curl_slist_free_all(state->header_list);
            state->header_list = nullptr;
        }
        std::erase(running_, state);
    }

    void run() {
        pthread_setname_np(pthread_self(), "vindle-http");
        for (;;) {
            std::deque<Command> commands;
            {
                std::lock_guard guard(mutex_);
                if (stopping_) {
                    break;
                }
                // Takes the whole queue in one swap, so the commands run without the engine lock
                // and other threads can go on queueing.
                commands.swap(commands_);
            }
            for (Command& c : commands) {
                switch (c.kind) {
                    case Command::Kind::Add: start(c.state, c.fresh_connection); break;
                    case Command::Kind::Abort: release(c.state); break;
                    case Command::Kind::Alarm: alarms_.emplace_back(c.when, c.state); break;
                    case Command::Kind::Unpause:
                        if (c.state->easy != nullptr) {
                            bool paused;
                            {
                                std::lock_guard guard(c.state->mutex);
                                // Clearing the flag makes further Unpause commands harmless;
                                // next_chunk can send several before the worker gets to the first.
                                paused = std::exchange(c.state->paused, false);
                            }
                            if (paused) {
                                // Called without the state's lock, because libcurl may deliver the
                                // held data from inside this call, and on_body would then lock the
                                // same mutex.
                                curl_easy_pause(c.state->easy, CURLPAUSE_CONT);
                            }
                        }
                        break;
                }
            }
            int still_running = 0;
            curl_multi_perform(multi_, &still_running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) {
                    continue;
                }
                TransferState* raw = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
                // Copied out now, since the message is no longer valid once release has removed
                // its handle.
                CURLcode code = msg->data.result;
                auto it = std::find_if(running_.begin(), running_.end(),
                                       [&](const auto& s) { return s.get() == raw; });
                if (it == running_.end()) {
                    continue;
                }
                // A copy, not a reference: release erases the entry in running_, which may be the
                // last other owner.
                std::shared_ptr<TransferState> state = *it;
                {
                    std::lock_guard guard(state->mutex);
                    if (code != CURLE_OK) {
                        std::string message = curl_easy_strerror(code);
                        if (state->error_buffer[0] != '\0') {
                            message += ": ";
                            message += state->error_buffer;
                        }
                        state->error = HttpError{error_kind(code, state->head_done), std::move(message)};
                    } else if (!state->head_done) {
                        finish_head(*state);
                    }
                    state->finished = true;
                    state->wake_locked();
                }
                release(state);
            }
            {
                std::lock_guard guard(mutex_);
                if (stopping_) {
                    break;
                }
                // Commands that came in during the work above are handled before the alarms and
                // the poll.
                if (!commands_.empty()) {
                    continue;
                }
            }
            // The longest sleep, shortened to the nearest alarm. With alarms 2500 ms and 300.2 ms
            // away the worker sleeps 301 ms. Rounding up matters: rounding down would wake it just
            // before the alarm and could make it spin with a wait of 0.
            int wait_ms = 1000;
            auto now = net_clock::now();
            std::erase_if(alarms_, [&](const auto& alarm) {
                if (alarm.first > now) {
                    auto left = std::chrono::ceil<std::chrono::milliseconds>(alarm.first - now).count();
                    wait_ms = static_cast<int>(std::min<int64_t>(wait_ms, left));
                    return false;
                }
                // Alarms hold weak pointers, so one that is still pending does not keep a dropped
                // transfer alive. It is removed when its time comes, whether or not the transfer
                // still exists.
                if (auto state = alarm.second.lock()) {
                    std::lock_guard guard(state->mutex);
                    state->alarm_fired = true;
                    state->wake_locked();
                }
                return true;
            });
            if (wait_ms > 0) {
                curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr);
            }
        }
        while (!running_.empty()) {
            release(running_.front());
        }
    }

    HttpSettings settings_;
    CURLM* multi_ = nullptr;
    CURLSH* share_ = nullptr;
    curl_slist* resolve_list_ = nullptr;
    std::thread worker_;
    std::mutex mutex_;
    std::deque<Command> commands_;
    bool stopping_ = false;
    // Worker side only.
    std::vector<std::shared_ptr<TransferState>> running_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::weak_ptr<TransferState>>> alarms_;
};

namespace net_clock {
namespace {
// Added to every reading of the clock, for the worker's alarms and the tasks' deadline checks
// alike, so both move together. Relaxed order is enough because no other data is published through
// it.
std::atomic<int64_t> offset_ns{0};
}
std::chrono::steady_clock::time_point now() {
    return std::chrono::steady_clock::now() +
           std::chrono::nanoseconds(offset_ns.load(std::memory_order_relaxed));
}
void advance(std::chrono::steady_clock::duration by) {
    offset_ns.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(by).count(),
                        std::memory_order_relaxed);
}
}  // namespace net_clock

std::expected<std::shared_ptr<HttpEngine>, std::string> make_http_engine(HttpSettings settings) {
    auto engine = std::make_shared<HttpEngine>(std::move(settings));
    // On failure the half-built engine is destroyed here, so callers only ever get one whose
    // worker is running.
    if (auto r = engine->init(); !r) {
        return std::unexpected(r.error());
    }
    return engine;
}

Transfer HttpClient::start(HttpRequest request, Executor& executor) const {
    auto state = std::make_shared<TransferState>();
    state->request = std::move(request);
    state->self_ref = state;
    state->executor = &executor;
    // The worker may begin at once, so the request and the executor are set before this and the
    // request is left alone afterwards.
    engine->add_fresh(state, fresh_connection);
    return Transfer(engine, std::move(state), executor);
}

Transfer::Transfer(std::shared_ptr<HttpEngine> engine, std::shared_ptr<TransferState> state,
                   Executor& executor)
    : engine_(std::move(engine)), state_(std::move(state)), executor_(&executor) {}

// The source is left with empty pointers, so its destructor aborts nothing.
Transfer::Transfer(Transfer&& other) noexcept
    : engine_(std::move(other.engine_)), state_(std::move(other.state_)), executor_(other.executor_) {}

Transfer& Transfer::operator=(Transfer&& other) noexcept {
    if (this != &other) {
        // The transfer being replaced is dropped here, so it is aborted as in the destructor. The
        // finished flag need not be checked, since aborting a finished transfer has no effect.
        if (engine_ && state_) {
            engine_->abort(state_);
        }
        engine_ = std::move(other.engine_);
        state_ = std::move(other.state_);
        executor_ = other.executor_;
    }
    return *this;
}

Transfer::~Transfer() {
    if (engine_ && state_) {
        bool finished;
        {
            std::lock_guard guard(state_->mutex);
            // The worker releases finished transfers by itself, so only a running one needs the
            // command. If it finishes just after this check, the abort is merely redundant.
            finished = state_->finished;
        }
        if (!finished) {
            engine_->abort(state_);
        }
    }
}

namespace {

// Suspends until `ready` holds for one of the transfers' states (each checked
// under its lock).
template <typename Ready>
struct StatesAwaiter {
    std::vector<std::shared_ptr<TransferState>> states;
    Ready ready;
    // One slot for all the states: whichever has news first resumes the task, and wake-ups from
    // the others find the handle gone.
    std::shared_ptr<WaitSlot> slot = std::make_shared<WaitSlot>();
    bool suspended = false;

    StatesAwaiter(std::vector<std::shared_ptr<TransferState>> s, Ready r) : states(std::move(s)), ready(r) {}
    StatesAwaiter(StatesAwaiter&& o) noexcept
        : states(std::move(o.states)), ready(o.ready), slot(std::move(o.slot)), suspended(o.suspended) {}
    // Covers a coroutine destroyed while it waits: without the detach a posted wake-up would
    // resume a frame that no longer exists. The slot is null after a move, hence the check.
    ~StatesAwaiter() {
        if (suspended && slot) {
            detach();
        }
    }
    void detach() {
        slot->cancel();
        for (auto& state : states) {
            std::lock_guard guard(state->mutex);
            // Another awaiter may have registered on this state since; its slot must stay.
            if (state->slot == slot) {
                state->slot.reset();
            }
        }
    }
    bool await_ready() {
        for (auto& state : states) {
            std::lock_guard guard(state->mutex);
            if (ready(*state)) {
                return true;
            }
        }
        return false;
    }
    // The handle is stored before the slot becomes visible to the worker. Each state is then
    // tested again under the lock that registers the slot, which catches news that arrived after
    // await_ready, when there was no slot to wake. Returning false carries on without suspending.
    bool await_suspend(std::coroutine_handle<> h) {
        {
            std::lock_guard guard(slot->mutex);
            slot->handle = h;
        }
        bool any = false;
        for (auto& state : states) {
            std::lock_guard guard(state->mutex);
            // A state has room for one slot, so a second task waiting on the same transfer would
            // replace the first, which would then not be woken. One task at a time may wait on a
            // transfer.
            state->slot = slot;
            any = any || ready(*state);
        }
        if (any) {
            detach();
            return false;
        }
        suspended = true;
        return true;
    }
    void await_resume() {
        if (suspended) {
            suspended = false;
            detach();
        }
    }
};

template <typename Ready>
StatesAwaiter<Ready> until(std::vector<std::shared_ptr<TransferState>> states, Ready ready) {
    return StatesAwaiter<Ready>(std::move(states), ready);
}

template <typename Ready>
StatesAwaiter<Ready> until(std::shared_ptr<TransferState> state, Ready ready) {
    return StatesAwaiter<Ready>({std::move(state)}, ready);
}

}  // namespace

Task<std::expected<HttpHead, HttpError>> Transfer::head() {
    // A copy of its own keeps the state valid across suspensions even if the Transfer is moved or
    // destroyed meanwhile.
    std::shared_ptr<TransferState> state = state_;
    for (;;) {
        {
            std::lock_guard guard(state->mutex);
            // Tested before the error, so a transfer that failed in its body still yields its
            // head; next_chunk reports the failure. The head is copied, so this can be asked
            // repeatedly.
            if (state->head_done) {
                co_return state->head;
            }
            if (state->finished) {
                if (state->error) {
                    co_return std::unexpected(*state->error);
                }
                co_return state->head;
            }
        }
        co_await until(state, [](const TransferState& s) { return s.head_done || s.finished; });
    }
}

Task<std::optional<std::size_t>> first_head(std::vector<Transfer*> transfers,
                                            std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::vector<std::shared_ptr<TransferState>> states;
    for (Transfer* t : transfers) {
        states.push_back(t->state_);
    }
    if (deadline && !transfers.empty()) {
        // One alarm on the first state is enough, because the wait below shares a single slot
        // among all states.
        transfers.front()->engine_->alarm(states.front(), *deadline);
    }
    auto news = [](const TransferState& s) { return s.head_done || s.finished; };
    for (;;) {
        // News is looked for before the deadline, so a head that is already there wins even when
        // the time has passed. If several have news, the lowest index is returned. A failed
        // transfer counts too; its head() gives the error.
        for (std::size_t i = 0; i < states.size(); ++i) {
            std::lock_guard guard(states[i]->mutex);
            if (news(*states[i])) {
                co_return i;
            }
        }
        if (deadline && net_clock::now() >= *deadline) {
            co_return std::nullopt;
        }
        co_await until(states, [news](const TransferState& s) { return news(s) || s.alarm_fired; });
        std::lock_guard guard(states.front()->mutex);
        // Left set, the flag would make the next wait return at once and the loop spin. Clearing
        // it loses nothing, since the deadline is compared with the clock on the next round.
        states.front()->alarm_fired = false;
    }
}

Task<bool> Transfer::body_news(std::chrono::steady_clock::time_point deadline) {
    std::shared_ptr<TransferState> state = state_;
    // Alarms are not cancelled when a wait ends early, so one from a previous call may go off
    // during this one. The loop then finds neither news nor a passed deadline and waits again.
    engine_->alarm(state, deadline);
    for (;;) {
        {
            std::lock_guard guard(state->mutex);
            // Nothing is consumed here, and an end by failure also counts as news; next_chunk then
            // delivers the piece, the end or the error.
            if (!state->chunks.empty() || state->finished) {
                co_return true;
            }
        }
        if (net_clock::now() >= deadline) {
            co_return false;
        }
        co_await until(
            state, [](const TransferState& s) { return !s.chunks.empty() || s.finished || s.alarm_fired; });
        std::lock_guard guard(state->mutex);
        state->alarm_fired = false;
    }
}

Task<std::expected<std::optional<std::vector<uint8_t>>, HttpError>> Transfer::next_chunk() {
    std::shared_ptr<TransferState> state = state_;
    std::shared_ptr<HttpEngine> engine = engine_;
    for (;;) {
        bool unpause = false;
        std::optional<std::vector<uint8_t>> out;
        {
            std::lock_guard guard(state->mutex);
            // Buffered chunks go out before the end or an error is reported, so bytes received
            // ahead of a failure still reach the reader.
            if (!state->chunks.empty()) {
                std::vector<uint8_t> chunk = std::move(state->chunks.front());
                state->chunks.pop_front();
                state->buffered -= chunk.size();
                // Taking a 256 KiB chunk from exactly 1 MiB leaves 768 KiB and asks for the
                // resume; stopping at exactly 1 MiB does not.
                unpause = state->paused && state->buffered < RESUME_BELOW;
                out = std::move(chunk);
            } else if (state->finished) {
                if (state->error) {
                    co_return std::unexpected(*state->error);
                }
                co_return std::optional<std::vector<uint8_t>>();
            }
        }
        if (out) {
            if (unpause) {
                // Sent after the state's lock is released, because queueing a command takes the
                // engine's lock.
                engine->unpause(state);
            }
            co_return out;
        }
        co_await until(state, [](const TransferState& s) { return !s.chunks.empty() || s.finished; });
    }
}

}  // namespace vindle::frontend_utils
