#version 450
#extension GL_EXT_samplerless_texture_functions : require
#include "blur_filter.glsl"
// One step of a box blur along one axis: the 2m + 1 texels around the pixel at
// weight 1 and the two just past them at the fractional weight, read as whole
// 8-bit values and summed exactly, the total divided by the size and rounded
// down to an 8-bit step: the computed blur's arithmetic, so both ways give the
// same bytes. Reads past `bounds` repeat its edge texels.
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform sampler source_sampler;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

ivec2 lo;
ivec2 hi;

vec4 texel(ivec2 p) { return round(texelFetch(source, clamp(p, lo, hi), 0) * 255.0); }

void main() {
    ivec2 size = textureSize(source, 0);
    vec2 fsize = vec2(size);
    lo = ivec2(ceil(f.bounds.xy * fsize - 0.5));
    hi = ivec2(floor(f.bounds.zw * fsize - 0.5));
    ivec2 dir = ivec2(f.dir_x > 0.0 ? 1 : 0, f.dir_y > 0.0 ? 1 : 0);
    int m = int(f.m);
    // The vertex stage moved uv back by m texels: undo it to find the pixel's own texel.
    ivec2 centre = ivec2(floor(uv * fsize)) + dir * m;
    vec4 sum = vec4(0.0);
    for (int k = -m; k <= m; ++k) sum += texel(centre + dir * k);
    vec4 ends = texel(centre - dir * (m + 1)) + texel(centre + dir * (m + 1));
    float edge = round(f.first_weight * 255.0);
    vec4 total = sum * 255.0 + edge * ends;
    out_color = floor(total / (f.full_size * 255.0)) / 255.0;
}
