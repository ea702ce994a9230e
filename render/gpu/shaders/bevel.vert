#version 450
// Bevel: the source and the blurred texture on both sides of the bevel.
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 source_uv_in;
layout(location = 2) in vec2 blur_uv_left_in;
layout(location = 3) in vec2 blur_uv_right_in;
layout(location = 0) out vec2 source_uv;
layout(location = 1) out vec2 blur_uv_left;
layout(location = 2) out vec2 blur_uv_right;

void main() {
    gl_Position = vec4(position.x * 2.0 - 1.0, 1.0 - position.y * 2.0, 0.0, 1.0);
    source_uv = source_uv_in;
    blur_uv_left = blur_uv_left_in;
    blur_uv_right = blur_uv_right_in;
}
