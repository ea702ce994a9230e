#pragma once
// Helpers shared by the strip drawing layer's source files.

#include <memory>
#include <span>
#include <string>

#include <spdlog/spdlog.h>

#include "render/software/raster/shape.hpp"
#include "render/vector-rasterizer/geometry.hpp"

namespace vindle::render_software::tarnstrip {

std::shared_ptr<spdlog::logger> log();

// Appends `path` mapped by `t` to `out`.
void append_transformed(tarnstrip_cpu::BezPath& out, const tarnstrip_cpu::BezPath& path,
                        const tarnstrip_cpu::Affine& t);

// Mask gathering: a shape's fill outlines, a rectangle (0, 0, w, h), under `t`.
void collect_shape(tarnstrip_cpu::BezPath& mask, const ShapeData& shape, const tarnstrip_cpu::Affine& t);
void collect_rect(tarnstrip_cpu::BezPath& mask, const tarnstrip_cpu::Affine& t, double w, double h);

// Colour-transforms premultiplied RGBA8 pixels in place, as a tinted copy is
// made: the float rule (through tables above 65,535 pixels unless `tables_off`)
// when an additive term is set, else the integer rule.
void tint_pixels(std::span<uint8_t> pixels, const swf::ColorTransform& ct, bool tables_off);

}  // namespace vindle::render_software::tarnstrip
