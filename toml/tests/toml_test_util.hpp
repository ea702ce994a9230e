/*
 * Reads fixture files and turns a parsed document into sorted text lines of path, kind and value,
 * so that two documents can be compared as strings. dump starts at the root table, and dump_table
 * and dump_item call each other down the tree, passing the path along and adding to one shared
 * list of lines. Differences in layout, key order and inline or section form do not show in the
 * result.
 */
#pragma once
// Helpers shared by the TOML tests: reading fixtures and dumping a document's
// values in the line form of toml_dump.py.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "toml/toml.hpp"

namespace vindle::toml::testing {

// Binary mode keeps "\r\n" as it is on each platform, which the byte-for-byte comparisons need. A
// file that cannot be opened gives an empty string, not an error.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Hex keeps tabs, line breaks and dots in keys or strings from being mistaken for the separators
// of the dump. The bytes are taken as unsigned so that each gives two digits: "ab" becomes "6162".
inline std::string hex(std::string_view s) {
    std::string out;
    for (unsigned char c : s) out += fmt::format("{:02x}", c);
    return out;
}

// Declared ahead because tables and items dump each other.
inline void dump_item(const Item& item, const std::string& path, std::vector<std::string>& out);

inline void dump_table(const Table& t, const std::string& path, std::vector<std::string>& out) {
    out.push_back(fmt::format("{}\ttable\t{}", path, t.size()));
    // The root path is empty, so the key "a" at the top has the path ".61".
    for (const auto& e : t.entries()) dump_item(e.item, path + "." + hex(e.key), out);
}

inline void dump_item(const Item& item, const std::string& path, std::vector<std::string>& out) {
    switch (item.kind()) {
        case Kind::String: out.push_back(fmt::format("{}\tstring\t{}", path, hex(*item.as_string()))); break;
        case Kind::Integer: out.push_back(fmt::format("{}\tinteger\t{}", path, *item.as_integer())); break;
        case Kind::Float: {
            double f = *item.as_float();
            uint64_t bits;
            // Writing the bits compares floats exactly and tells -0.0 from 0.0. NaN is written by
            // name, so its sign and payload do not count.
            std::memcpy(&bits, &f, 8);
            out.push_back(
                fmt::format("{}\tfloat\t{}", path, std::isnan(f) ? "nan" : fmt::format("{:016x}", bits)));
            break;
        }
        case Kind::Boolean:
            out.push_back(fmt::format("{}\tboolean\t{}", path, *item.as_bool() ? "true" : "false"));
            break;
        case Kind::Datetime: {
            const Datetime& d = *item.as_datetime();
            std::string s;
            if (d.date) s += fmt::format("{:04}-{:02}-{:02}", d.date->year, d.date->month, d.date->day);
            if (d.date && d.time) s += 'T';
            if (d.time) {
                s += fmt::format("{:02}:{:02}:{:02}", d.time->hour, d.time->minute, d.time->second);
                // Fractions are cut to microseconds: 123456789 ns gives ".123456", and less than
                // 1000 ns gives no fraction.
                if (d.time->nanosecond / 1000 != 0) s += fmt::format(".{:06}", d.time->nanosecond / 1000);
            }
            if (d.offset_minutes) {
                int m = *d.offset_minutes;
                // The sign is written apart, because -30 / 60 is 0 and would lose it. An offset of
                // 0 gives "+00:00" here.
                s += fmt::format("{}{:02}:{:02}", m < 0 ? '-' : '+', std::abs(m) / 60, std::abs(m) % 60);
            }
            out.push_back(fmt::format("{}\tdatetime\t{}", path, s));
            break;
        }
        case Kind::Array: {
            const auto& el = *item.as_array();
            out.push_back(fmt::format("{}\tarray\t{}", path, el.size()));
            for (size_t i = 0; i < el.size(); ++i) dump_item(el[i], fmt::format("{}[{}]", path, i), out);
            break;
        }
        case Kind::InlineTable:
        // Both forms give the same lines, so a table that moved from inline to a section still
        // compares equal.
        case Kind::Table: dump_table(*item.as_table(), path, out); break;
        case Kind::ArrayOfTables: {
            const auto& ts = *item.as_array_of_tables();
            // Written like a plain array, so the two ways to write a list of tables do not differ.
            out.push_back(fmt::format("{}\tarray\t{}", path, ts.size()));
            for (size_t i = 0; i < ts.size(); ++i) dump_table(ts[i], fmt::format("{}[{}]", path, i), out);
            break;
        }
        case Kind::None: break;
    }
}

inline std::string dump(const Document& doc) {
    std::vector<std::string> lines;
    dump_table(doc.root(), "", lines);
    // Key order is not part of the values.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace vindle::toml::testing
