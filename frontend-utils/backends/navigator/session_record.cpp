// The navigator that records a play session: every fetch and its answer go to
// the session's recorder as they happen, bodies as blobs.
#include "frontend-utils/backends/navigator/session.hpp"

#include <coroutine>
#include <functional>

#include "base/log.hpp"
#include "frontend-utils/backends/navigator/fetch.hpp"

namespace vindle::frontend_utils {

namespace {
using Kind = session::Event::Kind;
}  // namespace

namespace {

struct Pending {
    std::string method;
    std::string url;
    std::string final_url;
    std::vector<uint8_t> body;
    std::optional<std::string> encoding;
    std::chrono::steady_clock::time_point start;
    std::shared_ptr<Recorder> recorder;
    uint64_t t_ms = 0;
    uint64_t sent_len = 0;
    uint16_t status = 0;
    bool redirected = false;
    bool finished = false;

    void finish() {
        if (finished) return;
        finished = true;
        session::Event e;
        e.kind = Kind::Fetch;
        e.blob = recorder->store(body);
        e.took_ms = session::millis_between(start, std::chrono::steady_clock::now());
        e.t_ms = t_ms;
        e.method = std::move(method);
        e.url = std::move(url);
        e.final_url = std::move(final_url);
        e.status = status;
        e.encoding = std::move(encoding);
        e.redirected = redirected;
        e.len = body.size();
        e.sent_len = sent_len;
        body = {};
        recorder->log(e);
    }
};

class RecordingResponse final : public SuccessResponse {
public:
    RecordingResponse(std::unique_ptr<SuccessResponse> inner, std::shared_ptr<Pending> pending)
        : inner_(std::move(inner)), pending_(std::move(pending)) {}

    std::string url() const override { return inner_->url(); }
    void set_url(std::string url) override { inner_->set_url(std::move(url)); }
    std::optional<std::string> text_encoding() const override { return inner_->text_encoding(); }
    uint16_t status() const override { return inner_->status(); }
    bool redirected() const override { return inner_->redirected(); }
    Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> next_chunk() override {
        return record_chunk(inner_->next_chunk(), pending_);
    }
    std::expected<std::optional<uint64_t>, loader::Error> expected_length() const override {
        return inner_->expected_length();
    }

protected:
    Task<std::expected<std::vector<uint8_t>, loader::Error>> take_body(
        std::unique_ptr<SuccessResponse> self) override {
        // `self` is this object: keep the wrapped response and the pending
        // record, and let the wrapper go.
        std::unique_ptr<SuccessResponse> inner = std::move(inner_);
        std::shared_ptr<Pending> pending = std::move(pending_);
        self.reset();
        return record_body(std::move(inner), std::move(pending));
    }

private:
    static Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> record_chunk(
        Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> inner,
        std::shared_ptr<Pending> pending) {
        auto chunk = co_await std::move(inner);
        if (chunk) {
            if (*chunk) {
                pending->body.insert(pending->body.end(), (*chunk)->begin(), (*chunk)->end());
            } else {
                pending->finish();
            }
        }
        co_return chunk;
    }
    static Task<std::expected<std::vector<uint8_t>, loader::Error>> record_body(
        std::unique_ptr<SuccessResponse> inner, std::shared_ptr<Pending> pending) {
        auto body = co_await SuccessResponse::body(std::move(inner));
        if (body) {
            pending->body = *body;
            pending->finish();
        }
        co_return body;
    }

    std::unique_ptr<SuccessResponse> inner_;
    std::shared_ptr<Pending> pending_;
};

Task<FetchResult> record_fetch(Task<FetchResult> inner, std::shared_ptr<Pending> pending) {
    FetchResult result = co_await std::move(inner);
    if (result) {
        SuccessResponse& response = **result;
        pending->final_url = response.url();
        pending->status = response.status();
        pending->encoding = response.text_encoding();
        pending->redirected = response.redirected();
        co_return std::make_unique<RecordingResponse>(std::move(*result), std::move(pending));
    }
    const ErrorResponse& failure = result.error();
    session::Event e;
    e.kind = Kind::Fetch;
    e.t_ms = pending->t_ms;
    e.took_ms = session::millis_between(pending->start, std::chrono::steady_clock::now());
    e.method = pending->method;
    e.url = pending->url;
    e.final_url = failure.url;
    if (const auto* not_ok = failure.error.get<loader::Error::HttpNotOk>()) {
        e.status = not_ok->status;
        e.redirected = not_ok->redirected;
    }
    e.error = failure.error.to_string();
    e.sent_len = pending->sent_len;
    pending->finished = true;
    pending->recorder->log(e);
    co_return result;
}

// Moves what arrives on one channel to another on the executor's thread,
// noting each value first. It keeps itself alive through the channel's wake-up
// call until either side is gone, then lets go of both ends.
template <class T>
struct Forwarder : std::enable_shared_from_this<Forwarder<T>> {
    Forwarder(Receiver<T> f, Sender<T> t, Executor* e, std::function<void(const T&)> n)
        : from(std::move(f)), to(std::move(t)), executor(e), note(std::move(n)) {}
    Receiver<T> from;
    std::optional<Sender<T>> to;
    Executor* executor;
    std::function<void(const T&)> note;

