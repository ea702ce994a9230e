// The declarations every draw shader shares.

layout(constant_id = 0) const uint max_transforms = 200;

struct common_Transforms {
    mat4 world_matrix;
    vec4 mult_color;
    vec4 add_color;
};

layout(set = 0, binding = 0, std140) uniform common_Globals {
    mat4 global_matrix;
} common_globals;

vec4 common_linear_to_srgb(vec4 linear) {
    vec3 rgb = linear.a > 0.0 ? linear.rgb / linear.a : linear.rgb;
    vec3 lo = rgb * 12.92;
    vec3 hi = 1.055 * pow(rgb, vec3(1.0 / 2.4)) - 0.055;
    rgb = mix(hi, lo, lessThan(rgb, vec3(0.0031308)));
    return vec4(rgb * linear.a, linear.a);
}

vec4 common_srgb_to_linear(vec4 srgb) {
    vec3 rgb = srgb.a > 0.0 ? srgb.rgb / srgb.a : srgb.rgb;
    vec3 lo = rgb / 12.92;
    vec3 hi = pow((rgb + 0.055) / 1.055, vec3(2.4));
    rgb = mix(hi, lo, lessThan(rgb, vec3(0.04045)));
    return vec4(rgb * srgb.a, srgb.a);
}
