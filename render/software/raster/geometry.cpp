/*
 * Builds checked paths, maps them by an affine transform and prints both types as debug text. New
 * and transformed paths alike go through make, which checks the points and works out the bounds,
 * so the three fields agree. The points-per-verb table drives both that check and the printing
 * walk.
 */
#include "render/software/raster/geometry.hpp"

#include <fmt/format.h>

#include <cmath>

namespace vindle::render_software::raster {

namespace {

size_t points_of(Path::Verb v) {
    switch (v) {
        case Path::Verb::Move:
        case Path::Verb::Line: return 1;
        case Path::Verb::Quad: return 2;
        case Path::Verb::Cubic: return 3;
        case Path::Verb::Close: return 0;
    }
    return 0;
}

// Rust-like float text: whole numbers keep a ".0".
std::string float_text(float v) {
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e16f) return fmt::format("{:.1f}", v);
    return fmt::format("{}", v);
}

}  // namespace

std::string Affine::debug_text() const {
    return fmt::format("Affine(sx: {}, kx: {}, ky: {}, sy: {}, tx: {}, ty: {})", float_text(sx),
                       float_text(kx), float_text(ky), float_text(sy), float_text(tx), float_text(ty));
}

std::optional<Path> Path::make(std::vector<Verb> verbs, std::vector<std::array<float, 2>> points) {
    if (verbs.empty()) return std::nullopt;
    size_t need = 0;
    for (Verb v : verbs) need += points_of(v);
    // The count must match exactly, so surplus points fail too: Move, Quad, Close needs 1 + 2 + 0
    // = 3.
    if (need != points.size()) return std::nullopt;
    Path p;
    if (!points.empty()) {
        float x0 = points[0][0], y0 = points[0][1], x1 = x0, y1 = y0;
        for (const auto& q : points) {
            // Tested point by point because fmin and fmax drop a NaN operand, so the bounds alone
            // would not reveal one.
            if (!std::isfinite(q[0]) || !std::isfinite(q[1])) return std::nullopt;
            x0 = std::fmin(x0, q[0]);
            y0 = std::fmin(y0, q[1]);
            x1 = std::fmax(x1, q[0]);
            y1 = std::fmax(y1, q[1]);
        }
        p.bounds_ = {x0, y0, x1, y1};
    }
    p.verbs_ = std::move(verbs);
    p.points_ = std::move(points);
    return p;
}

std::optional<Path> Path::transformed(const Affine& t) const {
    std::vector<std::array<float, 2>> pts;
    pts.reserve(points_.size());
    for (const auto& q : points_) pts.push_back(t.apply(q[0], q[1]));
    // Finite points can still overflow to infinity under a large scale; make then returns none.
    return make(verbs_, std::move(pts));
}

std::string Path::debug_text() const {
    std::string out = "Path(";
    size_t k = 0;
    for (size_t i = 0; i < verbs_.size(); ++i) {
        if (i > 0) out += ' ';
        // Indexed by the verb's numeric value, so the order must follow the enum.
        static constexpr const char* NAMES[] = {"Move", "Line", "Quad", "Cubic", "Close"};
        out += NAMES[static_cast<size_t>(verbs_[i])];
        const size_t n = points_of(verbs_[i]);
        if (n > 0) {
            out += '(';
            // k runs on across verbs; make's count check keeps it inside points_.
            for (size_t j = 0; j < n; ++j, ++k) {
                if (j > 0) out += ", ";
                out += float_text(points_[k][0]) + ", " + float_text(points_[k][1]);
            }
            out += ')';
        }
    }
    return out + ")";
}

}  // namespace vindle::render_software::raster
