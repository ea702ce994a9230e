// The blur filter's record (one pass of a separable box blur along one axis).
layout(set = 0, binding = 2, std140) uniform Filter {
    float dir_x;
    float dir_y;
    float full_size;
    float m;
    float m2;
    float first_weight;
    float last_offset;
    float last_weight;
    vec4 bounds;
} f;
