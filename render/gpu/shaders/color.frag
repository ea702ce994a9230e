#version 450
// Solid colour fills: the interpolated premultiplied colour.

layout(location = 0) in vec4 color;
layout(location = 0) out vec4 out_color;

void main() {
    out_color = color;
}