    void start() {
        auto self = this->shared_from_this();
        from.set_wake([self] { self->schedule(); });
        schedule();
    }
    // Runs under the channel's lock: only posts.
    void schedule() {
        executor->post([self = this->shared_from_this()] { self->drain(); });
    }
    void drain() {
        if (!to) return;
        while (auto value = from.try_recv()) {
            note(*value);
            if (!to->send(std::move(*value))) {
                stop();
                return;
            }
        }
        if (from.is_disconnected()) stop();
    }
    void stop() {
        from.set_wake({});
        to.reset();
    }
};

}  // namespace

Task<FetchResult> RecordingNavigator::fetch(Request request) {
    auto pending = std::make_shared<Pending>();
    pending->method = request.method == NavigationMethod::Post ? "POST" : "GET";
    if (auto resolved = inner_->resolve_url(request.url)) {
        pending->url = inner_->pre_process_url(std::move(*resolved)).as_str();
    } else {
        pending->url = request.url;
    }
    pending->sent_len = request.body ? request.body->first.size() : 0;
    pending->recorder = recorder_;
    pending->t_ms = recorder_->now_ms();
    pending->start = std::chrono::steady_clock::now();
    return record_fetch(inner_->fetch(std::move(request)), std::move(pending));
}

void RecordingNavigator::connect_socket(std::string host, uint16_t port, std::chrono::milliseconds timeout,
                                        SocketHandle handle, Receiver<std::vector<uint8_t>> outgoing,
                                        Sender<SocketAction> events) {
    session::Event e;
    e.kind = Kind::Socket;
    e.id = recorder_->next_socket_id();
    e.ordinal = recorder_->take_ordinal(host, port);
    e.t_ms = recorder_->now_ms();
    e.host = host;
    e.port = port;
    recorder_->log(e);
    Executor* executor = inner_->task_executor();
    if (executor == nullptr) {
        inner_->connect_socket(std::move(host), port, timeout, handle, std::move(outgoing),
                               std::move(events));
        return;
    }
    uint32_t id = e.id;
    auto [actions_tx, actions_rx] = channel<SocketAction>();
    auto [messages_tx, messages_rx] = channel<std::vector<uint8_t>>();
    inner_->connect_socket(std::move(host), port, timeout, handle, std::move(messages_rx),
                           std::move(actions_tx));
    std::shared_ptr<Recorder> recorder = recorder_;
    auto incoming = std::make_shared<Forwarder<SocketAction>>(
        std::move(actions_rx), std::move(events), executor, [recorder, id](const SocketAction& action) {
            session::Event step;
            step.id = id;
            step.t_ms = recorder->now_ms();
            if (const auto* connect = std::get_if<SocketAction::Connect>(&action.value)) {
                step.kind = Kind::SocketState;
                step.state = connect->state == ConnectionState::Connected  ? session::Event::State::Connected
                             : connect->state == ConnectionState::TimedOut ? session::Event::State::TimedOut
                                                                           : session::Event::State::Failed;
            } else if (const auto* data = std::get_if<SocketAction::Data>(&action.value)) {
                step.kind = Kind::SocketData;
                step.blob = recorder->store(data->bytes);
                step.len = data->bytes.size();
            } else {
                step.kind = Kind::SocketClose;
            }
            recorder->log(step);
        });
    auto outgoing_forwarder = std::make_shared<Forwarder<std::vector<uint8_t>>>(
        std::move(outgoing), std::move(messages_tx), executor,
        [recorder, id](const std::vector<uint8_t>& message) {
            session::Event sent;
            sent.kind = Kind::SocketSent;
            sent.id = id;
            sent.t_ms = recorder->now_ms();
            sent.len = message.size();
            recorder->log(sent);
        });
    incoming->start();
    outgoing_forwarder->start();
}

}  // namespace vindle::frontend_utils
