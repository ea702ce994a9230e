#version 450
// Copying a texture onto the whole target: positions 0..1 over the target.

layout(location = 0) in vec2 position;
layout(location = 1) in vec3 uv;
layout(location = 0) out vec2 out_uv;

void main() {
    out_uv = uv.xy / uv.z;
    gl_Position = vec4(position.x * 2.0 - 1.0, -(position.y * 2.0) + 1.0, 0.0, 1.0);
}
