#pragma once
// `Metadata`: an annotation attached to a trait ([Name(key="value")]).

#include <optional>
#include <utility>
#include <vector>

#include "core/avm2/error.hpp"

namespace vindle::avm2 {

class TranslationUnit;

struct Metadata {
    common::AvmString name;
    // (key, value) in file order; a keyless item has the empty key.
    std::vector<std::pair<common::AvmString, common::AvmString>> items;

    // None for an empty index list.
    static Result<std::optional<std::vector<Metadata>>> from_abc_index(
        Activation& activation, TranslationUnit& unit,
        const std::vector<swf::avm2::Index<swf::avm2::Metadata>>& indices);

    void trace(gc::Tracer& t) const {
        t.visit(name.repr());
        for (const auto& [k, v] : items) {
            t.visit(k.repr());
            t.visit(v.repr());
        }
    }
};

}  // namespace vindle::avm2
