// BitmapData.applyFilter through the software renderer against the CPU filter
// engine run on the same pixels: a colour matrix and convolutions (filters
// that do not grow the image), over the whole source and over a part of it
// placed at a point. The bytes must be equal.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/filters.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/bitmap_data_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/bitmap/bitmap_data.hpp"
#include "core/context.hpp"
#include "render/software/backend.hpp"
#include "render/software/filters/filters.hpp"
#include "render/software/raster/surface.hpp"

namespace vindle::avm2 {
namespace {

// The sides differ, so an index that mixes up rows and columns gives wrong pixels. Pixel (x, y) is
// at y * W + x throughout.
constexpr uint32_t W = 13, H = 9;

// Looks a built-in class up in the player globals' domain, so the globals must be loaded first. A
// failed lookup gives an empty ClassObject, and the callers construct from the result directly, so
// the names passed in must exist.
ClassObject library_class(Activation& act, std::string_view package, std::string_view name) {
    Namespace ns =
        Namespace::package(act.gc(), act.strings().intern_static(package), ApiVersion::VM_INTERNAL);
    auto value = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                           QName(ns, act.strings().intern_static(name)));
    return value && value->is_object() ? *ClassObject::from_object(value->as_object()) : ClassObject();
}

Value numbers(Activation& act, const std::vector<double>& values) {
    std::vector<Value> v;
    for (double d : values) v.push_back(Value::number(d));
    return Value::object(array_from_storage(act, ArrayStorage::from_args(v)));
}

// Random premultiplied pixels (every channel at most its alpha).
std::vector<bitmap::Color> random_pixels(std::mt19937& rng) {
    std::vector<bitmap::Color> out(W * H);
    for (auto& c : out) {
        const uint32_t a = rng() % 4 == 0 ? 255 : rng() % 256;
        // rng() % (a + 1) lies in 0..a, which keeps the colour premultiplied: alpha 0 forces all
        // three channels to 0. The compiler may draw the channels in another order, but both sides
        // of the test use the same pixels.
        c = bitmap::Color::rgba(static_cast<uint8_t>(rng() % (a + 1)), static_cast<uint8_t>(rng() % (a + 1)),
                                static_cast<uint8_t>(rng() % (a + 1)), static_cast<uint8_t>(a));
    }
    return out;
}

struct Case {
    const char* name;
    const char* filter_class;
    std::vector<double> matrix;  // the filter's matrix argument
    // Flags are held as numbers too: true becomes 1 and reaches the constructor as a Number.
    std::vector<double> rest;    // the arguments after it
    // The source rectangle. It must lie inside W by H, since the expected side reads the pixels
    // without a bounds check.
    uint32_t x, y, width, height;
    int32_t dest_x, dest_y;
};

TEST(BitmapApplyFilter, EqualsTheCpuFilterEngineOnTheSamePixels) {
    // Four rows of five: red takes blue, green stays, blue takes red, and alpha becomes 0.5 *
    // alpha + 20, so 200 gives 120 and 0 gives 20.
    const std::vector<double> swap = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0.5, 20};
    // The weights sum to 5 - 4 = 1, so with divisor 1 and bias 0 an evenly coloured area keeps its
    // colour and only edges change.
    const std::vector<double> sharpen = {0, -1, 0, -1, 5, -1, 0, -1, 0};
    const Case cases[] = {
        {"colour matrix, whole", "ColorMatrixFilter", swap, {}, 0, 0, W, H, 0, 0},
        {"colour matrix, part at a point", "ColorMatrixFilter", swap, {}, 2, 1, 7, 5, 4, 3},
        {"convolution, clamped", "ConvolutionFilter", sharpen, {1, 0, true, true}, 0, 0, W, H, 0, 0},
        {"convolution, colour border, bias",
         "ConvolutionFilter",
         sharpen,
         {2, 16, false, false, 0xFF8000, 0.5},
         0,
         0,
         W,
         H,
         0,
         0},
        {"convolution, part at a point", "ConvolutionFilter", sharpen, {1, 0, true, true}, 3, 2, 6, 6, 5, 1},
    };
    gc::Arena<testing::TestRoot> arena([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); });
    arena.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
        Activation act = Activation::from_nothing(*root.avm2, mc);
        // Must come before the first library_class call, which searches the domain this fills.
        Avm2::load_player_globals(act);
        root.avm2->error_builder = &globals::library_error_builder();
        render_software::SoftwareRenderBackend backend(render::ViewportDimensions{64, 64, 1.0},
                                                       render_software::BackendOptions{false, false, 1});
        UpdateContext context(mc, root.interner);
        context.avm2 = root.avm2.get();
        context.renderer = &backend;
        act.context = &context;
        // The fixed seed gives the same numbers on each run. The generator runs on from case to
        // case, so a new row in the middle of the table changes the pixels of the rows after it.
        std::mt19937 rng(93);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::vector<bitmap::Color> pixels = random_pixels(rng);
            auto source = bitmap::BitmapData::new_with_pixels(mc, W, H, true, pixels);
            auto target = bitmap::BitmapData::create(mc, W, H, true, 0);
            Object source_object = BitmapDataObject::from_bitmap_data(act, source);
            Object target_object = BitmapDataObject::from_bitmap_data(act, target);
            std::vector<Value> filter_args;
            // The convolution takes its matrix's width and height before the matrix; the colour
            // matrix filter takes the matrix alone.
            if (std::string_view(c.filter_class) == "ConvolutionFilter") {
                filter_args = {Value::number(3), Value::number(3), numbers(act, c.matrix)};
            } else {
                filter_args = {numbers(act, c.matrix)};
            }
            for (double d : c.rest) filter_args.push_back(Value::number(d));
            auto filter =
                library_class(act, "flash.filters", c.filter_class).construct_with_args(act, filter_args);
            ASSERT_TRUE(filter);
            const Value rect_args[] = {Value::number(c.x), Value::number(c.y), Value::number(c.width),
                                       Value::number(c.height)};
            const Value point_args[] = {Value::number(c.dest_x), Value::number(c.dest_y)};
            const Value args[] = {
                Value::object(source_object),
                *library_class(act, "flash.geom", "Rectangle").construct_with_args(act, rect_args),
                *library_class(act, "flash.geom", "Point").construct_with_args(act, point_args), *filter};
            Multiname apply = Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                                   common::AvmString::new_utf8(mc, "applyFilter"));
            ASSERT_TRUE(call_property(act, Value::object(target_object), apply, args));
            // Has to precede the read of the target's pixels below, so that what the backend drew
            // takes part in the comparison.
            target.sync(&backend);

            // The engine on the same pixels: the rectangle's pixels filtered,
            // then placed at the point in a transparent target.
            auto converted = FilterAvm2Ext::from_avm2_object(act, filter->as_object());
            ASSERT_TRUE(converted && *converted);
            std::vector<uint32_t> part;
            // Copies the rectangle row by row. With x = 2 and y = 1 the first pixel read is 1 * 13
            // + 2 = 15.
            for (uint32_t j = 0; j < c.height; ++j)
                for (uint32_t i = 0; i < c.width; ++i) part.push_back(pixels[(c.y + j) * W + c.x + i].value);
            // The surface holds the rectangle alone, so the convolution meets its border at the
            // rectangle's edge. The test thereby requires applyFilter not to draw on source pixels
            // outside the rectangle.
            auto surface = render_software::raster::Surface::from_words(c.width, c.height, part);
            ASSERT_TRUE(surface);
            std::vector<render::Filter> list{**converted};
            (void)render_software::filters::apply(*surface, list);
            std::vector<uint32_t> want(W * H, 0);
            // The loop below takes c.width as the row length, which holds only for filters that
            // keep the image's size.
            const auto bytes = surface->pixels();
            for (uint32_t j = 0; j < c.height; ++j)
                for (uint32_t i = 0; i < c.width; ++i) {
                    // The sum is unsigned, so a position left of or above the target wraps to a
                    // huge value and the one test below skips it: -1 + 0 is 4294967295, while -1 +
                    // 1 is 0 and is kept.
                    const uint32_t tx = c.dest_x + i, ty = c.dest_y + j;
                    if (tx >= W || ty >= H) continue;
                    uint32_t word;
                    std::memcpy(&word, bytes.data() + (size_t{j} * c.width + i) * 4, 4);
                    want[ty * W + tx] = word;
                }
            std::vector<uint32_t> got;
            for (const bitmap::Color& p : target.read()->pixels) got.push_back(p.value);
            EXPECT_EQ(got, want);
        }
        act.context = nullptr;
    });
}

}  // namespace
}  // namespace vindle::avm2
