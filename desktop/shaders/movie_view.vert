#version 450
// The window's copy of a movie view: one triangle covering the pane's movie area.
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 tex_coord;
layout(location = 2) in vec2 drawn_share;
layout(location = 0) out vec2 v_tex_coord;
layout(location = 1) out vec2 v_drawn_share;

void main() {
    v_tex_coord = tex_coord;
    v_drawn_share = drawn_share;
    gl_Position = vec4(position, 0.0, 1.0);
}
