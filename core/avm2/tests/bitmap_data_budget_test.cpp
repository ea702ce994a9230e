// BitmapData against the pixel budget: a size within the limits that the
// budget refuses is an invalid BitmapData, and copies or pixel lists whose
// memory cannot be had throw MemoryError instead of ending the process.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/bitmap/bitmap_data.hpp"

namespace vindle::avm2 {
namespace {

// Gives an empty ClassObject when the lookup fails or finds something other than a class, so
// callers check the result before constructing with it.
ClassObject library_class(Activation& act, std::string_view package, std::string_view name) {
    Namespace ns =
        Namespace::package(act.gc(), act.strings().intern_static(package), ApiVersion::VM_INTERNAL);
    auto value = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                           QName(ns, act.strings().intern_static(name)));
    if (!value || !value->is_object()) return ClassObject();
    auto co = ClassObject::from_object(value->as_object());
    return co ? *co : ClassObject();
}

// An ActionScript error comes back in the Result, which lets outcome describe it.
Result<Value> call(Activation& act, Value receiver, std::string_view name, std::span<const Value> args) {
    Multiname m = Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                       common::AvmString::new_utf8(act.gc(), name));
    return call_property(act, receiver, m, args);
}

// "ok", or the class of the thrown error and its message.
std::string outcome(Activation& act, const Result<Value>& r) {
    if (r) return "ok";
    const Value thrown = r.error().script_value();
    // A thrown primitive has no instance class to name, so its text is used alone.
    if (!thrown.is_object()) return r.error().to_string(act);
    const std::string text = r.error().to_string(act);
    // Swaps whatever stands before the first colon for the qualified class name. The later colon
    // in "Error #1000: ..." is kept, and the package shows, as in flash.errors::MemoryError.
    return thrown.as_object().instance_class()->name.to_qualified_name_no_mc() + text.substr(text.find(':'));
}

// The budget in force for one test; the default comes back afterwards.
struct BudgetScope {
    // The old budget is saved in the initializer list, before the body replaces it. The destructor
    // also runs when an ASSERT leaves the test early, and undoes the direct set_pixel_budget calls
    // made further down.
    explicit BudgetScope(uint64_t bytes) : saved(bitmap::pixel_budget()) { bitmap::set_pixel_budget(bytes); }
    ~BudgetScope() { bitmap::set_pixel_budget(saved); }
    uint64_t saved;
};

TEST(BitmapDataBudget, RefusedPixelsThrowInsteadOfEndingTheProcess) {
    gc::Arena<testing::TestRoot> arena([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); });
    arena.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
        Activation act = Activation::from_nothing(*root.avm2, mc);
        Avm2::load_player_globals(act);
        // Makes errors instances of the loaded library's classes, whose names the expectations
        // below compare.
        root.avm2->error_builder = &globals::library_error_builder();
        ClassObject bitmap_data = library_class(act, "flash.display", "BitmapData");
        ClassObject rectangle = library_class(act, "flash.geom", "Rectangle");
        ASSERT_TRUE(bitmap_data);
        ASSERT_TRUE(rectangle);
        const auto make = [&](double w, double h) {
            const Value args[] = {Value::number(w), Value::number(h), Value::boolean(true),
                                  Value::from_u32(0)};
            return bitmap_data.construct_with_args(act, args);
        };
        auto small = make(64, 64);
        ASSERT_TRUE(small) << outcome(act, small);
        // Read after small is made, so the room added below is on top of what small already uses.
        const uint64_t live = bitmap::PixelCharge::live_bytes();
        // Room for 100 x 100 pixels more than are live now.
        BudgetScope budget(live + 100 * 100 * 4);
        // At 4 bytes a pixel this needs 40,000 bytes, exactly the room left: reaching the budget
        // is allowed.
        EXPECT_EQ(outcome(act, make(100, 100)), "ok");
        // Needs 40,400 bytes, so it is refused whether or not the bitmap before it is still
        // counted.
        EXPECT_EQ(outcome(act, make(101, 100)), "ArgumentError: Error #2015: Invalid BitmapData.");

        // Live bytes are read again at each step, as earlier bitmaps may still be counted. The
        // clone needs 16,384 bytes and finds 16,380, one pixel too few.
        bitmap::set_pixel_budget(bitmap::PixelCharge::live_bytes() + 64 * 64 * 4 - 4);
        EXPECT_EQ(outcome(act, call(act, *small, "clone", {})),
                  "flash.errors::MemoryError: Error #1000: The system is out of memory.");
        // The same size as small, because compare answers bitmaps of different sizes with a number
        // and not a result bitmap.
        const Value other_args[] = {Value::number(64), Value::number(64), Value::boolean(true),
                                    Value::from_u32(1)};
        // Exact room for the second bitmap; the limit is then set again, one pixel short of what
        // compare needs for its result.
        bitmap::set_pixel_budget(bitmap::PixelCharge::live_bytes() + 64 * 64 * 4);
        auto other = bitmap_data.construct_with_args(act, other_args);
        ASSERT_TRUE(other) << outcome(act, other);
        bitmap::set_pixel_budget(bitmap::PixelCharge::live_bytes() + 64 * 64 * 4 - 4);
        EXPECT_EQ(outcome(act, call(act, *small, "compare", std::span<const Value>(&*other, 1))),
                  "flash.errors::MemoryError: Error #1000: The system is out of memory.");
        // With the missing 4 bytes back the same clone succeeds, which shows that the refusals
        // left small usable.
        bitmap::set_pixel_budget(bitmap::PixelCharge::live_bytes() + 64 * 64 * 4);
        EXPECT_EQ(outcome(act, call(act, *small, "clone", {})), "ok");
    });
}

}  // namespace
}  // namespace vindle::avm2
