#pragma once
// The download of a movie loaded into a clip: the body arrives chunk by chunk;
// a large compressed movie is decompressed on a background thread meanwhile.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "core/backend/navigator.hpp"
#include "core/loader/error.hpp"
#include "core/movie/decompress.hpp"

namespace vindle {

// The body buffer is reserved up front for the expected length, up to this much.
inline constexpr uint64_t MAX_BODY_RESERVATION = uint64_t{1} << 26;  // 64 MiB

// A whole response and, when a background decompression ran and succeeded, the
// decompressed movie.
struct FullSwfResponse {
    std::vector<uint8_t> body;
    std::string url;
    uint16_t status = 0;
    bool redirected = false;
    std::optional<common::SwfBuf> swf_buf;
};

// A chunk that could not be read, with the response's URL.
struct ChunkFailure {
    std::string url;
    loader::Error error;
};

// Reads the response to its end. Once 8 bytes are in, a "CWS"/"CFX"/"ZWS" body
// declaring at least 64 KiB starts a background decompression (at most three run
// in the process) that is fed every chunk; after the last chunk the task waits
// for its result: suspended on `executor` when `async_decompress_wait` is on and
// there is an executor, else blocking the thread. A decompression that fails gives no buffer (the body
// is decompressed again when it is installed).
Task<std::expected<FullSwfResponse, ChunkFailure>> wait_for_full_swf_response(
    std::unique_ptr<SuccessResponse> response, bool async_decompress_wait, Executor* executor);

}  // namespace vindle
