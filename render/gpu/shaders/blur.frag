#version 450
#include "blur_filter.glsl"
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform sampler source_sampler;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

vec4 sample_at(vec2 p, vec2 lo, vec2 hi) {
    return texture(sampler2D(source, source_sampler), clamp(p, lo, hi));
}

void main() {
    vec2 half_texel = 0.5 / vec2(textureSize(sampler2D(source, source_sampler), 0));
    vec2 lo = f.bounds.xy + half_texel;
    vec2 hi = f.bounds.zw - half_texel;
    vec2 dir = vec2(f.dir_x, f.dir_y);
    vec4 total = sample_at(uv - dir, lo, hi) * f.first_weight;
    for (float i = 0.5; i < f.m2; i += 2.0) total += 2.0 * sample_at(uv + dir * i, lo, hi);
    total += sample_at(uv + dir * (f.m2 + f.last_offset), lo, hi) * f.last_weight;
    vec4 result = total / f.full_size;
    out_color = floor(result * 255.0) / 255.0;
}
