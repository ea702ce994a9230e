#version 450
// Complex blends drawn from a copy of the background: positions 0..1 over the
// viewport region, the texture coordinate is the position.

layout(location = 0) in vec2 position;
layout(location = 0) out vec2 out_uv;

void main() {
    out_uv = position;
    gl_Position = vec4(position.x * 2.0 - 1.0, -(position.y * 2.0) + 1.0, 0.0, 1.0);
}
