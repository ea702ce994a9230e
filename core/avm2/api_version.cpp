#include "core/avm2/api_version.hpp"

namespace vindle::avm2 {

namespace {

constexpr std::string_view NAMES[] = {
#define VINDLE_AVM2_API_NAME(name) #name,
    VINDLE_AVM2_API_VERSIONS(VINDLE_AVM2_API_NAME)
#undef VINDLE_AVM2_API_NAME
};
static_assert(std::size(NAMES) == API_VERSION_COUNT);

// Versions come in releases: FP_10_0 and AIR_1_5 ship together, and so on.
// Under AIR a Flash Player version becomes the AIR version of its release;
// under Flash Player an AIR-only version is internal.
constexpr uint8_t AIR_COLUMN[API_VERSION_COUNT] = {
    0,  1,  3,  3,  4,  6,  6,  8,  8,  9,  11, 11, 12, 13, 15, 15, 17, 17, 19, 19, 21, 21, 23, 23,
    25, 25, 27, 27, 29, 29, 31, 31, 33, 33, 35, 35, 37, 37, 39, 39, 41, 41, 43, 43, 45, 45, 47, 47,
    49, 49, 51, 51, 53, 53, 55, 55, 57, 57, 59, 59, 61, 61, 63, 63, 65, 65, 67, 67, 69, 69, 70};
constexpr uint8_t FP_COLUMN[API_VERSION_COUNT] = {
    0,  70, 2,  70, 70, 5,  70, 7,  70, 70, 10, 70, 12, 70, 14, 70, 16, 70, 18, 70, 20, 70, 22, 70,
    24, 70, 26, 70, 28, 70, 30, 70, 32, 70, 34, 70, 36, 70, 38, 70, 40, 70, 42, 70, 44, 70, 46, 70,
    48, 70, 50, 70, 52, 70, 54, 70, 56, 70, 58, 70, 60, 70, 62, 70, 64, 70, 66, 70, 68, 70, 70};

}  // namespace

std::string_view debug_name(ApiVersion v) {
    auto i = static_cast<size_t>(v);
    return i < API_VERSION_COUNT ? NAMES[i] : std::string_view("?");
}

const std::array<std::pair<ApiVersion, ApiVersion>, API_VERSION_COUNT>& transfer_table() {
    static const auto table = [] {
        std::array<std::pair<ApiVersion, ApiVersion>, API_VERSION_COUNT> t{};
        for (size_t i = 0; i < API_VERSION_COUNT; ++i)
            t[i] = {static_cast<ApiVersion>(AIR_COLUMN[i]), static_cast<ApiVersion>(FP_COLUMN[i])};
        return t;
    }();
    return table;
}

ApiVersion transfer(ApiVersion v, PlayerRuntime runtime) {
    const auto& entry = transfer_table()[static_cast<size_t>(v)];
    return runtime == PlayerRuntime::AIR ? entry.first : entry.second;
}

}  // namespace vindle::avm2
