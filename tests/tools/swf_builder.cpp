// The fixture builder is header-only (swf_builder.hpp); this unit gives the
// library a body and checks that the header compiles on its own.
#include "tests/tools/swf_builder.hpp"

namespace vindle::tests {

// The size of an uncompressed SWF file with no tags; handy for sanity checks.
size_t empty_swf_file_size() { return swf_file(10, {}).size(); }

}  // namespace vindle::tests
