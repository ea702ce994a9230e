#version 450
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform sampler filter_sampler;
layout(set = 0, binding = 2, std140) uniform Filter {
    vec4 color;
    float strength;
    uint inner;
    uint knockout;
    uint composite_source;
    vec4 bounds;
} f;
layout(set = 0, binding = 3) uniform texture2D blurred;

layout(location = 0) in vec2 source_uv;
layout(location = 1) in vec2 blur_uv;
layout(location = 0) out vec4 out_color;

void main() {
    vec2 half_texel = 0.5 / vec2(textureSize(sampler2D(blurred, filter_sampler), 0));
    float blur = texture(sampler2D(blurred, filter_sampler), clamp(blur_uv, f.bounds.xy + half_texel, f.bounds.zw - half_texel)).a;
    if (blur_uv.x < f.bounds.x || blur_uv.x > f.bounds.z || blur_uv.y < f.bounds.y || blur_uv.y > f.bounds.w) blur = 0.0;
    vec4 dest = texture(sampler2D(source, filter_sampler), source_uv);
    vec4 c = vec4(f.color.rgb, 1.0);
    if (f.inner > 0u) {
        float alpha = f.color.a * clamp((1.0 - blur) * f.strength, 0.0, 1.0);
        if (f.knockout > 0u) {
            out_color = c * alpha * dest.a;
        } else if (f.composite_source > 0u) {
            out_color = c * alpha * dest.a + dest * (1.0 - alpha);
        } else {
            out_color = c * alpha * dest.a;
        }
    } else {
        float alpha = f.color.a * clamp(blur * f.strength, 0.0, 1.0);
        if (f.knockout > 0u) {
            out_color = c * alpha * (1.0 - dest.a);
        } else if (f.composite_source > 0u) {
            out_color = c * alpha * (1.0 - dest.a) + dest;
        } else {
            out_color = c * alpha;
        }
    }
}
