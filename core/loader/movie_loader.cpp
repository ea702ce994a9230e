#include "core/loader/movie_loader.hpp"

#include <algorithm>

namespace vindle {

Task<std::expected<FullSwfResponse, ChunkFailure>> wait_for_full_swf_response(
    std::unique_ptr<SuccessResponse> response, bool async_decompress_wait, Executor& executor) {
    FullSwfResponse out;
    out.url = response->url();
    out.status = response->status();
    out.redirected = response->redirected();
    if (auto expected = response->expected_length(); expected && *expected)
        out.body.reserve(static_cast<size_t>(std::min<uint64_t>(**expected, MAX_BODY_RESERVATION)));

    enum class Decompression { Undecided, NotUsed, Running };
    Decompression state = Decompression::Undecided;
    std::optional<common::BackgroundDecompress> background;

    for (;;) {
        std::expected<std::optional<std::vector<uint8_t>>, loader::Error> chunk = co_await response->next_chunk();
        if (!chunk) co_return std::unexpected(ChunkFailure{out.url, std::move(chunk.error())});
        if (!*chunk) break;
        std::vector<uint8_t>& bytes = **chunk;
        out.body.insert(out.body.end(), bytes.begin(), bytes.end());
        if (state == Decompression::Running) {
            (void)background->chunks.send(std::move(bytes));  // a thread that gave up is not an error
        } else if (state == Decompression::Undecided && out.body.size() >= 8) {
            // The decision on the first 8 bytes: signature, declared length and the
            // number already running are checked by `start`, which is handed all
            // of the body so far.
            background = common::BackgroundDecompress::start(out.body);
            state = background ? Decompression::Running : Decompression::NotUsed;
        }
    }

    if (state == Decompression::Running) {
        background->chunks.close();  // the thread sees the end of the input
        std::shared_ptr<common::SwfBufChannel> result = background->result;
        if (async_decompress_wait) {
            auto [sender, receiver] = oneshot<bool>(executor);
            auto shared_sender = std::make_shared<OneshotSender<bool>>(std::move(sender));
            result->set_waker([shared_sender] { shared_sender->send(true); });
            (void)co_await std::move(receiver);
            if (auto message = result->try_recv()) out.swf_buf = std::move(*message);
        } else {
            out.swf_buf = result->recv();
        }
        background.reset();
    }
    co_return std::move(out);
}

}  // namespace vindle
