#version 450
// Bitmap fills: vertex stage.
#include "common.glsl"
#include "transforms.glsl"

layout(location = 0) in vec2 position;
layout(location = 1) in vec3 uv;
layout(location = 0) out vec2 out_uv;
layout(location = 1) flat out vec4 out_mult;
layout(location = 2) flat out vec4 out_add;

void main() {
    common_Transforms t = transforms[gl_InstanceIndex];
    out_uv = uv.xy / uv.z;
    out_mult = t.mult_color;
    out_add = t.add_color;
    gl_Position = common_fill_position(position);
}
