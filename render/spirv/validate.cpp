#include <spirv-tools/libspirv.hpp>

#include "render/spirv/builder.hpp"

namespace vindle::render::spirv {

std::expected<void, std::string> validate_full(std::span<const uint32_t> words) {
    // The validator's context is costly to make: one per thread serves every module.
    thread_local spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_3);
    // Friendly names (the module's debug names in the messages) make the
    // validator parse the whole module a second time and format a name for
    // every id before it checks anything: a third of its time on our modules.
    // The checks are the same without them, so a module is checked without
    // names first and only a refused one again with them, for its message.
    thread_local const spvtools::ValidatorOptions quick = [] {
        spvtools::ValidatorOptions o;
        o.SetFriendlyNames(false);
        return o;
    }();
    tools.SetMessageConsumer([](spv_message_level_t, const char*, const spv_position_t&, const char*) {});
    if (tools.Validate(words.data(), words.size(), quick)) return {};
    std::string message;
    tools.SetMessageConsumer(
        [&](spv_message_level_t, const char*, const spv_position_t& position, const char* text) {
            if (!message.empty()) message += '\n';
            message += "word " + std::to_string(position.index) + ": " + text;
        });
    spvtools::ValidatorOptions named;
    if (tools.Validate(words.data(), words.size(), named)) {
        // Not expected: the two runs differ only in their messages.
        return std::unexpected(std::string("the module is not valid"));
    }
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
