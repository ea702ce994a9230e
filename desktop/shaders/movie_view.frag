#version 450
// Samples the drawn part of a movie view. With SRGB_FRAMEBUFFER the movie's
// non-linear colours are turned linear, as an sRGB target encodes them again.
layout(set = 0, binding = 0) uniform texture2D movie;
layout(set = 0, binding = 1) uniform sampler movie_sampler;
layout(location = 0) in vec2 v_tex_coord;
layout(location = 1) in vec2 v_drawn_share;
layout(location = 0) out vec4 color;

vec4 sample_movie() {
    vec2 size = vec2(textureSize(sampler2D(movie, movie_sampler), 0));
    // Never past the middle of the last drawn texel, so that filtering blends in
    // nothing of the undrawn rest of the texture.
    vec2 at = min(v_tex_coord, v_drawn_share - vec2(0.5) / size);
    return texture(sampler2D(movie, movie_sampler), at);
}

void main() {
    vec4 c = sample_movie();
#ifdef SRGB_FRAMEBUFFER
    float a = c.a;
    vec3 rgb = c.rgb;
    if (a > 0.0) rgb /= a;
    vec3 lo = rgb / 12.92;
    vec3 hi = pow((rgb + 0.055) / 1.055, vec3(2.4));
    rgb = mix(hi, lo, lessThan(rgb, vec3(0.04045)));
    c = vec4(rgb * a, a);
#endif
    color = c;
}
