#pragma once
// The generated files of one library: the SWF, its bytes as C++, the native
// tables, the natives' declarations, the layout constants and the report.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "as3c/library.hpp"

namespace vindle::as3c {

// "FWS", version 19, one DoAbc2 (flags 1, empty name) holding the ABC, End.
std::vector<uint8_t> library_swf(const Library& lib);

std::string playerglobal_swf_cpp(const std::vector<uint8_t>& swf);
std::string native_tables_cpp(const Library& lib, size_t swf_size);
std::string natives_h(const Library& lib);
std::string layout_h(const Library& lib);
std::string report_txt(const Library& lib, size_t swf_size);

// Writes every output into `dir` (made when missing).
std::expected<void, std::string> write_outputs(const std::string& dir, const Library& lib);

}  // namespace vindle::as3c
