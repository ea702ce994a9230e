#pragma once
// The error-message table and its formatter. The table is dense over the ids
// 1000 to 3807 (one indexed step per look-up); ids without a text give none.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vindle::avm2 {

inline constexpr uint32_t FIRST_ERROR_ID = 1000;
inline constexpr uint32_t LAST_ERROR_ID = 3807;

// The raw text of an id, placeholders intact.
std::optional<std::string_view> raw_error_message(uint32_t id);

// The number of ids with a text.
size_t error_message_count();

// "Error #<id>: " and `raw` with %1..%9 replaced by `args` (an absent argument
// leaves a lone percent sign; inserted text is not scanned again).
std::string format_error_message_internal(uint32_t id, std::string_view raw,
                                          std::span<const std::string> args);

// Whether an id has a text, for checks while the program is built.
consteval bool has_error_text(uint32_t id) {
    switch (id) {
#define X(id, text) case id:
#include "core/avm2/error_messages.inc"
#undef X
        return true;
        default: return false;
    }
}

// The message of a fixed id, whose text is bound when the program is built.
template <uint32_t ID, class... Args>
std::string error_message(const Args&... args) {
    static_assert(has_error_text(ID), "no message text for this error id");
    const std::string strs[] = {std::string(), std::string(args)...};
    return format_error_message_internal(ID, *raw_error_message(ID), std::span(strs + 1, sizeof...(Args)));
}

}  // namespace vindle::avm2
