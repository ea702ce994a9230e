#version 450
layout(set = 1, binding = 0) uniform texture2D atlas;
layout(set = 1, binding = 1) uniform sampler atlas_sampler;
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_tex_coord;
layout(location = 0) out vec4 color;

void main() {
    vec4 c = v_color;
#ifdef SRGB_FRAMEBUFFER
    // GUI colours are sRGB values: an sRGB target encodes them again.
    vec3 lo = c.rgb / 12.92;
    vec3 hi = pow((c.rgb + 0.055) / 1.055, vec3(2.4));
    c.rgb = mix(hi, lo, lessThan(c.rgb, vec3(0.04045)));
#endif
    color = c * texture(sampler2D(atlas, atlas_sampler), v_tex_coord);
}
