#version 450
// Solid colour fills: vertex stage.
#include "common.glsl"
#include "transforms.glsl"

layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 out_color;

void main() {
    common_Transforms t = transforms[gl_InstanceIndex];
    vec4 c = clamp(color * t.mult_color + t.add_color, 0.0, 1.0);
    out_color = vec4(c.rgb * c.a, c.a);
    gl_Position = common_fill_position(position);
}
