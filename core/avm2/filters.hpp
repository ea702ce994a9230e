#pragma once
// Filter objects and render filters: `FilterAvm2Ext` turns an instance of one
// of the ten flash.filters classes into the render model's `Filter` by reading
// its slots, and makes a new filter object from a render filter by calling the
// class's constructor, as `new` would.
//
//     auto f = FilterAvm2Ext::from_avm2_object(activation, object);  // none: skipped
//     Result<Object> o = FilterAvm2Ext::as_avm2_object(activation, *filter);
//
// The numeric packing (16.16 sizes, 8.8 strengths, alpha bytes, flag bytes) is
// the one the AVM1 filter objects use (core/script/filter_packing.hpp).

#include <memory>
#include <optional>
#include <string>

#include "core/avm2/error.hpp"
#include "core/avm2/object.hpp"
#include "gc/gc.hpp"
#include "render/filters.hpp"

namespace vindle::avm2 {

class Activation;
class ClassObject;

// The shader object a render shader filter carries: a dynamic root of the
// script Shader, so the filter keeps the shader alive outside the arena.
class ObjectWrapper final : public render::ShaderObject {
public:
    explicit ObjectWrapper(gc::DynamicRoot<gc::Object> root) : root_(std::move(root)) {}
    // "ObjectWrapper { root: ... }".
    std::string debug_text() const override;
    // A second handle to the same root.
    std::unique_ptr<render::ShaderObject> clone_box() const override;
    // True when `other` is an ObjectWrapper whose root holds the same object.
    bool equals(const render::ShaderObject& other) const override;
    const gc::DynamicRoot<gc::Object>& root() const { return root_; }

private:
    gc::DynamicRoot<gc::Object> root_;
};

struct FilterAvm2Ext {
    // The render filter of a filter object. Errors are those of the coercions
    // (script code run by array elements) and #2008 for a bad displacement
    // mode, and those of a ShaderFilter's kernel arguments. None, with a
    // warning logged, for a filter that cannot be drawn: a ShaderFilter
    // without a shader or whose shader holds no kernel, and an object of no
    // filter class.
    static Result<std::optional<render::Filter>> from_avm2_object(Activation& activation, Object object);
    // A new object of the filter's class, made by its constructor from the
    // filter's fields.
    static Result<Object> as_avm2_object(Activation& activation, const render::Filter& filter);
};

// The per-kind conversions shared with the public ones above.
Result<render::Filter> avm2_to_drop_shadow_filter(Activation& activation, Object object);
Result<render::Filter> avm2_to_glow_filter(Activation& activation, Object object);
// Both gradient classes: `bevel` selects GradientBevelFilter, else GradientGlowFilter.
Result<render::Filter> avm2_to_gradient_filter(Activation& activation, Object object, bool bevel);
// None (with a warning) when the object holds no shader or no kernel.
Result<std::optional<render::Filter>> avm2_to_shader_filter(Activation& activation, Object object);
Result<Object> gradient_filter_to_avm2(Activation& activation, const swf::GradientFilter& filter,
                                       ClassObject class_object);

}  // namespace vindle::avm2
