// Fuzz target: AGAL parsing and the register-file checks of an upload.
#include <cstddef>
#include <cstdint>
#include <span>

#include "render/agal/agal.hpp"

using namespace vindle::render::agal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto program = parse_bytecode(std::span(data, size));
    if (program) (void)check_limits(*program);
    return 0;
}
