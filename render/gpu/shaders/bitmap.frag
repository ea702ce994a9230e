#version 450
// Bitmap fills: the premultiplied texel through the colour transform.

layout(constant_id = 1) const bool late_saturate = false;

layout(set = 2, binding = 0) uniform texture2D bitmap_texture;
layout(set = 2, binding = 1) uniform sampler bitmap_sampler;

layout(location = 0) in vec2 uv;
layout(location = 1) flat in vec4 mult_color;
layout(location = 2) flat in vec4 add_color;
layout(location = 0) out vec4 out_color;

void main() {
    vec4 color = texture(sampler2D(bitmap_texture, bitmap_sampler), uv);
    if (color.a > 0.0) {
        color = vec4(color.rgb / color.a, color.a);
        color = color * mult_color + add_color;
        if (!late_saturate) color = clamp(color, 0.0, 1.0);
        color = vec4(color.rgb * color.a, color.a);
        if (late_saturate) color = clamp(color, 0.0, 1.0);
    }
    out_color = color;
}
