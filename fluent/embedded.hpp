// Fluent resources compiled into the program by vindle_fluent_resources()
// (fluent/CMakeLists.txt): the build step has already read each of them, so
// a program reading them again at run time meets no fault.
#pragma once

#include <string_view>

namespace vindle::fluent {

struct EmbeddedResource {
    std::string_view locale;
    std::string_view name;    // file name, for messages
    std::string_view source;  // Fluent source text
};

}  // namespace vindle::fluent
