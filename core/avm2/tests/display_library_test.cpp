// The display, event, geometry, filter, text and input classes of the built-in
// class library as the runtime loads them: the slots that natives read by
// number sit where the natives expect them (the generated layout constants
// agree), the classes that cannot be instantiated refuse with error 2012, and
// the display allocators answer `new` without a player.

#include <gtest/gtest.h>

#if __has_include("core/avm2/globals/layout.gen.h")
#include "core/avm2/globals/layout.gen.h"
// Follows the presence of the generated header. The slot table below names its constants and would
// not compile without them, so the fixture and its tests exist only when this is 1.
#define VINDLE_DISPLAY_LIBRARY_BUILT 1
#else
#define VINDLE_DISPLAY_LIBRARY_BUILT 0
#endif

#include <optional>
#include <string>
#include <string_view>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2 {
namespace {

#if VINDLE_DISPLAY_LIBRARY_BUILT

// gtest builds a new fixture for each test, so each test has its own arena and loads the class
// library into it anew. Handles to collected objects are used inside the callable given to run(),
// while the arena is being mutated.
class DisplayLibraryTest : public ::testing::Test {
protected:
    DisplayLibraryTest() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    // Runs `f(activation)` with the class library loaded, in its own domain.
    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            // The runtime is given the address of a fixture member, and gets it before the library
            // loads, so that the builder is already in place if loading raises an error.
            root.avm2->error_builder = &errors_;
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // A null class_class is taken to mean that nothing is loaded yet; a second run() in
            // the same test therefore goes on with the classes of the first.
            if (!root.avm2->class_class) Avm2::load_player_globals(act);
            f(act);
        });
    }

    // Gives the class definition, for a look at its vtable. A failed lookup and one that finds no
    // class both end as a null handle, so one ASSERT_TRUE in the caller covers both.
    static gc::Gc<ClassData> library_class(Activation& act, std::string_view package, std::string_view name) {
        Namespace ns =
            Namespace::package(act.gc(), act.strings().intern_static(package), ApiVersion::VM_INTERNAL);
        auto cls = Domain::get_class(act, act.avm2().playerglobals_domain,
                                     Multiname::new_qname(ns, act.strings().intern_static(name)));
        return cls ? *cls : gc::Gc<ClassData>();
    }

    // Gives the class object, the script value that can be constructed, where library_class gives
    // the definition behind it. A failed lookup or a value that is not an object yields nullopt.
    static std::optional<ClassObject> library_class_object(Activation& act, std::string_view package,
                                                           std::string_view name) {
        Namespace ns =
            Namespace::package(act.gc(), act.strings().intern_static(package), ApiVersion::VM_INTERNAL);
        auto value = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                               QName(ns, act.strings().intern_static(name)));
        if (!value || !value->is_object()) return std::nullopt;
        return ClassObject::from_object(value->as_object());
    }

    // The 0-based index of the instance slot `member` (any namespace) in the
    // class's vtable; none when it has no such slot.
    static std::optional<uint32_t> slot_index_of(gc::Gc<ClassData> cls, std::string_view member) {
        // Slots are matched by local name alone, and the walk does not stop at a match: if two
        // namespaces had a slot of this name, the last one visited would count. Methods and
        // accessors of the same name are passed over by the kind test. `cls` must not be null.
        std::optional<uint32_t> found;
        cls->vtable_checked()->resolved_traits.iter([&](const auto& name, Namespace, const Property& prop) {
            if (prop.kind() == Property::Kind::Slot && common::AvmString(name).to_utf8() == member)
                found = prop.slot_id();
        });
        return found;
    }

    // Declared before arena_ and so destroyed after it: the runtime inside the arena holds this
    // object's address. Swapping the two members would leave that address dangling while the arena
    // is torn down.
    testing::PlainErrorBuilder errors_;
    gc::Arena<testing::TestRoot> arena_;
};

// One slot, with its expected place written by hand and taken from the layout header. Both numbers
// count from 1 and include inherited slots. Sprite's _graphics is 7 because 2 + 1 + 3 + 0 slots
// come before it; Shape derives from DisplayObject directly, so its _graphics follows 2 + 1 slots
// and is 4. A slot added to a base class therefore moves the rows of the classes derived from it.
struct SlotCase {
    std::string_view package;
    std::string_view cls;
    std::string_view member;
    uint32_t id;         // where the natives read it
    uint32_t generated;  // the layout constant the natives use
};

