#version 450
// Alpha masks: vertex stage; the texture coordinate is the untransformed position.
#include "common.glsl"
#include "transforms.glsl"

layout(location = 0) in vec2 position;
layout(location = 0) out vec2 out_uv;

void main() {
    out_uv = position;
    gl_Position = common_fill_position(position);
}
