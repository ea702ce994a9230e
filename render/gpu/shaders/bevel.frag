#version 450
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform sampler filter_sampler;
layout(set = 0, binding = 2, std140) uniform Filter {
    vec4 highlight_color;
    vec4 shadow_color;
    float strength;
    uint bevel_type;  // 0 outer, 1 inner, 2 full
    uint knockout;
    uint composite_source;
} f;
layout(set = 0, binding = 3) uniform texture2D blurred;

layout(location = 0) in vec2 source_uv;
layout(location = 1) in vec2 blur_uv_left;
layout(location = 2) in vec2 blur_uv_right;
layout(location = 0) out vec4 out_color;

float blurred_alpha(vec2 p) {
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0) return 0.0;
    return texture(sampler2D(blurred, filter_sampler), p).a;
}

void main() {
    float left = blurred_alpha(blur_uv_left);
    float right = blurred_alpha(blur_uv_right);
    vec4 dest = texture(sampler2D(source, filter_sampler), source_uv);
    // "Less than 1" rather than "equal to 0": some drivers compare unsigned values with zero wrongly.
    bool outer = f.bevel_type < 1u || f.bevel_type == 2u;
    bool inner = f.bevel_type > 0u;
    float highlight = clamp((left - right) * f.strength, 0.0, 1.0);
    float shadow = clamp((right - left) * f.strength, 0.0, 1.0);
    vec4 glow = f.highlight_color * highlight + f.shadow_color * shadow;
    bool knockout = f.knockout > 0u;
    if (outer && inner) {
        out_color = knockout ? glow : dest - dest * glow.a + glow;
    } else if (inner) {
        out_color = knockout ? glow * dest.a : glow * dest.a + dest * (1.0 - glow.a);
    } else {
        out_color = knockout ? glow - glow * dest.a : dest + glow - glow * dest.a;
    }
}
