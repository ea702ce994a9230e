#version 450
// Displacement-map filter: the source sampled at positions moved by two channels of the map.
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform texture2D map;
layout(set = 0, binding = 2) uniform sampler source_sampler;
layout(set = 0, binding = 3) uniform sampler map_sampler;
layout(set = 0, binding = 4, std140) uniform Filter {
    vec4 color;
    uint components;
    uint mode;  // 0 wrap, 1 clamp, 2 ignore, 3 colour
    float scale_x;
    float scale_y;
    float source_width;
    float source_height;
    float map_width;
    float map_height;
    float offset_x;
    float offset_y;
    float viewscale_x;
    float viewscale_y;
} f;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

float component(vec4 m, uint code) {
    if (code == 1u) return m.r * 255.0;
    if (code == 2u) return m.g * 255.0;
    if (code == 4u) return m.b * 255.0;
    if (code == 8u) return m.a * 255.0;
    return 128.0;
}

bool outside(vec2 p) { return p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0; }

void main() {
    vec2 source_size = vec2(f.source_width, f.source_height);
    vec2 viewscale = vec2(f.viewscale_x, f.viewscale_y);
    vec2 p = uv * source_size;
    vec2 map_uv = ((p - vec2(f.offset_x, f.offset_y)) / viewscale) / vec2(f.map_width, f.map_height);
    vec4 m = texture(sampler2D(map, map_sampler), map_uv);
    if (outside(map_uv)) m = vec4(0.5);
    vec2 value = vec2(component(m, f.components >> 8), component(m, f.components & 15u));
    vec2 displaced = p + (value - 128.0) * vec2(f.scale_x, f.scale_y) * viewscale / 256.0;
    vec2 coord = displaced / source_size;
    bool out_of_bounds = outside(coord);
    if (f.mode == 1u) coord = clamp(coord, 0.0, 1.0);
    if (f.mode == 2u && out_of_bounds) coord = uv;
    vec4 s = texture(sampler2D(source, source_sampler), coord);
    if (f.mode == 3u && out_of_bounds) s = vec4(f.color.rgb, 1.0) * f.color.a;
    out_color = s;
}
