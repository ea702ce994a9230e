// Bytes as the body of a method, run: bad input must end in errors, never in a
// crash or a hang. The input is a header and the code:
//
//   byte 0      method flags (NEED_ARGUMENTS, NEED_REST; low bits 0x05)
//   byte 1      maximum stack
//   byte 2      local register count
//   byte 3      maximum scope depth
//   the rest    the code
//
// The method is a function of a script in a fresh test runtime, whose other
// definitions give the code names to find (trace, the error classes, Array);
// it is called with two arguments under an execution-time limit of 20 ms,
// once verified without the rewriting pass and once with it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/avm2/property_access.hpp"
#include "tests/tools/avm2run/runtime.hpp"

namespace {

using namespace vindle;
using namespace vindle::avm2;

std::string program(const uint8_t* data, size_t size) {
    std::string raw;
    for (size_t i = 4; i < size; ++i) raw += " " + std::to_string(data[i]);
    return ".ns public package \"\"\n.mn trace qname public \"trace\"\n.mn f qname public \"f\"\n"
           ".mn x qname public \"x\"\n.mn TypeError qname public \"TypeError\"\n"
           ".method sinit\n.method mf params=(#0 #0) flags=" +
           std::to_string(data[0] & 0x05) +
           "\n.script init=sinit\n    trait method f method=mf id=0\n    trait slot x id=0\n.end\n"
           ".body sinit max_stack=1 locals=1 init_scope=0 max_scope=1\n    getlocal_0\n    pushscope\n"
           "    returnvoid\n.end\n"
           ".body mf max_stack=" +
           std::to_string(data[1]) + " locals=" + std::to_string(data[2]) +
           " init_scope=0 max_scope=" + std::to_string(data[3]) + "\n" +
           (raw.empty() ? "" : "    .raw" + raw + "\n") + ".end\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 4096) return 0;
    avm2run::Runtime rt;
    if (!rt.ok()) return 0;
    std::string text = program(data, size);
    for (bool optimize : {false, true})
        rt.run([&](Activation& act) {
            act.avm2().optimizer_enabled = optimize;
            act.avm2().max_execution_duration = std::chrono::milliseconds(20);
            auto g = avm2run::Runtime::load_program(act, text);
            if (!g) return;
            auto name = Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                             common::AvmString(act.strings().intern_static("f")));
            Value args[] = {Value::integer(3), Value::null()};
            (void)call_property(act, Value::object(*g), name, args);
        });
    return 0;
}
