#pragma once
// Data loads of the AS3 URLLoader: the whole answer is stored in the loader's
// `data` as text, binary or URL variables, with the events "open", "progress",
// "httpStatus" and "complete", or "httpStatus" and "ioError" on failure. The AS3
// objects are reached through the loaders' script hooks; without an AS3 engine
// the load runs and reports to no script. Also the lossy text decoders that
// loaded text shares.

#include <cstdint>
#include <span>
#include <string>

#include "core/backend/navigator.hpp"
#include "gc/gc.hpp"

namespace vindle {
struct UpdateContext;
}

namespace vindle::loader {

// UTF-8 with each malformed sequence (its longest valid start) as one U+FFFD.
std::string decode_utf8_lossy(std::span<const uint8_t> bytes);
// UTF-16 in that byte order; unpaired surrogates and an odd last byte become U+FFFD.
std::string decode_utf16_lossy(std::span<const uint8_t> bytes, bool big_endian);
// Text by its byte-order mark, looked at only when there are more than 2 bytes:
// EF BB BF (skipped) and anything else UTF-8, FF FE UTF-16LE, FE FF UTF-16BE.
std::string strip_bom(std::span<const uint8_t> bytes);

// bytesLoaded and bytesTotal of `count` bytes: ints below 2^31, else Numbers.
void url_loader_set_byte_counts(UpdateContext& context, gc::Gc<gc::Object> loader, uint64_t count);
// Stores a body in the loader's `data` in its dataFormat.
void url_loader_set_data(UpdateContext& context, gc::Gc<gc::Object> loader, std::span<const uint8_t> body);

// The future of a URLLoader load (the loader kept alive while it waits); its
// result is always success: failures become events on the loader.
LoadTask load_data_into_url_loader(UpdateContext& context, gc::Gc<gc::Object> loader, Request request);

}  // namespace vindle::loader
