// Switch parsing must accept any bytes and give one of its three answers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/env.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto v = vindle::parse_switch(text);
    if (v && text.size() > 5) __builtin_trap();  // no switch word is longer than "false"
    return 0;
}
