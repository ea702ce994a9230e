#pragma once
// API versions: the 71 versions that public namespaces carry, and the transfer
// table that maps a version to its counterpart under the player runtime in
// force (Flash Player or AIR).

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace vindle::avm2 {

// The X-list of the versions in version-number order.
// clang-format off
#define VINDLE_AVM2_API_VERSIONS(X)                                                                    \
    X(AllVersions) X(AIR_1_0) X(FP_10_0) X(AIR_1_5) X(AIR_1_5_1) X(FP_10_0_32) X(AIR_1_5_2) X(FP_10_1) \
    X(AIR_2_0) X(AIR_2_5) X(FP_10_2) X(AIR_2_6) X(SWF_12) X(AIR_2_7) X(SWF_13) X(AIR_3_0) X(SWF_14)    \
    X(AIR_3_1) X(SWF_15) X(AIR_3_2) X(SWF_16) X(AIR_3_3) X(SWF_17) X(AIR_3_4) X(SWF_18) X(AIR_3_5)     \
    X(SWF_19) X(AIR_3_6) X(SWF_20) X(AIR_3_7) X(SWF_21) X(AIR_3_8) X(SWF_22) X(AIR_3_9) X(SWF_23)      \
    X(AIR_4_0) X(SWF_24) X(AIR_13_0) X(SWF_25) X(AIR_14_0) X(SWF_26) X(AIR_15_0) X(SWF_27) X(AIR_16_0) \
    X(SWF_28) X(AIR_17_0) X(SWF_29) X(AIR_18_0) X(SWF_30) X(AIR_19_0) X(SWF_31) X(AIR_20_0) X(SWF_32)  \
    X(AIR_21_0) X(SWF_33) X(AIR_22_0) X(SWF_34) X(AIR_23_0) X(SWF_35) X(AIR_24_0) X(SWF_36)            \
    X(AIR_25_0) X(SWF_37) X(AIR_26_0) X(SWF_38) X(AIR_27_0) X(SWF_39) X(AIR_28_0) X(SWF_40)            \
    X(AIR_29_0) X(VM_INTERNAL)
// clang-format on

enum class ApiVersion : uint8_t {
#define VINDLE_AVM2_API_ENUM(name) name,
    VINDLE_AVM2_API_VERSIONS(VINDLE_AVM2_API_ENUM)
#undef VINDLE_AVM2_API_ENUM
};

inline constexpr size_t API_VERSION_COUNT = 71;
static_assert(static_cast<size_t>(ApiVersion::VM_INTERNAL) == API_VERSION_COUNT - 1);

// The runtime whose column of the transfer table applies.
enum class PlayerRuntime : uint8_t { FlashPlayer, AIR };

// The variant's name ("SWF_13").
std::string_view debug_name(ApiVersion v);

// For each version number, (AIR version, Flash Player version).
const std::array<std::pair<ApiVersion, ApiVersion>, API_VERSION_COUNT>& transfer_table();

// The same table, built on first use.
inline const std::array<std::pair<ApiVersion, ApiVersion>, API_VERSION_COUNT>& TRANSFER_TABLE =
    transfer_table();

// The version `v` stands for under `runtime`.
ApiVersion transfer(ApiVersion v, PlayerRuntime runtime);

// The version of a mark number (0 to 70); other numbers are not versions.
inline ApiVersion api_version_from_number(uint8_t n) { return static_cast<ApiVersion>(n); }

}  // namespace vindle::avm2
