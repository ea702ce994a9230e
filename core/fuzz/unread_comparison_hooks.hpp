// See unread_comparison_hooks.cpp: comparison hooks that do nothing, for a
// fuzz target whose inputs all run in children.
#pragma once

namespace vindle::fuzz {

// Whether the link bound the instrumented code's comparison hooks to the
// replacements that do nothing.
bool comparison_hooks_unread();

}  // namespace vindle::fuzz
