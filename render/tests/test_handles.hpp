/*
 * Supplies stub bitmap and shape handles whose state queries give constant answers, so that a test
 * can hold a handle without a real renderer resource. The two factory functions wrap the stubs in
 * the handle types, and a bitmap's name comes back as its debug text.
 */
#pragma once
// Small handle implementations for tests.

#include <string>

#include "render/handles.hpp"

namespace vindle::render::rtest {

struct TestBitmapImpl : BitmapHandleImpl {
    std::string name;
    explicit TestBitmapImpl(std::string n = "TestBitmap") : name(std::move(n)) {}
    std::string debug_text() const override { return name; }
    bool is_lost() const override { return false; }
    bool needs_remaking() const override { return false; }
};

struct TestShapeImpl : ShapeHandleImpl {
    std::string debug_text() const override { return "TestShape"; }
    bool is_missing_bitmaps() const override { return false; }
    bool needs_remaking() const override { return false; }
    bool is_fixed() const override { return true; }
};

inline BitmapHandle test_bitmap(std::string name = "TestBitmap") {
    return BitmapHandle::make<TestBitmapImpl>(std::move(name));
}
inline ShapeHandle test_shape() { return ShapeHandle::make<TestShapeImpl>(); }

}  // namespace vindle::render::rtest
