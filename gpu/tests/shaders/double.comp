#version 450
// Doubles a storage buffer of unsigned numbers (plus a specialisation constant),
// and writes each invocation's number into a row of a storage texture, as red / 255.
layout(local_size_x = 8) in;
layout(constant_id = 0) const uint added = 0;
layout(set = 0, binding = 0, std430) buffer Numbers { uint values[]; } numbers;
layout(set = 0, binding = 1, rgba8) uniform writeonly image2D row;
layout(set = 0, binding = 2) uniform texture2D source;
layout(set = 0, binding = 3) uniform sampler source_sampler;

void main() {
    uint i = gl_GlobalInvocationID.x;
    numbers.values[i] = numbers.values[i] * 2u + added;
    vec4 s = texelFetch(sampler2D(source, source_sampler), ivec2(int(i), 0), 0);
    imageStore(row, ivec2(int(i), 0), vec4(float(i) / 255.0, s.g, 0.0, 1.0));
}
