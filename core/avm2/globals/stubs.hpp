#pragma once
// The record of class-library members that have no native body yet. The
// compiler's generated bodies call `record_stub` and then return the declared
// type's default.

#include <string>
#include <string_view>
#include <vector>

namespace vindle::avm2 {
class Activation;
}

namespace vindle::avm2::globals {

// Records the stub once: `owner` is the dotted class or package name,
// `member` the member's name, " (getter)" or " (setter)" appended for an
// accessor. With a player the stub goes to its stub collection; without one
// it is kept in the process list below.
void record_stub(Activation& activation, std::string_view owner, std::string_view member);

// The stubs met outside a player, "<owner>.<member>", in the order first met.
const std::vector<std::string>& recorded_stubs();
void clear_recorded_stubs();

}  // namespace vindle::avm2::globals
