#pragma once
// The AVM1 action reader: decodes one action per call from the bytes of a
// DoAction or DoInitAction body, a button condition or a clip event.
//
// The reader is lenient. A length field that disagrees with the fields actually
// read never stops decoding: the position is re-synchronised on the declared
// length and a warning is logged on the "swf::avm1::read" target. Unassigned
// opcodes decode as `Unknown`; only running out of bytes fails.

#include <expected>

#include <spdlog/spdlog.h>

#include "swf/avm1/error.hpp"
#include "swf/avm1/types.hpp"
#include "swf/read.hpp"

namespace vindle::swf::avm1 {

// The cursor over action bytes: the swf reader with the movie's SWF version
// (kept for whoever decodes the strings; not consulted when decoding actions).
using Reader = swf::Reader;

using ActionResult = std::expected<Action, Avm1ParseError>;

// Decodes the next action and advances past it. After a failure the position
// has still been re-synchronised on the action's declared length, so a caller
// may go on reading after it. Without any byte left, fails with
// "incomplete action header".
ActionResult read_action(Reader& reader);

// The log target of the action reader: "swf::avm1::read".
spdlog::logger& read_log();

}  // namespace vindle::swf::avm1
