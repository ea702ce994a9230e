#version 450
// The average of the source pixel's samples, as resolving the whole texture gives.
#extension GL_EXT_samplerless_texture_functions : require

layout(constant_id = 2) const uint samples = 4;

layout(set = 0, binding = 0) uniform texture2DMS source;

layout(location = 0) flat in uvec2 origin;
layout(location = 0) out vec4 out_color;

void main() {
    ivec2 at = ivec2(gl_FragCoord.xy) + ivec2(origin);
    vec4 sum = vec4(0.0);
    for (uint i = 0u; i < samples; ++i) sum += texelFetch(source, at, int(i));
    out_color = sum / float(samples);
}
