/*
 * Turns a render error into text in three forms: the bare variant name, a display message and a
 * debug form. All three switch on the error's kind, which decides whether `detail` or `handle` is
 * read at all. The text of an image decoder stays out of the display message and is reached
 * through `source` or the debug form.
 */
#include "render/error.hpp"

#include "base/debug_quote.hpp"

#include <fmt/format.h>

namespace vindle::render {

std::string_view kind_name(ErrorKind k) {
    switch (k) {
        case ErrorKind::TooLarge: return "TooLarge";
        case ErrorKind::UnknownType: return "UnknownType";
        case ErrorKind::InvalidZlibCompression: return "InvalidZlibCompression";
        case ErrorKind::InvalidJpeg: return "InvalidJpeg";
        case ErrorKind::InvalidPng: return "InvalidPng";
        case ErrorKind::InvalidGif: return "InvalidGif";
        case ErrorKind::EmptyGif: return "EmptyGif";
        case ErrorKind::UnknownHandle: return "UnknownHandle";
        case ErrorKind::Unimplemented: return "Unimplemented";
        case ErrorKind::OutOfMemory: return "OutOfMemory";
        case ErrorKind::DeviceLost: return "DeviceLost";
    }
    return "Unknown";
}

std::optional<std::string_view> Error::source() const {
    switch (kind) {
        case ErrorKind::InvalidJpeg:
        case ErrorKind::InvalidPng:
        // The view borrows `detail`, so it is valid only while this Error is alive and its text
        // unchanged.
        case ErrorKind::InvalidGif: return std::string_view(detail);
        default: return std::nullopt;
    }
}

std::string to_string(const Error& e) {
    switch (e.kind) {
        case ErrorKind::TooLarge: return "Bitmap texture is larger than the rendering device supports";
        case ErrorKind::UnknownType: return "Unknown bitmap format";
        case ErrorKind::InvalidZlibCompression: return "Invalid ZLIB compression: " + e.detail;
        case ErrorKind::InvalidJpeg: return "Invalid JPEG";
        case ErrorKind::InvalidPng: return "Invalid PNG";
        case ErrorKind::InvalidGif: return "Invalid GIF";
        case ErrorKind::EmptyGif: return "Empty GIF";
        case ErrorKind::UnknownHandle:
            // `handle` is optional, so an error of this kind built without one prints a
            // placeholder instead of dereferencing an empty optional.
            return "Unknown handle " + (e.handle ? e.handle->debug_text() : std::string("BitmapHandle()"));
        case ErrorKind::Unimplemented: return "Not yet implemented: " + e.detail;
        case ErrorKind::OutOfMemory: return "Out of GPU memory for the bitmap";
        case ErrorKind::DeviceLost: return "The GPU stopped working and is being replaced";
    }
    // Reached only by a value outside the enumerators; the text is then empty, whereas `kind_name`
    // gives "Unknown".
    return {};
}

std::string debug_string(const Error& e) {
    std::string name(kind_name(e.kind));
    switch (e.kind) {
        case ErrorKind::InvalidZlibCompression:
        case ErrorKind::InvalidJpeg:
        case ErrorKind::InvalidPng:
        // The text goes in as it is: `invalid_png("bad header")` gives InvalidPng(bad header).
        // Only Unimplemented passes its text through `debug_quoted`.
        case ErrorKind::InvalidGif: return name + "(" + e.detail + ")";
        case ErrorKind::UnknownHandle:
            return name + "(" + (e.handle ? e.handle->debug_text() : std::string("BitmapHandle()")) + ")";
        case ErrorKind::Unimplemented: return name + "(" + debug_quoted(e.detail) + ")";
        default: return name;
    }
}

}  // namespace vindle::render
