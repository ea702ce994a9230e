#pragma once
// The five settings of the XML class, held by the runtime.

#include <cstdint>

namespace vindle::avm2 {

struct XmlSettings {
    bool ignore_comments = true;
    bool ignore_processing_instructions = true;
    bool ignore_whitespace = true;
    bool pretty_printing = true;
    int32_t pretty_indent = 2;
};

}  // namespace vindle::avm2
