#pragma once
// The AS3 half of the text fields' script hooks: "textInput" (which a
// listener may cancel), "change", "scroll" and "link" at a field's AS3
// object. It wraps the hooks already installed (the AVM1 half), which keep
// answering for every field and every other question.

namespace vindle {
struct UpdateContext;
}

namespace vindle::avm2 {

// Puts the AS3 hooks in front of the context's text-field hooks once.
void attach_text_field_hooks(UpdateContext& context);

}  // namespace vindle::avm2
