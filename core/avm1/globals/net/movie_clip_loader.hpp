#pragma once
// The AVM1 `MovieClipLoader` class: loads movies and images into clips and levels
// with the loader object as the load's broadcaster, reports byte counts and
// unloads clips.

#include <span>

#include "core/avm1/global_env.hpp"

namespace vindle::avm1::movie_clip_loader {

std::span<const Declaration> proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);

}  // namespace vindle::avm1::movie_clip_loader
