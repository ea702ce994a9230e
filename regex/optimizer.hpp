#pragma once
// Rewrites of the IR tree that keep what it matches but make cheaper programs.

#include "regex/ir.hpp"

namespace vindle::regex {

void optimize(IrRegex& ir);

}  // namespace vindle::regex
