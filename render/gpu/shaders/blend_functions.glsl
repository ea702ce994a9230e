// The blend functions of the complex blend modes, on premultiplied colours:
// `src` is the blended content, `dst` what lies under it. BLEND picks the mode,
// in this order: multiply, lighten, darken, difference, invert, alpha, erase,
// overlay, hard light.

vec4 separable(vec4 src, vec4 dst, vec3 b) {
    return vec4(src.rgb * (1.0 - dst.a) + dst.rgb * (1.0 - src.a) + src.a * dst.a * b, src.a + dst.a * (1.0 - src.a));
}

vec4 blend(vec4 src, vec4 dst) {
    vec3 s = src.rgb / src.a;
    vec3 d = dst.a > 0.0 ? dst.rgb / dst.a : vec3(0.0);
#if BLEND == 0
    if (!(dst.a > 0.0)) return src;
    return separable(src, dst, s * d);
#elif BLEND == 1
    return separable(src, dst, max(s, d));
#elif BLEND == 2
    return separable(src, dst, min(s, d));
#elif BLEND == 3
    return separable(src, dst, abs(d - s));
#elif BLEND == 4
    return separable(src, dst, 1.0 - d);
#elif BLEND == 5
    return vec4(dst.rgb * src.a, src.a * dst.a);
#elif BLEND == 6
    return vec4(dst.rgb * (1.0 - src.a), (1.0 - src.a) * dst.a);
#elif BLEND == 7
    vec3 lo = 2.0 * s * d;
    vec3 hi = 1.0 - 2.0 * (1.0 - d) * (1.0 - s);
    return separable(src, dst, mix(hi, lo, lessThanEqual(d, vec3(0.5))));
#elif BLEND == 8
    vec3 lo = 2.0 * s * d;
    vec3 hi = 1.0 - 2.0 * (1.0 - d) * (1.0 - s);
    return separable(src, dst, mix(hi, lo, lessThanEqual(s, vec3(0.5))));
#else
#error unknown blend
#endif
}
