#pragma once
// The counts of a running method's frame, kept by its activation and, for a
// call set up in place, copied at once from its method's call shape.

#include <cstdint>
#include <cstring>

namespace vindle::avm2 {

// The counts of a running method's frame, which a call set up in place
// copies from its call shape (`CallShape::counts`) at once: the registers,
// the frame's length, the operand stack's top (past the registers at entry)
// and whether it runs a class or script initializer.
struct FrameCounts {
    FrameCounts() : stack_base(0), frame_len(0), stack_top(0), static_init(false) {}
    FrameCounts(uint32_t locals, uint32_t frame_len)
        : stack_base(locals), frame_len(frame_len), stack_top(locals), static_init(false) {}
    // A copy of `from` in one 16-byte move (a copy as a structure moves the
    // counts field by field), with nothing stored before it. (The fields
    // have no initializers of their own, which would be stored first.)
    struct AtOnce {};
    FrameCounts(const FrameCounts& from, AtOnce) {
        std::memcpy(static_cast<void*>(this), &from, sizeof(FrameCounts));
    }

    uint32_t stack_base;  // the number of local registers
    uint32_t frame_len;
    uint32_t stack_top;  // next free operand-stack slot (index into `frame`)
    bool static_init;
};
static_assert(sizeof(FrameCounts) == 16);

}  // namespace vindle::avm2
