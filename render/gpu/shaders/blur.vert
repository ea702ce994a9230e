#version 450
#include "blur_filter.glsl"
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv_in;
layout(location = 0) out vec2 uv;

void main() {
    gl_Position = vec4(position.x * 2.0 - 1.0, 1.0 - position.y * 2.0, 0.0, 1.0);
    uv = uv_in - vec2(f.dir_x, f.dir_y) * f.m;
}
