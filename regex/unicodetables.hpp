#pragma once
// Constant Unicode 15.1 tables of the regular-expression engine, generated into
// unicodetables.cpp by tools/gen_unicode_tables.mjs (which says how to rerun it).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vindle::regex::tables {

// One run of a case mapping. Word 0: start code point in the upper 20 bits, length
// (last - start, 0..4095) in the lower 12. Word 1: signed delta in the upper 28
// bits, stride mask in the lower 4: a code point c of the run is mapped to
// c + delta only when (c - start) & mask is 0; all others map to themselves.
struct CaseEntry {
    uint32_t w0;
    uint32_t w1;
};

struct Range {
    uint32_t first;
    uint32_t last;
};

struct RangeTable {
    const Range* data;
    size_t len;
};

struct NamedTable {
    std::string_view name;
    RangeTable table;
};

// A property of strings: `count` strings in UTF-8, separated by '\n'.
struct NamedStrings {
    std::string_view name;
    size_t count;
    size_t bytes;
    const char* text;
};

extern const CaseEntry FOLD_TABLE[];
extern const size_t FOLD_TABLE_LEN;
extern const CaseEntry UPPER_TABLE[];
extern const size_t UPPER_TABLE_LEN;

extern const NamedTable GENERAL_CATEGORY[];
extern const size_t GENERAL_CATEGORY_LEN;
extern const NamedTable SCRIPT[];
extern const size_t SCRIPT_LEN;
extern const NamedTable SCRIPT_EXTENSIONS[];
extern const size_t SCRIPT_EXTENSIONS_LEN;
extern const NamedTable BINARY_PROPERTY[];
extern const size_t BINARY_PROPERTY_LEN;
extern const NamedStrings STRING_PROPERTY[];
extern const size_t STRING_PROPERTY_LEN;

}  // namespace vindle::regex::tables
