#pragma once
// The desktop's answers to the network backend's questions: open a website,
// read a local file, connect a socket. Questions for the user go to the
// window as dialog requests; the backend's task waits for the answer on the
// player's executor, never blocking the main thread.

#include <memory>

#include "desktop/backends/dialogs.hpp"
#include "desktop/backends/path_allow_list.hpp"
#include "desktop/settings/global_preferences.hpp"
#include "desktop/shell/events.hpp"
#include "frontend-utils/backends/navigator/navigator.hpp"

namespace vindle::desktop {

class DesktopNavigatorInterface final : public frontend_utils::NavigatorInterface {
public:
    // `executor` resumes the tasks that wait for an answer (the player's).
    DesktopNavigatorInterface(GlobalPreferences preferences, EventLoopProxy event_loop,
                              std::shared_ptr<PathAllowList> allow_list, FilesystemAccessMode mode,
                              std::shared_ptr<Executor> executor);

    void navigate_to_website(url::Url url) override;
    // The path is made canonical and opened (the last component not followed
    // as a link); the check and the read both use that one descriptor's path.
    Task<std::expected<frontend_utils::OpenedFile, std::error_code>> open_file(
        std::filesystem::path path) override;
    Task<bool> confirm_socket(std::string host, uint16_t port) override;
    void run_page_script(std::string script) override;

    const std::shared_ptr<PathAllowList>& allow_list() const { return allow_list_; }

private:
    Task<bool> ask(DialogRequest request);

    GlobalPreferences preferences_;
    EventLoopProxy event_loop_;
    std::shared_ptr<PathAllowList> allow_list_;
    FilesystemAccessMode mode_;
    std::shared_ptr<Executor> executor_;
};

}  // namespace vindle::desktop
