#pragma once
// Declarations of the display allocators while the class-library compiler's
// natives.gen.h is not built yet; the allocators include this header in its
// place, and it goes when natives.gen.h exists.

#include "core/avm2/class.hpp"
#include "core/avm2/object.hpp"

namespace vindle::avm2 {
class Activation;
class ClassObject;
}  // namespace vindle::avm2

namespace vindle::avm2::globals::flash::display::sprite {
Result<Object> sprite_allocator(Activation& activation, ClassObject class_object);
}
namespace vindle::avm2::globals::flash::display::shape {
Result<Object> shape_allocator(Activation& activation, ClassObject class_object);
}
namespace vindle::avm2::globals::flash::display::bitmap {
Result<Object> bitmap_allocator(Activation& activation, ClassObject class_object);
}
namespace vindle::avm2::globals::flash::display::simple_button {
Result<Object> simple_button_allocator(Activation& activation, ClassObject class_object);
}
namespace vindle::avm2::globals::flash::display::loader {
Result<Object> loader_allocator(Activation& activation, ClassObject class_object);
}
namespace vindle::avm2::globals::flash::text::text_field {
Result<Object> text_field_allocator(Activation& activation, ClassObject class_object);
}
namespace vindle::avm2::globals::flash::media::video {
Result<Object> video_allocator(Activation& activation, ClassObject class_object);
}
namespace vindle::avm2::globals::flash::filters::bitmap_filter {
Result<Object> bitmap_filter_allocator(Activation& activation, ClassObject class_object);
}
