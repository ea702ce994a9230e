#version 450
// Colour-matrix filter: a 4x5 matrix over the unpremultiplied colour, offsets in 0..255 units.
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform sampler source_sampler;
layout(set = 0, binding = 2, std140) uniform Filter {
    float r_to_r, g_to_r, b_to_r, a_to_r, r_extra;
    float r_to_g, g_to_g, b_to_g, a_to_g, g_extra;
    float r_to_b, g_to_b, b_to_b, a_to_b, b_extra;
    float r_to_a, g_to_a, b_to_a, a_to_a, a_extra;
} f;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

void main() {
    vec4 src = texture(sampler2D(source, source_sampler), uv);
    vec3 c = src.a > 0.0 ? src.rgb / src.a : vec3(0.0);
    float r = clamp(f.r_to_r * c.r + f.g_to_r * c.g + f.b_to_r * c.b + f.a_to_r * src.a + f.r_extra / 255.0, 0.0, 1.0);
    float g = clamp(f.r_to_g * c.r + f.g_to_g * c.g + f.b_to_g * c.b + f.a_to_g * src.a + f.g_extra / 255.0, 0.0, 1.0);
    float b = clamp(f.r_to_b * c.r + f.g_to_b * c.g + f.b_to_b * c.b + f.a_to_b * src.a + f.b_extra / 255.0, 0.0, 1.0);
    float a = clamp(f.r_to_a * c.r + f.g_to_a * c.g + f.b_to_a * c.b + f.a_to_a * src.a + f.a_extra / 255.0, 0.0, 1.0);
    out_color = vec4(vec3(r, g, b) * a, a);
}
