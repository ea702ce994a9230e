// The comparison hooks of a fuzz target whose inputs all run in children
// (`ChildServer`): the instrumented code's calls to libFuzzer's comparison and
// indirect-call hooks are bound here instead (the target links with
// `--wrap=<hook>` for each, see core/avm1/CMakeLists.txt), and do nothing.
//
// libFuzzer keeps what those hooks record (the recent comparisons its
// mutations take words from, the value profile) in its own tables, in the
// process that runs them. A child writes its copy of them, which the parent
// never sees and which is put back or dropped after the input: only the edge
// counters are shared with the parent. So in such a target the hooks' work
// (a few dozen instructions for every comparison the player makes, the largest
// single cost of an input) guides nothing; the parent's own comparisons are
// the harness's, no input's. The edge counters, the sanitizers and libFuzzer's
// own interceptor hooks are left as they are.
//
// `comparison_hooks_unread` tells whether the link took these: a target
// checks it at its start, so that a build that lost the link options (every
// comparison then paid for again) or gave these to an in-process target is
// found.
#include <cstdint>

#include "core/fuzz/unread_comparison_hooks.hpp"

#define VINDLE_UNREAD_HOOK \
    __attribute__((visibility("default"), no_sanitize("coverage", "address", "undefined")))

extern "C" {

// libFuzzer's hooks, as the link names them once wrapped.
void __real___sanitizer_cov_trace_cmp4(uint32_t, uint32_t);
void __sanitizer_cov_trace_cmp4(uint32_t, uint32_t);

VINDLE_UNREAD_HOOK void __wrap___sanitizer_cov_trace_cmp1(uint8_t, uint8_t) {}
VINDLE_UNREAD_HOOK void __wrap___sanitizer_cov_trace_cmp2(uint16_t, uint16_t) {}
VINDLE_UNREAD_HOOK void __wrap___sanitizer_cov_trace_cmp4(uint32_t, uint32_t) {}
VINDLE_UNREAD_HOOK void __wrap___sanitizer_cov_trace_cmp8(uint64_t, uint64_t) {}
VINDLE_UNREAD_HOOK void __wrap___sanitizer_cov_trace_const_cmp1(uint8_t, uint8_t) {}
VINDLE_UNREAD_HOOK void __wrap___sanitizer_cov_trace_const_cmp2(uint16_t, uint16_t) {}
VINDLE_UNREAD_HOOK void __wrap___sanitizer_cov_trace_const_cmp4(uint32_t, uint32_t) {}
VINDLE_UNREAD_HOOK void __wrap___sanitizer_cov_trace_const_cmp8(uint64_t, uint64_t) {}
VINDLE_UNREAD_HOOK void __wrap___sanitizer_cov_trace_switch(uint64_t, uint64_t*) {}
VINDLE_UNREAD_HOOK void __wrap___sanitizer_cov_trace_div4(uint32_t) {}
VINDLE_UNREAD_HOOK void __wrap___sanitizer_cov_trace_div8(uint64_t) {}
VINDLE_UNREAD_HOOK void __wrap___sanitizer_cov_trace_gep(uintptr_t) {}
VINDLE_UNREAD_HOOK void __wrap___sanitizer_cov_trace_pc_indir(uintptr_t) {}

}  // extern "C"

namespace vindle::fuzz {

namespace {

// The address as the link bound it: the compiler takes two functions it sees
// declared apart for two addresses.
using Hook = void (*)(uint32_t, uint32_t);
Hook as_linked(Hook hook) {
    __asm__ volatile("" : "+r"(hook));
    return hook;
}

}  // namespace

bool comparison_hooks_unread() {
    // With the wrap, this file's own reference to the hook is bound to the
    // replacement; without it, to libFuzzer's.
    const Hook bound = as_linked(&__sanitizer_cov_trace_cmp4);
    const Hook replacement = as_linked(&__wrap___sanitizer_cov_trace_cmp4);
    const Hook real = as_linked(&__real___sanitizer_cov_trace_cmp4);
    return bound == replacement && real != replacement;
}

}  // namespace vindle::fuzz
