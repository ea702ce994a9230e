#version 450
// Copying a texture: the sample unchanged.

layout(set = 2, binding = 0) uniform texture2D source_texture;
layout(set = 2, binding = 1) uniform sampler source_sampler;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

void main() {
    out_color = texture(sampler2D(source_texture, source_sampler), uv);
}
