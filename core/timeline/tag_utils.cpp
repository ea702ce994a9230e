/*
 * Walks the tags of a SWF stream, describes what goes wrong, and limits how much preload work is
 * done at a time. decode_tags reads a header, cuts out the body and passes it to the caller's
 * handler, until the handler stops it, a body runs past the data or a header cannot be read.
 * Handler errors are logged and the walk goes on; header errors are returned as an Error.
 * PreloadBudget stands apart from that loop: its spend method counts work and tells when the time
 * is up.
 */
#include "core/timeline/tag_utils.hpp"

#include <fmt/format.h>

#include "base/log.hpp"

namespace vindle::tag_utils {

namespace {
constexpr std::string_view LOG_TARGET = "vindle_core::tag_utils";
}

// The copies keep the exception guarantees they had when defined implicitly.
static_assert(std::is_nothrow_move_constructible_v<Error::Value> &&
              std::is_nothrow_move_assignable_v<Error::Value>);

Error::Error(swf::Error e) : value_(InvalidSwf{std::move(e)}) {}
// A read error given this way counts as a broken SWF ("Couldn't read SWF: ..."); Error::io below
// yields "IO Error: ..." instead.
Error::Error(swf::IoError e) : value_(InvalidSwf{swf::Error(e)}) {}
Error::Error(render::Error e) : value_(InvalidBitmap{std::move(e)}) {}
Error::Error(Value v) : value_(std::move(v)) {}
Error::Error(const Error&) = default;
Error::Error(Error&&) noexcept = default;
Error& Error::operator=(const Error&) = default;
Error& Error::operator=(Error&&) noexcept = default;
Error::~Error() = default;

Error Error::eof() { return Error(swf::Error(swf::io_eof())); }
Error Error::invalid_data(std::string text) { return Error(swf::Error::invalid_data(std::move(text))); }
Error Error::io(swf::IoError e) { return Error(Value(IOError{e})); }

std::string Error::to_string() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, InvalidSwf>) {
                return "Couldn't read SWF: " + v.error.to_string();
            } else if constexpr (std::is_same_v<T, InvalidBitmap>) {
                return "Couldn't register bitmap: " + render::to_string(v.error);
            } else if constexpr (std::is_same_v<T, InvalidFont>) {
                return "Couldn't register font: " + v.text;
            } else if constexpr (std::is_same_v<T, PreloadVideoIntoInvalidCharacter>) {
                return fmt::format("Attempted to preload video frames into non-video character {}", v.id);
            } else if constexpr (std::is_same_v<T, IOError>) {
                return "IO Error: " + std::string(v.error.text());
            } else {
                // Catches whatever alternative is not named above, so a new one added to Value
                // would compile and print this text.
                return "Invalid SWF url";
            }
        },
        value_);
}

std::string Error::debug_string() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, InvalidSwf>) {
                return "InvalidSwf(" + v.error.debug_string() + ")";
            } else if constexpr (std::is_same_v<T, InvalidBitmap>) {
                return "InvalidBitmap(" + render::debug_string(v.error) + ")";
            } else if constexpr (std::is_same_v<T, InvalidFont>) {
                return "InvalidFont(" + v.text + ")";
            } else if constexpr (std::is_same_v<T, PreloadVideoIntoInvalidCharacter>) {
                return fmt::format("PreloadVideoIntoInvalidCharacter({})", v.id);
            } else if constexpr (std::is_same_v<T, IOError>) {
                return "IOError(" + swf::debug_string(v.error) + ")";
            } else {
                return "InvalidSwfUrl";
            }
        },
        value_);
}

Result<std::pair<uint16_t, size_t>> read_tag_header(swf::Reader& reader) {
    if (reader.remaining() < 2) return std::unexpected(Error::eof());
    const uint16_t header = *reader.read_u16();
    // The low 6 bits hold the length and the rest the code: 0x0043 is code 1 with length 3. A
    // length of 63 means that the real one follows in 32 bits. The checks on remaining come first
    // because the reads are dereferenced without a test.
    const uint16_t code = header >> 6;
    size_t length = header & 0x3F;
    if (length == 0x3F) {
        if (reader.remaining() < 4) return std::unexpected(Error::eof());
        length = *reader.read_u32();
    }
    return std::pair{code, length};
}

std::optional<uint16_t> free_character_id(std::span<const uint8_t> body) {
    if (body.size() < 2) {
        logger(LOG_TARGET)->error("FreeCharacter tag without a character id");
        return std::nullopt;
    }
    return static_cast<uint16_t>(body[0] | (body[1] << 8));
}

Result<bool> decode_tags(swf::Reader& reader, const TagHandler& handler,
                         const FreeCharacterHandler& on_free) {
    for (;;) {
        auto header = read_tag_header(reader);
        if (!header) return std::unexpected(std::move(header).error());
        const auto [number, length] = *header;
        if (length > reader.remaining()) {
            logger(LOG_TARGET)->error("Unexpected EOF when reading tag");
            (void)reader.read_to_end();
            return false;
        }
        // Takes the reader past the body before the handler runs, so a handler that reads too
        // little or fails does not misplace the next header.
        std::span<const uint8_t> body = *reader.read_slice(length);
        const std::optional<swf::TagCode> code = swf::tag_code_from_u16(number);
        // Reached only while tag_code_from_u16 does not know this number; without an on_free
        // handler the tag is logged as unknown.
        if (!code && number == FREE_CHARACTER_TAG && on_free) {
            if (auto id = free_character_id(body)) on_free(*id);
            continue;
        }
        if (!code) {
            logger(LOG_TARGET)->warn("Unknown tag code: {}", number);
            continue;
        }
        swf::Reader body_reader = reader.sub_reader(body);
        Result<ControlFlow> r = handler(body_reader, *code, length);
        if (!r) {
            logger(LOG_TARGET)
                ->error("Error running definition tag: {}, got {}", swf::tag_code_name(*code),
                        r.error().to_string());
            continue;
        }
        if (*r == ControlFlow::Stop) return true;
    }
}

PreloadBudget PreloadBudget::unlimited() {
    PreloadBudget b;
    b.time_limit = std::chrono::nanoseconds::max();
    return b;
}

PreloadBudget PreloadBudget::for_frame(std::chrono::steady_clock::time_point update_start, double frame_rate,
                                       uint64_t ops_per_check) {
    PreloadBudget b;
    b.op_allowance = ops_per_check;
    b.ops_per_check = ops_per_check;
    b.update_start = update_start;
    // A rate of zero, below zero or NaN counts as 1. The limit is three quarters of a frame: at 30
    // frames a second, 750,000,000 / 30 = 25,000,000 ns, or 25 ms.
    const double rate = frame_rate > 0.0 ? frame_rate : 1.0;
    const double ns = 750'000'000.0 / rate;
    // Capped before the cast, since converting a double outside the range of int64_t is undefined.
    b.time_limit = std::chrono::nanoseconds(ns >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(ns));
    return b;
}

// True means stop. The clock is read only when the allowance reaches 0: from 1000, spending 600
// twice leaves 400, then 0. If time remains the allowance is refilled; once time is up it stays at
// 0, so later calls check the clock again. Without an allowance the answer is false.
bool PreloadBudget::spend(uint64_t n) {
    if (!op_allowance) return false;
    *op_allowance = *op_allowance > n ? *op_allowance - n : 0;
    if (*op_allowance > 0) return false;
    const auto t = now();
    const auto elapsed = t > update_start ? t - update_start : std::chrono::steady_clock::duration::zero();
    if (elapsed >= time_limit) return true;
    op_allowance = ops_per_check;
    return false;
}

}  // namespace vindle::tag_utils
