// Fuzzes the ABC file reader and the op decoder.
//
// The input is read as a whole ABC file; when that succeeds every method body
// is decoded op by op and the indices the ops hold are looked up through the
// accessors. The input is also decoded as one method body on its own, so the
// op decoder sees arbitrary code even when the file structure is broken.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "swf/avm2/read.hpp"

using namespace vindle::swf::avm2;

namespace {

void decode_body(std::span<const uint8_t> code, const AbcFile* file, const MethodBody* body) {
    read::Reader r(code);
    while (!r.empty()) {
        size_t before = r.remaining();
        auto op = read::read_op(r);
        // Every op, good or bad, consumes at least its opcode byte and never more
        // than there is.
        if (r.remaining() >= before) __builtin_trap();
        if (!op) {
            (void)to_string(op.error());
            if (op.error().is_unexpected_eof()) break;
            continue;
        }
        (void)mnemonic(*op);
        if (file == nullptr) continue;
        vindle::swf::avm2::visit(
            [&](const auto& o) {
                if constexpr (requires { file->constant_pool.get(o.index); }) {
                    auto e = file->constant_pool.get(o.index);
                    if (!e) (void)to_string(e.error());
                } else if constexpr (requires { file->get(o.index); }) {
                    (void)file->get(o.index);
                } else if constexpr (requires { body->get(o.index); }) {
                    (void)body->get(o.index);
                }
            },
            *op);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);
    read::Reader reader(input);
    auto file = reader.read();
    if (file) {
        if (file->instances.size() != file->classes.size()) __builtin_trap();
        for (const MethodBody& body : file->method_bodies) {
            auto m = file->get(body.method);
            // Linking guarantees every body's method exists and points back.
            if (!m || !(*m)->body) __builtin_trap();
            decode_body(body.code, &*file, &body);
        }
        for (const Method& m : file->methods)
            if (m.body && !file->get(*m.body)) __builtin_trap();
    } else {
        (void)to_string(file.error());
        (void)debug_string(file.error());
    }
    decode_body(input, nullptr, nullptr);
    return 0;
}
