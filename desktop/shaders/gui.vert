#version 450
// The GUI's meshes: positions in GUI pixels, colours as four bytes.
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 tex_coord;
layout(location = 2) in uint color;
layout(set = 0, binding = 0) uniform Screen {
    vec2 scale;
    vec2 translate;
} screen;
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_tex_coord;

void main() {
    v_color = unpackUnorm4x8(color);
    v_tex_coord = tex_coord;
    gl_Position = vec4(position * screen.scale + screen.translate, 0.0, 1.0);
}
