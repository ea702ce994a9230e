#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Glows, colour matrices and copies of many caches in one dispatch, each
// writing only its place. Unsigned values are compared with zero only as
// "> 0u" or "< 1u", and every unsigned division and remainder adds the
// dispatch's run-time zero.
layout(local_size_x = 64) in;

struct Composite {
    ivec4 place;
    uint kind;  // 0 glow, 1 colour matrix, 2 copy
    uint first_workgroup;
    uint row_groups;
    uint blur_is_input;
    vec4 color;
    float strength;
    uint inner;
    uint knockout;
    uint composite_source;
    vec2 blur_offset;
    vec2 padding;
    vec4 matrix[5];
};

layout(set = 0, binding = 0) uniform texture2D input_texture;
layout(set = 0, binding = 1) uniform texture2D blurred;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D output_texture;
layout(set = 0, binding = 3, std430) readonly buffer Composites { Composite composites[]; };
layout(set = 0, binding = 4, std140) uniform Dispatch {
    uint count;
    uint workgroups;
    uint columns;
    uint zero;
} dispatch;

float coefficient(Composite c, uint i) {
    return c.matrix[(i + dispatch.zero) / 4u][(i + dispatch.zero) % 4u];
}

void main() {
    uint index = gl_WorkGroupID.x + gl_WorkGroupID.y * dispatch.columns;
    if (index >= dispatch.workgroups) return;
    uint low = 0u;
    uint high = dispatch.count;
    while (high - low > 1u) {
        uint middle = (low + high + dispatch.zero) / 2u;
        if (composites[middle].first_workgroup <= index) low = middle; else high = middle;
    }
    Composite c = composites[low];
    uint local = index - c.first_workgroup;
    int x = c.place.x + int(((local + dispatch.zero) % c.row_groups) * 64u + gl_LocalInvocationID.x);
    int y = c.place.y + int((local + dispatch.zero) / c.row_groups);
    if (x >= c.place.z || y >= c.place.w) return;
    vec4 dest = texelFetch(input_texture, ivec2(x, y), 0);
    vec4 result = dest;
    if (c.kind == 1u) {
        vec3 s = dest.a > 0.0 ? dest.rgb / dest.a : vec3(0.0);
        vec4 v = vec4(s, dest.a);
        vec4 o;
        for (uint k = 0u; k < 4u; ++k) {
            float t = coefficient(c, k * 5u) * v.r + coefficient(c, k * 5u + 1u) * v.g +
                      coefficient(c, k * 5u + 2u) * v.b + coefficient(c, k * 5u + 3u) * v.a +
                      coefficient(c, k * 5u + 4u) / 255.0;
            o[k] = clamp(t, 0.0, 1.0);
        }
        result = vec4(o.rgb * o.a, o.a);
    } else if (c.kind < 1u) {
        vec2 at = vec2(x, y) + 0.5 + c.blur_offset;
        float blur = 0.0;
        if (at.x >= float(c.place.x) && at.x <= float(c.place.z) && at.y >= float(c.place.y) &&
            at.y <= float(c.place.w)) {
            ivec2 p = clamp(ivec2(floor(at)), c.place.xy, c.place.zw - 1);
            blur = c.blur_is_input > 0u ? texelFetch(input_texture, p, 0).a : texelFetch(blurred, p, 0).a;
        }
        vec4 col = vec4(c.color.rgb, 1.0);
        if (c.inner > 0u) {
            float alpha = c.color.a * clamp((1.0 - blur) * c.strength, 0.0, 1.0);
            if (c.knockout > 0u) {
                result = col * alpha * dest.a;
            } else if (c.composite_source > 0u) {
                result = col * alpha * dest.a + dest * (1.0 - alpha);
            } else {
                result = col * alpha * dest.a;
            }
        } else {
            float alpha = c.color.a * clamp(blur * c.strength, 0.0, 1.0);
            if (c.knockout > 0u) {
                result = col * alpha * (1.0 - dest.a);
            } else if (c.composite_source > 0u) {
                result = col * alpha * (1.0 - dest.a) + dest;
            } else {
                result = col * alpha;
            }
        }
    }
    imageStore(output_texture, ivec2(x, y), result);
}
