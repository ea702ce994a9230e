#version 450
// Complex blends drawn from a copy of the background (BLEND picks the mode).
#include "blend_functions.glsl"

layout(set = 2, binding = 0) uniform texture2D parent_texture;
layout(set = 2, binding = 1) uniform texture2D current_texture;
layout(set = 2, binding = 2) uniform sampler texture_sampler;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

void main() {
    vec4 dst = texture(sampler2D(parent_texture, texture_sampler), uv);
    vec4 src = texture(sampler2D(current_texture, texture_sampler), uv);
    if (src.a > 0.0) {
        out_color = blend(src, dst);
    } else {
        if (true) discard;
        out_color = dst;
    }
}
