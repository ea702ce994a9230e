#pragma once
// The security sandbox of a movie, inferred from its URL and FileAttributes flags.

#include <cstdint>
#include <string_view>

namespace vindle::common {

enum class SandboxType : uint8_t {
    Remote = 0,
    LocalWithFile = 1,
    LocalWithNetwork = 2,
    LocalTrusted = 3,
    Application = 4,
};

// The member name ("LocalWithFile"), also the debug text.
std::string_view sandbox_type_name(SandboxType t);

// A file URL gives LocalWithNetwork when bit 0 (use network) of `file_attribute_flags`
// is set, else LocalWithFile; any other absolute URL gives Remote; a text that is no
// absolute URL gives LocalWithFile with a warning.
SandboxType sandbox_type_infer(std::string_view url, uint8_t file_attribute_flags);

}  // namespace vindle::common
