#pragma once
// getURL("fscommand:...") messages to the host, and the form encoding of
// requests built from objects.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/strings/avm_string/interner.hpp"

namespace vindle {
struct UpdateContext;
}

namespace vindle::avm1 {

using common::AvmString;

// name=value pairs joined by "&": letters, digits and "-._~" kept, a space as
// "+", every other byte as %XX.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

namespace fscommand {
// The command of an "fscommand:" URL (prefix in any case), else none.
std::optional<AvmString> parse(common::StringContext& s, AvmString url);
// Hands the command to the host's provider; an unhandled one is logged.
void handle(UpdateContext& context, AvmString command, AvmString args);
}  // namespace fscommand

}  // namespace vindle::avm1
