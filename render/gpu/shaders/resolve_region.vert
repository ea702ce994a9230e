#version 450
// Resolving a region of a multisampled texture: one triangle covers the target;
// the instance index carries the region's origin (x low 16 bits, y high 16 bits).

layout(location = 0) flat out uvec2 origin;

void main() {
    vec2 corner = vec2(float((gl_VertexIndex & 1) * 2), float(((gl_VertexIndex >> 1) & 1) * 2));
    origin = uvec2(uint(gl_InstanceIndex) & 0xffffu, uint(gl_InstanceIndex) >> 16);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
