/*
 * Passes trace text as a format argument, so braces print literally.
 */
#include "core/backend/log.hpp"

#include "base/log.hpp"

namespace vindle {

void DefaultLogBackend::avm_trace(std::string_view text) { logger("avm_trace")->info("{}", text); }

}  // namespace vindle
