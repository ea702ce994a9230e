/*
 * Maps code points between cases and looks up Unicode properties from constant tables. Single
 * mappings use a binary search over packed runs; the inverse mapping and the case closure walk the
 * whole table, which is ordered by source code point and not by result. Property lookups find a
 * table by name and copy it into a set or a list of strings, while the identifier tests search
 * their table in place.
 */
#include "regex/unicode.hpp"

#include <algorithm>
#include <span>

#include "regex/unicodetables.hpp"

namespace vindle::regex {
namespace {

struct Entry {
    uint32_t start, length, mask;
    int32_t delta;
};

// The cast to a signed type comes before the shift, so that the shift copies the sign bit and a
// negative delta survives.
Entry decode(const tables::CaseEntry& e) {
    return Entry{e.w0 >> 12, e.w0 & 0xFFF, e.w1 & 0xF, static_cast<int32_t>(e.w1) >> 4};
}

// Needs a table sorted by start, as only the last run starting at or before c is tried. In a run
// with start 0x100, mask 1 and delta 1, 0x100 has offset 0 and becomes 0x101, while 0x101 has
// offset 1 and is returned unchanged.
uint32_t map_case(std::span<const tables::CaseEntry> table, uint32_t c) {
    // Last entry whose start is at most c.
    size_t lo = 0, hi = table.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if ((table[mid].w0 >> 12) <= c)
            lo = mid + 1;
        else
            hi = mid;
    }
    // c lies before the first run, so there is no entry lo - 1 to read.
    if (lo == 0) return c;
    Entry e = decode(table[lo - 1]);
    if (c > e.start + e.length) return c;
    if (((c - e.start) & e.mask) != 0) return c;
    return static_cast<uint32_t>(static_cast<int64_t>(c) + e.delta);
}

std::span<const tables::CaseEntry> fold_table() { return {tables::FOLD_TABLE, tables::FOLD_TABLE_LEN}; }
std::span<const tables::CaseEntry> upper_table() { return {tables::UPPER_TABLE, tables::UPPER_TABLE_LEN}; }

CodePointSet to_set(const tables::RangeTable& t) {
    std::vector<Interval> ivs(t.len);
    for (size_t i = 0; i < t.len; ++i) ivs[i] = Interval{t.data[i].first, t.data[i].last};
    return CodePointSet(std::move(ivs));
}

const tables::NamedTable* find(const tables::NamedTable* list, size_t len, std::string_view name) {
    for (size_t i = 0; i < len; ++i)
        if (list[i].name == name) return &list[i];
    return nullptr;
}

// Needs ranges in ascending order without overlap; both ends of a range count as inside.
bool in_table(const tables::RangeTable& t, uint32_t c) {
    size_t lo = 0, hi = t.len;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (t.data[mid].last < c)
            lo = mid + 1;
        else if (t.data[mid].first > c)
            hi = mid;
        else
            return true;
    }
    return false;
}

const tables::RangeTable& binary_table(std::string_view name) {
    return find(tables::BINARY_PROPERTY, tables::BINARY_PROPERTY_LEN, name)->table;
}

// Reads one well-formed UTF-8 sequence and leaves p just after it. The lead byte gives the number
// of further bytes and, through 0x3F >> extra, its own payload bits: for E2 83 A3, c goes from 2
// to 0x83 to 0x20E3.
uint32_t decode_utf8(const unsigned char*& p) {
    uint32_t b = *p++;
    if (b < 0x80) return b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    uint32_t c = b & (0x3F >> extra);
    while (extra--) c = (c << 6) | (*p++ & 0x3F);
    return c;
}

}  // namespace

uint32_t fold(uint32_t c) { return map_case(fold_table(), c); }
uint32_t uppercase(uint32_t c) { return map_case(upper_table(), c); }

