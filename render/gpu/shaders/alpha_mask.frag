#version 450
// Alpha masks: the maskee scaled by the mask's alpha.

layout(set = 2, binding = 0) uniform texture2D maskee_texture;
layout(set = 2, binding = 1) uniform texture2D mask_texture;
layout(set = 2, binding = 2) uniform sampler texture_sampler;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

void main() {
    vec4 dst = texture(sampler2D(maskee_texture, texture_sampler), uv);
    vec4 src = texture(sampler2D(mask_texture, texture_sampler), uv);
    out_color = vec4(dst.rgb * src.a, dst.a * src.a);
}