// clang-format off
constexpr SlotCase FIXED_SLOTS[] = {
    {"flash.events", "EventDispatcher", "target", 1, layout::flash::events::event_dispatcher::target.id},
    {"flash.events", "EventDispatcher", "dispatchList", 2, layout::flash::events::event_dispatcher::dispatch_list.id},
    // 2 of EventDispatcher, 1 of DisplayObject, 3 of InteractiveObject, none of DisplayObjectContainer.
    {"flash.display", "Loader", "_contentLoaderInfo", 7, layout::flash::display::loader::_content_loader_info.id},
    {"flash.display", "Loader", "_uncaughtErrorEvents", 8, layout::flash::display::loader::_uncaught_error_events.id},
    {"flash.display", "Sprite", "_graphics", 7, layout::flash::display::sprite::_graphics.id},
    {"flash.display", "Shape", "_graphics", 4, layout::flash::display::shape::_graphics.id},
    {"flash.geom", "Point", "y", 2, layout::flash::geom::point::y.id},
    {"flash.geom", "Rectangle", "height", 4, layout::flash::geom::rectangle::height.id},
    {"flash.geom", "Matrix", "a", 1, layout::flash::geom::matrix::a.id},
    {"flash.geom", "Matrix", "ty", 6, layout::flash::geom::matrix::ty.id},
    {"flash.geom", "ColorTransform", "alphaMultiplier", 4, layout::flash::geom::color_transform::alpha_multiplier.id},
    {"flash.geom", "ColorTransform", "alphaOffset", 8, layout::flash::geom::color_transform::alpha_offset.id},
    {"flash.geom", "Transform", "displayObject", 1, layout::flash::geom::transform::display_object.id},
    {"flash.geom", "PerspectiveProjection", "center", 3, layout::flash::geom::perspective_projection::center.id},
    {"flash.geom", "Vector3D", "w", 1, layout::flash::geom::vector3d::w.id},
    {"flash.geom", "Vector3D", "z", 4, layout::flash::geom::vector3d::z.id},
    {"flash.filters", "BevelFilter", "type", 12, layout::flash::filters::bevel_filter::type.id},
    {"flash.filters", "ColorMatrixFilter", "_matrix", 1, layout::flash::filters::color_matrix_filter::_matrix.id},
    {"flash.filters", "ConvolutionFilter", "preserveAlpha", 9, layout::flash::filters::convolution_filter::preserve_alpha.id},
    {"flash.filters", "DisplacementMapFilter", "mapPoint", 6, layout::flash::filters::displacement_map_filter::map_point.id},
    {"flash.filters", "DropShadowFilter", "hideObject", 7, layout::flash::filters::drop_shadow_filter::hide_object.id},
    {"flash.filters", "GlowFilter", "strength", 8, layout::flash::filters::glow_filter::strength.id},
    {"flash.filters", "GradientGlowFilter", "_type", 11, layout::flash::filters::gradient_glow_filter::_type.id},
    {"flash.filters", "ShaderFilter", "_shader", 5, layout::flash::filters::shader_filter::_shader.id},
    {"flash.display", "GraphicsGradientFill", "_type", 8, layout::flash::display::graphics_gradient_fill::_type.id},
    {"flash.display", "GraphicsStroke", "thickness", 7, layout::flash::display::graphics_stroke::thickness.id},
    {"flash.display", "GraphicsTrianglePath", "vertices", 4, layout::flash::display::graphics_triangle_path::vertices.id},
    {"flash.display", "Shader", "_data", 1, layout::flash::display::shader::_data.id},
    {"flash.display", "ShaderInput", "_width", 5, layout::flash::display::shader_input::_width.id},
    {"flash.display", "ShaderParameter", "_value", 3, layout::flash::display::shader_parameter::_value.id},
    {"flash.ui", "GameInputDevice", "_caching", 7, layout::flash::ui::game_input_device::_caching.id},
    {"flash.ui", "GameInputControl", "_device", 3, layout::flash::ui::game_input_control::_device.id},
};
// clang-format on