std::vector<uint32_t> case_preimages(uint32_t target, bool use_fold) {
    std::vector<uint32_t> out;
    for (const tables::CaseEntry& raw : use_fold ? fold_table() : upper_table()) {
        Entry e = decode(raw);
        // Solves start + j + delta = target for the offset j, in 64 bits because it may be
        // negative. For 0x212A, which folds to 0x6B, delta is -0x20BF and a run starting there
        // gives j = 0.
        int64_t j = static_cast<int64_t>(target) - e.delta - e.start;
        if (j < 0 || j > static_cast<int64_t>(e.length)) continue;
        if ((static_cast<uint32_t>(j) & e.mask) != 0) continue;
        out.push_back(e.start + static_cast<uint32_t>(j));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The first pass adds the folded form of each member, the second adds what folds into that larger
// set. Each pass reads one set and adds to a copy, so the intervals being walked do not change.
// With {0xDF} the first pass adds nothing new and the second finds 0x1E9E.
CodePointSet add_icase_code_points(CodePointSet set) {
    CodePointSet t = set;
    auto table = fold_table();
    for (const Interval& iv : set.intervals()) {
        for (const tables::CaseEntry& raw : table) {
            Entry e = decode(raw);
            uint32_t lo = std::max(iv.first, e.start), hi = std::min(iv.last, e.start + e.length);
            for (uint32_t c = lo; c <= hi && lo <= hi; ++c)
                if (((c - e.start) & e.mask) == 0) t.add_one(static_cast<uint32_t>(int64_t{c} + e.delta));
        }
    }
    CodePointSet r = t;
    for (const Interval& iv : t.intervals()) {
        for (const tables::CaseEntry& raw : table) {
            Entry e = decode(raw);
            // A run that maps to itself could only add points already in the set.
            if (e.delta == 0) continue;
            int64_t tfirst = int64_t{e.start} + e.delta, tlast = tfirst + e.length;
            if (tlast < iv.first || tfirst > iv.last) continue;
            for (uint32_t j = 0; j <= e.length; ++j) {
                if ((j & e.mask) != 0) continue;
                int64_t f = tfirst + j;
                if (f >= iv.first && f <= iv.last) r.add_one(e.start + j);
            }
        }
    }
    return r;
}

bool unicode_property_value_general_category_from_str(std::string_view name) {
    return find(tables::GENERAL_CATEGORY, tables::GENERAL_CATEGORY_LEN, name) != nullptr;
}

bool unicode_property_value_script_from_str(std::string_view name) {
    return find(tables::SCRIPT, tables::SCRIPT_LEN, name) != nullptr;
}

std::optional<UnicodeProperty> unicode_property_from_str(std::string_view name, PropertyKind kind,
                                                         bool unicode_sets) {
    const tables::NamedTable* t = nullptr;
    switch (kind) {
        case PropertyKind::GeneralCategory:
            t = find(tables::GENERAL_CATEGORY, tables::GENERAL_CATEGORY_LEN, name);
            break;
        case PropertyKind::Script: t = find(tables::SCRIPT, tables::SCRIPT_LEN, name); break;
        case PropertyKind::ScriptExtensions:
            t = find(tables::SCRIPT_EXTENSIONS, tables::SCRIPT_EXTENSIONS_LEN, name);
            break;
        case PropertyKind::None:
            // Binary properties come first, then strings if unicode_sets allows them, and general
            // categories last. A bare Lu is therefore found, but a script name needs its kind.
            t = find(tables::BINARY_PROPERTY, tables::BINARY_PROPERTY_LEN, name);
            if (!t && unicode_sets) {
                for (size_t i = 0; i < tables::STRING_PROPERTY_LEN; ++i) {
                    const tables::NamedStrings& s = tables::STRING_PROPERTY[i];
                    if (s.name != name) continue;
                    PropertyStrings out;
                    out.reserve(s.count);
                    const auto* p = reinterpret_cast<const unsigned char*>(s.text);
                    const auto* end = p + s.bytes;
                    std::vector<uint32_t> cur;
                    while (p < end) {
                        if (*p == '\n') {
                            out.push_back(std::move(cur));
                            cur.clear();
                            ++p;
                            continue;
                        }
                        cur.push_back(decode_utf8(p));
                    }
                    // No line feed follows the last string, so it is still in cur when the loop
                    // ends.
                    out.push_back(std::move(cur));
                    return UnicodeProperty(std::move(out));
                }
            }
            if (!t) t = find(tables::GENERAL_CATEGORY, tables::GENERAL_CATEGORY_LEN, name);
            break;
    }
    if (!t) return std::nullopt;
    return UnicodeProperty(to_set(t->table));
}

bool is_id_start(uint32_t c) {
    // The search by name runs on the first call only; later calls go straight to the binary
    // search.
    static const tables::RangeTable& t = binary_table("ID_Start");
    return in_table(t, c);
}

bool is_id_continue(uint32_t c) {
    static const tables::RangeTable& t = binary_table("ID_Continue");
    return in_table(t, c);
}

}  // namespace vindle::regex
