#pragma once
// The errors the engine raises by number, made as scripts make them: an
// instance of the library's error class whose constructor ran with the
// message and the id, so that `name`, `message` and `errorID` read as they do
// on an error a script constructed.

#include "core/avm2/error.hpp"

namespace vindle::avm2::globals {

// The one builder of library errors; start-up installs it on
// `Avm2::error_builder` unless the host gave one. Before an error class is in
// the system-class records it makes a plain error object.
ErrorClassBuilder& library_error_builder();

}  // namespace vindle::avm2::globals
