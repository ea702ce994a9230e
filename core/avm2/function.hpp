#pragma once
// Method display names: "flash.display::Sprite/addChild()", "Main/get score()",
// "Function/<anonymous>()", "MethodInfo-17()".

#include <string>

#include "core/avm2/method.hpp"

namespace vindle::avm2 {

void display_function(std::string& out, const MethodData& method);
std::string display_function(const MethodData& method);

}  // namespace vindle::avm2
