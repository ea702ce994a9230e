#version 450
// Glow and drop shadow: the source and the blurred texture at their own coordinates.
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 source_uv_in;
layout(location = 2) in vec2 blur_uv_in;
layout(location = 0) out vec2 source_uv;
layout(location = 1) out vec2 blur_uv;

void main() {
    gl_Position = vec4(position.x * 2.0 - 1.0, 1.0 - position.y * 2.0, 0.0, 1.0);
    source_uv = source_uv_in;
    blur_uv = blur_uv_in;
}
