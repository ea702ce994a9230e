#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Shrinks a part of a texture by whole factors (the average of each block), or
// grows it back with bilinear mixing; positions past the part read its edge.
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1, std140) uniform Resample {
    ivec2 offset;
    ivec2 size;
    ivec2 factor;
    ivec2 padding;
} r;
layout(location = 0) out vec4 out_color;

vec4 part(ivec2 p) { return texelFetch(source, r.offset + clamp(p, ivec2(0), r.size - 1), 0); }

void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
#if GROW
    vec2 q = (vec2(pixel) + 0.5) / vec2(r.factor) - 0.5;
    vec2 b = floor(q);
    vec2 t = q - b;
    ivec2 i = ivec2(b);
    vec4 top = mix(part(i), part(i + ivec2(1, 0)), t.x);
    vec4 bottom = mix(part(i + ivec2(0, 1)), part(i + ivec2(1, 1)), t.x);
    out_color = mix(top, bottom, t.y);
#else
    vec4 total = vec4(0.0);
    for (int v = 0; v < r.factor.y; ++v)
        for (int u = 0; u < r.factor.x; ++u) total += part(pixel * r.factor + ivec2(u, v));
    out_color = total / float(r.factor.x * r.factor.y);
#endif
}
