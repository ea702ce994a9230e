// Fuzzes the AVM1 action reader.
//
// Input layout: the first byte is the SWF version, the rest is action bytes,
// read action by action for as long as the reader makes progress. The code
// blocks of functions, With and Try are read the same way, a few levels deep.
#include <cstddef>
#include <cstdint>
#include <span>

#include "swf/avm1/read.hpp"

using namespace vindle::swf;
using namespace vindle::swf::avm1;

namespace {

void read_block(std::span<const uint8_t> bytes, uint8_t version, int depth);

void nested(const Action& a, uint8_t version, int depth) {
    if (depth >= 4) return;
    if (const auto* f = a.get_if<actions::DefineFunction>()) read_block(f->actions, version, depth + 1);
    if (const auto* f = a.get_if<actions::DefineFunction2>()) read_block(f->actions, version, depth + 1);
    if (const auto* w = a.get_if<actions::With>()) read_block(w->actions, version, depth + 1);
    if (const auto* t = a.get_if<actions::Try>()) {
        read_block(t->try_body(), version, depth + 1);
        if (auto c = t->catch_body()) read_block(c->second, version, depth + 1);
        if (auto f = t->finally_body()) read_block(*f, version, depth + 1);
    }
    if (const auto* u = a.get_if<actions::Unknown>()) (void)debug_string(*u);
    // Walks every list of the action.
    (void)debug_string(a);
}

void read_block(std::span<const uint8_t> bytes, uint8_t version, int depth) {
    Reader r(bytes, version);
    while (!r.empty()) {
        size_t before = r.remaining();
        auto a = read_action(r);
        if (a) {
            (void)action_name(*a);
            nested(*a, version, depth);
        } else {
            (void)to_string(a.error());
            (void)debug_string(a.error());
        }
        // A successful action always consumes its opcode byte.
        if (r.remaining() >= before) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    read_block(std::span<const uint8_t>(data + 1, size - 1), data[0], 0);
    return 0;
}
