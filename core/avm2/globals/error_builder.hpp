#pragma once
// The errors the engine raises by number, made as scripts make them: an
// instance of the library's error class whose constructor ran with the
// message and the id, so that `name`, `message` and `errorID` read as they do
// on an error a script constructed.

#include "core/avm2/error.hpp"

namespace vindle::avm2::globals {

// The builder to install on `Avm2::error_builder` once the class library has
// loaded (it looks the error classes up in the library's domain).
ErrorClassBuilder& library_error_builder();

}  // namespace vindle::avm2::globals
