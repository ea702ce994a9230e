/*
 * Maps a movie's URL and attribute flags to a sandbox, falling back to LocalWithFile when the URL
 * can't be parsed; LocalTrusted and Application are never inferred here.
 */
#include "core/movie/sandbox.hpp"

#include "base/log.hpp"
#include "url/url.hpp"

namespace vindle::common {

std::string_view sandbox_type_name(SandboxType t) {
    switch (t) {
        case SandboxType::Remote: return "Remote";
        case SandboxType::LocalWithFile: return "LocalWithFile";
        case SandboxType::LocalWithNetwork: return "LocalWithNetwork";
        case SandboxType::LocalTrusted: return "LocalTrusted";
        case SandboxType::Application: return "Application";
    }
    // Reached only by a value outside the enumeration, for instance one cast from an integer.
    return "Remote";
}

SandboxType sandbox_type_infer(std::string_view url, uint8_t file_attribute_flags) {
    auto parsed = url::Url::parse(url);
    if (!parsed) {
        static const auto log = vindle::logger("vindle_core::sandbox");
        log->warn("Failed to parse URL {}: {}, using {}", url, url::to_string(parsed.error()),
                  sandbox_type_name(SandboxType::LocalWithFile));
        return SandboxType::LocalWithFile;
    }
    // The flags matter only for this scheme; any other scheme gives Remote whatever they hold.
    if (parsed->scheme() == "file")
        return (file_attribute_flags & 0x01) != 0 ? SandboxType::LocalWithNetwork
                                                  : SandboxType::LocalWithFile;
    return SandboxType::Remote;
}

}  // namespace vindle::common
