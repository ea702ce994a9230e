#pragma once
// The device id every report carries: the first half of a SHA-256 digest of a
// fixed label and the machine id (/etc/machine-id), or of a random id kept in
// "device-id" where the machine has none. The same machine gives the same id
// in every process; the machine id itself never leaves it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vindle::reports::device_id {

namespace fs = std::filesystem;

// The label fed to the digest ahead of the source (33 ASCII bytes).
inline constexpr std::string_view LABEL = "vindle problem-report device id:1";
static_assert(LABEL.size() == 33);

// The id of this process, worked out by the first call with `folder` (where
// "device-id" lives); later calls return it and ignore their folder.
const std::string& device_id(const fs::path& folder);
// `device_id` with the folder that holds the reports folder.
const std::string& standard();

// 16 bytes as 32 lowercase hexadecimal digits.
std::string hex(const std::array<uint8_t, 16>& bytes);
// A new random id, kept in <folder>/device-id.
std::string kept_random_id(const fs::path& folder);
// The id of a source text (trimmed first).
std::string from_source(std::string_view source);
// The source and id worked out afresh: the machine id file when it holds
// anything, else the kept id file, else a new random id.
std::string work_out(const fs::path& folder, const fs::path& machine_id_file);

}  // namespace vindle::reports::device_id
