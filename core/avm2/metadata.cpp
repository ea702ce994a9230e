/*
 * Turns a trait's annotation indices into names and key/value strings, checking each index against
 * the file's table and reading the texts from the unit's string pool. The first bad entry fails
 * the whole call, so no partial list gets out.
 */
#include "core/avm2/metadata.hpp"

#include <fmt/format.h>

#include "core/avm2/avm2.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/script.hpp"

namespace vindle::avm2 {

namespace sa = swf::avm2;

Result<std::optional<std::vector<Metadata>>> Metadata::from_abc_index(
    Activation& activation, TranslationUnit& unit, const std::vector<sa::Index<sa::Metadata>>& indices) {
    if (indices.empty()) return std::nullopt;
    const auto& all = unit.abc().metadata;
    std::vector<Metadata> out;
    out.reserve(indices.size());
    for (auto i : indices) {
        if (i.value >= all.size()) return fail(make_error_1107(activation));
        const sa::Metadata& md = all[i.value];
        // Index 0 names no string, so a nameless annotation is refused. The error's size counts
        // that reserved entry: with 10 stored strings it reports index 0 and size 11.
        if (md.name.value == 0)
            return fail(make_error_1032(activation, 0, unit.abc().constant_pool.strings.size() + 1));
        Metadata m;
        m.name = VINDLE_TRY(unit.pool_string(md.name.value, activation)).as_string();
        for (const auto& item : md.items) {
            auto key = VINDLE_TRY(unit.pool_string(item.key.value, activation));
            auto value = VINDLE_TRY(unit.pool_string(item.value.value, activation));
            m.items.emplace_back(key.as_string(), value.as_string());
        }
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace vindle::avm2
