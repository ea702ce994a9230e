#include <spirv-tools/libspirv.hpp>

#include "render/spirv/builder.hpp"

namespace vindle::render::spirv {

std::expected<void, std::string> validate(std::span<const uint32_t> words) {
    // The validator's context is costly to make: one per thread serves every module.
    thread_local spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_3);
    std::string message;
    tools.SetMessageConsumer(
        [&](spv_message_level_t, const char*, const spv_position_t& position, const char* text) {
            if (!message.empty()) message += '\n';
            message += "word " + std::to_string(position.index) + ": " + text;
        });
    spvtools::ValidatorOptions options;
    if (tools.Validate(words.data(), words.size(), options)) return {};
    if (message.empty()) message = "the module is not valid";
    return std::unexpected(std::move(message));
}

std::string disassemble(std::span<const uint32_t> words) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_3);
    std::string text, message;
    tools.SetMessageConsumer(
        [&](spv_message_level_t, const char*, const spv_position_t&, const char* m) { message += m; });
    if (!tools.Disassemble(words.data(), words.size(), &text,
                           SPV_BINARY_TO_TEXT_OPTION_NO_HEADER | SPV_BINARY_TO_TEXT_OPTION_FRIENDLY_NAMES))
        return "invalid SPIR-V: " + message;
    return text;
}

}  // namespace vindle::render::spirv