TEST_F(DisplayLibraryTest, FixedSlotsSitWhereTheNativesReadThem) {
    run([](Activation& act) {
        for (const SlotCase& c : FIXED_SLOTS) {
            SCOPED_TRACE(std::string(c.package) + "." + std::string(c.cls) + "." + std::string(c.member));
            gc::Gc<ClassData> cls = library_class(act, c.package, c.cls);
            // A failed ASSERT returns from the lambda, so a missing class ends the whole table,
            // while a failed EXPECT lets the remaining rows run. The handle is dereferenced in
            // slot_index_of, hence the harder check.
            ASSERT_TRUE(cls);
            // The vtable counts slots from 0, ABC slot ids from 1.
            EXPECT_EQ(slot_index_of(cls, c.member), std::optional<uint32_t>(c.id - 1));
            // The check above ties the loaded class to the table, this one ties the header to it;
            // together they show that class and header agree. For Sprite's _graphics that is index
            // 6 in the vtable and 7 in both the header and the table.
            EXPECT_EQ(c.generated, c.id);
        }
    });
}

// The form is tested before the object is touched, and anything that is not a built-in error
// object gives nullopt. Compared with an expected id, nullopt is simply unequal, so callers need
// no check of their own.
std::optional<uint32_t> error_id(const Error& e) {
    if (e.record().form != ErrorRecord::Form::ErrorObject) return std::nullopt;
    auto* o = e.record().object.as<ErrorObjectData>();
    if (!o) return std::nullopt;
    return o->error_id();
}

TEST_F(DisplayLibraryTest, ClassesWithoutInstancesRefuseNew) {
    struct Case {
        std::string_view package, cls;
    };
    // The refusal has to belong to the exact class and must not pass to subclasses: Sprite derives
    // from the first three and BlurFilter from BitmapFilter, and the next test expects both to
    // construct.
    constexpr Case CASES[] = {
        {"flash.display", "DisplayObject"},
        {"flash.display", "InteractiveObject"},
        {"flash.display", "DisplayObjectContainer"},
        {"flash.display", "Stage"},
        {"flash.display", "Graphics"},
        {"flash.display", "LoaderInfo"},
        {"flash.text", "StaticText"},
        {"flash.display3D.textures", "CubeTexture"},
        {"flash.filters", "BitmapFilter"},
        {"flash.ui", "Keyboard"},
    };
    // The table is a local array that the loop binds by reference, so the lambda has to capture
    // it; FIXED_SLOTS is at namespace scope and needs no capture.
    run([&](Activation& act) {
        for (const Case& c : CASES) {
            SCOPED_TRACE(std::string(c.package) + "." + std::string(c.cls));
            auto cls = library_class_object(act, c.package, c.cls);
            ASSERT_TRUE(cls);
            auto made = cls->construct_with_args(act, {});
            // Must hold before made.error() is read. The id is then compared too, so that a
            // constructor failing for some other reason, such as a missing argument, does not
            // count as a refusal.
            ASSERT_FALSE(made.has_value());
            EXPECT_EQ(error_id(made.error()), std::optional<uint32_t>(2012));
        }
    });
}

TEST_F(DisplayLibraryTest, FilterClassesAndDisplayClassesConstructWithoutAPlayer) {
    struct Case {
        std::string_view package, cls;
    };
    // Without a player there is no display list: the display allocators make
    // plain instances of the class, and the filters are plain objects anyway.
    constexpr Case CASES[] = {
        {"flash.filters", "BlurFilter"}, {"flash.filters", "GradientGlowFilter"}, {"flash.display", "Sprite"},
        {"flash.display", "Shape"},      {"flash.display", "MovieClip"},          {"flash.geom", "Point"},
    };
    run([&](Activation& act) {
        for (const Case& c : CASES) {
            SCOPED_TRACE(std::string(c.package) + "." + std::string(c.cls));
            auto cls = library_class_object(act, c.package, c.cls);
            ASSERT_TRUE(cls);
            auto made = cls->construct_with_args(act, {});
            // gtest evaluates the streamed text only when the assertion fails, so error() is not
            // called on a result that holds a value.
            ASSERT_TRUE(made.has_value()) << made.error().debug_string();
            ASSERT_TRUE(made->is_object());
            // Success alone would not show which class the allocator used, so the instance is
            // checked against the definition behind the class object.
            EXPECT_TRUE(made->as_object().is_of_type(*cls->inner_class_definition()));
        }
    });
}

#else

// Keeps the suite visible as skipped where the header is absent, instead of having it vanish from
// the results. It may share its name with the fixture above because the two are never compiled
// together.
TEST(DisplayLibraryTest, NeedsTheGeneratedLibrary) {
    GTEST_SKIP() << "the class library is not generated in this build";
}

#endif

}  // namespace
}  // namespace vindle::avm2
