#pragma once
// Case mapping, case closure and Unicode property lookup (Unicode 15.1).

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "regex/codepointset.hpp"

namespace vindle::regex {

// Simple case folding (CaseFolding.txt statuses C and S), or c itself.
uint32_t fold(uint32_t c);
// Simple upper-case mapping (UnicodeData.txt), or c itself.
uint32_t uppercase(uint32_t c);

inline bool is_scalar_value(uint32_t c) { return c <= CODE_POINT_MAX && (c < 0xD800 || c > 0xDFFF); }
// The halves of a UTF-16 surrogate pair.
inline bool is_high_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool is_low_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

struct UTF8CharProperties {
    // The canonical case form used for case-insensitive comparison: fold(c) in
    // unicode mode, uppercase(c) otherwise; c itself when that is not a scalar value.
    static uint32_t fold(uint32_t c, bool unicode) {
        uint32_t r = unicode ? regex::fold(c) : regex::uppercase(c);
        return is_scalar_value(r) ? r : c;
    }
};

// Every code point whose mapping (by the fold table when `use_fold`, else by the
// upper-case table) is `target`, in ascending order.
std::vector<uint32_t> case_preimages(uint32_t target, bool use_fold);

// The set closed under simple case folding (always the fold table).
CodePointSet add_icase_code_points(CodePointSet set);

enum class PropertyKind : uint8_t { None, GeneralCategory, Script, ScriptExtensions };

using PropertyStrings = std::vector<std::vector<uint32_t>>;
using UnicodeProperty = std::variant<CodePointSet, PropertyStrings>;

bool unicode_property_value_general_category_from_str(std::string_view name);
bool unicode_property_value_script_from_str(std::string_view name);
std::optional<UnicodeProperty> unicode_property_from_str(std::string_view name, PropertyKind kind,
                                                         bool unicode_sets);

bool is_id_start(uint32_t c);
bool is_id_continue(uint32_t c);

}  // namespace vindle::regex
