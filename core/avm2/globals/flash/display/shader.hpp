#pragma once
// Pixel Bender kernels on the script side: typed kernel values as script values
// and back, and the arguments of a run gathered from a Shader's ShaderData
// (used by ShaderJob and by the ShaderFilter conversion).

#include <utility>
#include <vector>

#include "core/avm2/error.hpp"
#include "core/avm2/value.hpp"
#include "render/pixel_bender.hpp"

namespace vindle::avm2 {
class Activation;
}

namespace vindle::avm2::globals::flash::display::shader {

// A typed value as script sees it: a String for a string, the bare int for an
// int when `plain_int` is set, else an Array of its elements (integral floats
// as ints, wrapping as ToInt32 does).
Value as_avm2_value(Activation& activation, const render::PixelBenderType& value, bool plain_int);

// A ShaderParameter's `value` (null or an Array) as a typed value of `type`:
// missing elements read as 0, integers saturate to 16 bits, and an element
// that is not a number is ArgumentError 2004.
Result<render::PixelBenderType> from_avm2_value(Activation& activation, render::PixelBenderTypeOpcode type,
                                                const Value& value);

struct ShaderArgs {
    render::PixelBenderShaderHandle shader;
    std::vector<render::PixelBenderShaderArgument> arguments;
};

// The kernel handle of a Shader's ShaderData and one argument per parameter
// that is not an output, in parameter order. A Shader without a ShaderData or
// a ShaderData without a kernel, an input property that is not a matching
// ShaderInput, and input data this player cannot take are ArgumentError 2004;
// too little input data is ArgumentError 2165.
Result<ShaderArgs> get_shader_args(Activation& activation, Object shader);

// Whether a Shader holds a ShaderData with a kernel handle.
bool holds_kernel(Object shader);

}  // namespace vindle::avm2::globals::flash::display::shader
