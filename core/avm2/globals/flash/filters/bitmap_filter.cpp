// The natives of flash.filters.BitmapFilter built so far: its instance
// allocator, which decides which filter classes scripts may construct.

#include <array>
#include <string>
#include <string_view>

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2::globals::flash::filters::bitmap_filter {

namespace {

// The filter classes whose instances (and those of their subclasses) are
// ordinary script objects.
constexpr std::array<std::string_view, 10> CONSTRUCTIBLE_FILTERS = {
    "flash.filters::BevelFilter",
    "flash.filters::BlurFilter",
    "flash.filters::ColorMatrixFilter",
    "flash.filters::ConvolutionFilter",
    "flash.filters::DisplacementMapFilter",
    "flash.filters::DropShadowFilter",
    "flash.filters::GlowFilter",
    "flash.filters::GradientBevelFilter",
    "flash.filters::GradientGlowFilter",
    "flash.filters::ShaderFilter",
};

bool is_constructible_filter(const ClassData& cls) {
    const std::string name = cls.name.to_qualified_name_no_mc();
    for (std::string_view filter : CONSTRUCTIBLE_FILTERS)
        if (name == filter) return true;
    return false;
}

}  // namespace

// BitmapFilter itself and script classes that extend it directly cannot be
// instantiated (ArgumentError 2012 naming the class).
Result<Object> bitmap_filter_allocator(Activation& activation, ClassObject class_object) {
    for (gc::Gc<ClassData> c = class_object.inner_class_definition(); c; c = c->superclass)
        if (is_constructible_filter(*c)) return scriptobject_allocator(activation, class_object);
    return abstract_class_allocator(activation, class_object);
}

}  // namespace vindle::avm2::globals::flash::filters::bitmap_filter
