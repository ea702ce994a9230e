#pragma once
// Cairo's path of a fixture glyph, the reference the text tests draw against:
// font units scaled by `k` and rounded to whole units as the glyph's shape
// records are, y up in the font and down in cairo, quadratic curves raised to
// cubic ones.
#include <cairo.h>

#include <cmath>
#include <utility>

#include "core/tests/font/outline_util.hpp"

namespace vindle::timeline_test {

inline void cairo_glyph_path(cairo_t* cr, const Outline& glyph, double k) {
    double cx = 0, cy = 0;
    auto pt = [&](double fx, double fy) {
        return std::pair<double, double>{double(std::lround(fx * k)), double(std::lround(-fy * k))};
    };
    for (const auto& c : glyph.cmds) {
        if (c.op == 'M' || c.op == 'L') {
            auto [px, py] = pt(c.v[0], c.v[1]);
            (c.op == 'M' ? cairo_move_to : cairo_line_to)(cr, px, py);
            cx = px, cy = py;
        } else if (c.op == 'Q') {
            auto [qx, qy] = pt(c.v[0], c.v[1]);
            auto [px, py] = pt(c.v[2], c.v[3]);
            cairo_curve_to(cr, cx + 2.0 / 3 * (qx - cx), cy + 2.0 / 3 * (qy - cy), px + 2.0 / 3 * (qx - px),
                           py + 2.0 / 3 * (qy - py), px, py);
            cx = px, cy = py;
        } else if (c.op == 'Z') {
            cairo_close_path(cr);
        }
    }
}

}  // namespace vindle::timeline_test
