#pragma once
// ExternalInterface for a movie in the desktop window, given only when the
// movie's options ask for the mock interface: the desktop has no page, so it
// answers just the calls by which movies ask for the page's address (the
// spoofed URL, when set). Every other call is logged and gives null.

#include <optional>
#include <string>

#include "core/external/external.hpp"

namespace vindle::desktop {

class DesktopExternalInterfaceProvider final : public ExternalInterfaceProvider {
public:
    explicit DesktopExternalInterfaceProvider(std::optional<std::string> spoofed_url)
        : spoofed_url_(std::move(spoofed_url)) {}

    external::Value call_method(UpdateContext& context, std::string_view name,
                                std::span<const external::Value> args) override;
    void on_callback_available(std::string_view) override {}
    std::optional<std::string> get_id() override { return std::nullopt; }

    // The call on its own, without a player.
    external::Value answer(std::string_view name, std::span<const external::Value> args) const;

private:
    std::optional<std::string> spoofed_url_;
};

}  // namespace vindle::desktop
