#version 450
// Gradient fills: the ramp at the position's spread t, through the colour transform.
#include "common.glsl"

layout(set = 2, binding = 0, std140) uniform Gradient {
    float focal_point;
    int interpolation;  // not 0: the ramp holds linear RGB
    int shape;          // 1 linear, 2 radial, others focal
    int repeat;         // 1 pad, 2 reflect, 3 repeat
} gradient;
layout(set = 2, binding = 1) uniform texture2D ramp_texture;
layout(set = 2, binding = 2) uniform sampler ramp_sampler;

layout(location = 0) in vec2 uv;
layout(location = 1) flat in vec4 mult_color;
layout(location = 2) flat in vec4 add_color;
layout(location = 0) out vec4 out_color;

void main() {
    float t;
    if (gradient.shape == 1) {
        t = uv.x;
    } else if (gradient.shape == 2) {
        t = length(uv * 2.0 - 1.0);
    } else {
        vec2 p = uv * 2.0 - 1.0;
        vec2 d = vec2(gradient.focal_point, 0.0) - p;
        float l = length(d);
        d /= l;
        float f = gradient.focal_point;
        t = l / (sqrt(1.0 - f * f * d.y * d.y) + f * d.x);
    }
    if (gradient.repeat == 1) {
        t = clamp(t, 0.0, 1.0);
    } else if (gradient.repeat == 2) {
        t = abs(t);
        t = (int(floor(t)) % 2 == 0) ? fract(t) : 1.0 - fract(t);
    } else if (gradient.repeat == 3) {
        t = fract(t);
    }
    vec4 color = texture(sampler2D(ramp_texture, ramp_sampler), vec2(t, 0.0));
    if (gradient.interpolation != 0) color = common_linear_to_srgb(color);
    vec4 out_c = clamp(color * mult_color + add_color, 0.0, 1.0);
    float a = clamp(out_c.a, 0.0, 1.0);
    out_color = vec4(out_c.rgb * a, a);
}
