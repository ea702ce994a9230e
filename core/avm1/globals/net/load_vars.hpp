#pragma once
// The AVM1 `LoadVars` class and the form load that it and `XML` share: fetch a
// request, set the target's byte counts, then call its `onHTTPStatus` and
// `onData` handlers.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/avm1/global_env.hpp"
#include "core/backend/navigator.hpp"

namespace vindle::avm1 {

namespace load_vars {
std::span<const Declaration> proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
// Starts a form load of `request` into `target` through the player's navigator;
// false when the context has no player or navigator.
bool spawn_form_load(Activation& a, Object target, Request request);
}  // namespace load_vars

}  // namespace vindle::avm1

namespace vindle::loader {
// The future of a LoadVars or XML load: see load_vars.cpp.
LoadTask load_form_into_load_vars(UpdateContext& context, avm1::Object target, Request request);
}  // namespace vindle::loader
