// The per-object transforms of fill shaders, indexed by the draw's instance index.

layout(set = 1, binding = 0, std140) uniform common_TransformArray {
    common_Transforms transforms[max_transforms];
};

vec4 common_fill_position(vec2 position) {
    return common_globals.global_matrix * (transforms[gl_InstanceIndex].world_matrix * vec4(position, 0.0, 1.0));
}
