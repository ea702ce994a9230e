#pragma once
// Method display names: "flash.display::Sprite/addChild()", "Main/get score()",
// "Function/<anonymous>()", "MethodInfo-17()"; the text of a call stack.

#include <string>

#include "core/avm2/method.hpp"
#include "wstr/wstr.hpp"

namespace vindle::avm2 {

class CallStack;

void display_function(wstr::WString& out, const MethodData& method);
void display_function(std::string& out, const MethodData& method);
std::string display_function(const MethodData& method);

// For every frame of `stack` from the innermost: "\n\tat " and its name.
void write_call_stack(wstr::WString& out, const CallStack& stack);

}  // namespace vindle::avm2
