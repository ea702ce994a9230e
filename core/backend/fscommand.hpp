#pragma once
// The host side of fscommand: a movie's getURL("fscommand:...") is a message to
// the program that runs the player, not a request.

#include <string_view>

namespace vindle {

class FsCommandProvider {
public:
    virtual ~FsCommandProvider() = default;
    // A command and its argument text (UTF-8, as the movie gave them; they are
    // data, never run). True when the host handled the command.
    virtual bool on_fs_command(std::string_view command, std::string_view args) = 0;
};

// The provider of a host that handles no command.
class NullFsCommandProvider final : public FsCommandProvider {
public:
    bool on_fs_command(std::string_view, std::string_view) override { return false; }
};

}  // namespace vindle
