#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Box-blur steps of many rectangles in one dispatch: each invocation makes a
// segment of one line with a sum that slides along it, over whole 8-bit values.
// Unsigned values are compared with zero only as "> 0u" or "< 1u", and every
// unsigned division and remainder adds the dispatch's run-time zero.
layout(local_size_x = 64) in;

struct Blur {
    ivec4 region;
    ivec4 bounds;
    ivec4 reach;
    ivec2 offset;
    uint horizontal;
    int m;
    float edge_weight;
    float divisor;
    uint segment;
    uint line_groups;
    uint first_workgroup;
    uint padding1;
    uint padding2;
    uint padding3;
};

layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1, rgba8) uniform writeonly image2D destination;
layout(set = 0, binding = 2, std430) readonly buffer Blurs { Blur blurs[]; };
layout(set = 0, binding = 3, std140) uniform Dispatch {
    uint count;
    uint workgroups;
    uint columns;
    uint zero;
} dispatch;

ivec4 texel(Blur b, bool horizontal, int line, int along) {
    ivec2 p = horizontal ? ivec2(along, line) : ivec2(line, along);
    p = clamp(p + b.offset, b.bounds.xy, b.bounds.zw - 1);
    return ivec4(round(texelFetch(source, p, 0) * 255.0));
}

void store(bool horizontal, int line, int along, vec4 value) {
    imageStore(destination, horizontal ? ivec2(along, line) : ivec2(line, along), value);
}

void main() {
    uint index = gl_WorkGroupID.x + gl_WorkGroupID.y * dispatch.columns;
    if (index >= dispatch.workgroups) return;
    uint low = 0u;
    uint high = dispatch.count;
    while (high - low > 1u) {
        uint middle = (low + high + dispatch.zero) / 2u;
        if (blurs[middle].first_workgroup <= index) low = middle; else high = middle;
    }
    Blur b = blurs[low];
    uint local = index - b.first_workgroup;
    bool horizontal = b.horizontal > 0u;
    ivec2 lines = horizontal ? b.region.yw : b.region.xz;
    ivec2 alongs = horizontal ? b.region.xz : b.region.yw;
    int line = lines.x + int(((local + dispatch.zero) % b.line_groups) * 64u + gl_LocalInvocationID.x);
    int start = alongs.x + int(((local + dispatch.zero) / b.line_groups) * b.segment);
    if (line >= lines.y || start >= alongs.y) return;
    int end = min(start + int(b.segment), alongs.y);

    ivec2 reach_lines = horizontal ? b.reach.yw : b.reach.xz;
    ivec2 reach_alongs = horizontal ? b.reach.xz : b.reach.yw;
    int first = start;
    int last = start;
    if (line >= reach_lines.x && line < reach_lines.y) {
        first = clamp(reach_alongs.x, start, end);
        last = clamp(reach_alongs.y, first, end);
    }
    for (int x = start; x < first; ++x) store(horizontal, line, x, vec4(0.0));
    for (int x = last; x < end; ++x) store(horizontal, line, x, vec4(0.0));
    if (first >= last) return;

    int m = b.m;
    int edge = int(b.edge_weight);
    ivec4 sum = ivec4(0);
    for (int k = -m; k <= m; ++k) sum += texel(b, horizontal, line, first + k);
    ivec4 before = texel(b, horizontal, line, first - m - 1);
    for (int x = first; x < last; ++x) {
        ivec4 after = texel(b, horizontal, line, x + m + 1);
        ivec4 total = sum * 255 + edge * (before + after);
        store(horizontal, line, x, floor(vec4(total) / b.divisor) / 255.0);
        ivec4 leaving = texel(b, horizontal, line, x - m);
        sum += after - leaving;
        before = leaving;
    }
}
