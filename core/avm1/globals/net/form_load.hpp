#pragma once
// Form loads: loadVariables (the GetUrl2 action's load-variables form and
// MovieClip.loadVariables) fetch URL-encoded text and set its pairs as string
// variables on a clip or object, then raise the clip's data event.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/avm1/value.hpp"
#include "core/backend/navigator.hpp"
#include "core/loader/error.hpp"
#include "wstr/wstr.hpp"

namespace vindle {
struct UpdateContext;
}

namespace vindle::navigation_method {
// The method a script names: "get" or "post" in any ASCII case; anything else
// (the empty string too) names none.
std::optional<NavigationMethod> from_method_str(wstr::WStr s);
}  // namespace vindle::navigation_method

namespace vindle::loader {

// The text of a loaded form by the player's rules: `use_codepage` is
// System.useCodepage and `swf_version` the root movie's version. Sets
// `codepage_pairs` to whether the pairs' escaped bytes read as Windows-1252.
std::string decode_form_body(std::span<const uint8_t> body, bool use_codepage, uint8_t swf_version,
                             bool& codepage_pairs);

// The future of a form load into `target` (kept alive while it waits); the caller
// hands it to the navigator. A fetch or body failure ends it with that error and
// nothing set; a failed assignment stops the pairs and ends it with Avm1Error.
LoadTask load_form_into_object(UpdateContext& context, avm1::Object target, Request request);

}  // namespace vindle::loader

namespace vindle::avm1 {
class Activation;
// Starts a form load of `request` into `target` through the player's navigator;
// false when the context has no player or navigator.
bool spawn_form_into_object(Activation& a, Object target, Request request);
}  // namespace vindle::avm1
