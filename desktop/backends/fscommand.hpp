#pragma once
// fscommand for a movie in the desktop window: "quit" and "fullscreen" become
// window actions; every other command is left to the core (unhandled).

#include "core/backend/fscommand.hpp"
#include "desktop/shell/events.hpp"

namespace vindle::desktop {

class DesktopFSCommandProvider final : public FsCommandProvider {
public:
    explicit DesktopFSCommandProvider(EventLoopProxy event_loop) : event_loop_(std::move(event_loop)) {}
    bool on_fs_command(std::string_view command, std::string_view args) override;

private:
    EventLoopProxy event_loop_;
};

}  // namespace vindle::desktop
