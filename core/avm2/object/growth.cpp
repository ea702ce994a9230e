/*
 * Sizes up a request for element storage against the machine's total memory and swap, so that a
 * hopeless one can be refused before anything is allocated.
 */
#include "core/avm2/object/growth.hpp"

#include <sys/sysinfo.h>

#include <limits>

#include "core/avm2/error.hpp"

namespace vindle::avm2 {

std::string_view to_string(GrowthError) { return "out of memory"; }

uint64_t machine_memory_bytes() {
    static const uint64_t bytes = [] {
        struct sysinfo si {};
        if (sysinfo(&si) != 0) return std::numeric_limits<uint64_t>::max();
        // Summed and scaled in 128 bits, since either step could pass 64.
        const unsigned __int128 total =
            (static_cast<unsigned __int128>(si.totalram) + si.totalswap) * (si.mem_unit ? si.mem_unit : 1);
        return total > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                            : static_cast<uint64_t>(total);
    }();
    return bytes;
}

// Dividing avoids an overflowing product: of 1000 bytes at size 8, 125 items fit, 126 don't.
bool fits_in_memory(uint64_t count, size_t size) {
    return size == 0 || count <= machine_memory_bytes() / size;
}

Error make_out_of_memory_error(Activation& activation) {
    return make_error_no_args_runtime(activation, 1000, error);
}

}  // namespace vindle::avm2
