/*
 * Turns requests made by a running movie into direct actions or into events for the window.
 * Website and file requests are settled by a stored mode, and a mode that asks sends a
 * DialogRequest through the event loop proxy. File and socket questions share one coroutine, which
 * attaches an answer callback to the request and suspends until a reply arrives.
 */
#include "desktop/backends/navigator_interface.hpp"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "base/log.hpp"
#include "desktop/backends/dialogs.hpp"
#include "desktop/shell/open_url.hpp"

namespace vindle::desktop {
namespace {
auto navigator_interface_log() { return vindle::logger("vindle_desktop::navigator"); }
}  // namespace

// The request moves into shared ownership as the event's payload. The result is whatever the
// proxy's send reports.
bool send_dialog(const EventLoopProxy& proxy, DialogRequest request) {
    VindleEvent event(VindleEventKind::ShowDialog);
    event.payload = std::make_shared<DialogRequest>(std::move(request));
    return proxy.send(std::move(event));
}

DesktopNavigatorInterface::DesktopNavigatorInterface(GlobalPreferences preferences, EventLoopProxy event_loop,
                                                     std::shared_ptr<PathAllowList> allow_list,
                                                     FilesystemAccessMode mode,
                                                     std::shared_ptr<Executor> executor)
    : preferences_(std::move(preferences)),
      event_loop_(std::move(event_loop)),
      allow_list_(std::move(allow_list)),
      mode_(mode),
      executor_(std::move(executor)) {}

void DesktopNavigatorInterface::navigate_to_website(url::Url url) {
    switch (preferences_.open_url_mode()) {
        case OpenUrlMode::Allow: util::open_url(url.as_str()); break;
        case OpenUrlMode::Deny:
            navigator_interface_log()->warn(
                "SWF tried to open a website, but opening a website is not allowed");
            break;
        case OpenUrlMode::Confirm: {
            // This request carries the URL but no answer callback, so nothing in this class runs
            // when the user replies.
            DialogRequest request;
            request.kind = DialogRequest::Kind::OpenUrl;
            request.url = url;
            send_dialog(event_loop_, std::move(request));
            break;
        }
    }
}

Task<bool> DesktopNavigatorInterface::ask(DialogRequest request) {
    // Everything used after the wait is copied first: the wait may outlast
    // nothing of ours, but the copies make that plain.
    EventLoopProxy proxy = event_loop_;
    auto executor = executor_;
    // The channel is tied to the executor, while the callback holds the sending half through a
    // shared_ptr, so copies of the callback speak to the same waiting task.
    auto [tx, rx] = oneshot<bool>(*executor);
    auto sender = std::make_shared<OneshotSender<bool>>(std::move(tx));
    request.answer = std::make_shared<DialogAnswer>([sender](bool yes) { sender->send(yes); });
    send_dialog(proxy, std::move(request));
    std::optional<bool> answer = co_await std::move(rx);
    // An empty result, meaning that no answer came, counts as a no.
    co_return answer.value_or(false);
}

Task<std::expected<frontend_utils::OpenedFile, std::error_code>> DesktopNavigatorInterface::open_file(
    std::filesystem::path path) {
    std::error_code ec;
    // Links are resolved before the check, so a link inside an allowed folder that points
    // elsewhere is judged by its target. A missing file ends here with the error, before any
    // question is put to the user.
    const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec) co_return std::unexpected(ec);
    bool allowed = allow_list_->is_path_allowed(canonical);
    if (!allowed) {
        switch (mode_) {
            case FilesystemAccessMode::Allow: allowed = true; break;
            case FilesystemAccessMode::Deny: allowed = false; break;
            case FilesystemAccessMode::Ask: {
                DialogRequest request;
                request.kind = DialogRequest::Kind::FilesystemAccess;
                request.path = canonical;
                request.allow_list = allow_list_;
                // The path and the request live in the coroutine's frame, and no member is read
                // after this wait.
                allowed = co_await ask(std::move(request));
                break;
            }
        }
    }
    if (!allowed) co_return std::unexpected(std::make_error_code(std::errc::permission_denied));
    // The path that was checked is the one opened; a link put in its place
    // since is not followed.
    const int fd = ::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // O_NOFOLLOW makes the open fail if the last component has become a link.
    if (fd < 0) co_return std::unexpected(std::error_code(errno, std::system_category()));
    co_return frontend_utils::OpenedFile(fd);
}

// Neither the filesystem mode nor the allow list plays a part here; each call puts a new question.
Task<bool> DesktopNavigatorInterface::confirm_socket(std::string host, uint16_t port) {
    DialogRequest request;
    request.kind = DialogRequest::Kind::NetworkAccess;
    request.host = std::move(host);
    request.port = port;
    co_return co_await ask(std::move(request));
}

void DesktopNavigatorInterface::run_page_script(std::string script) {
    VindleEvent event(VindleEventKind::RunPageScript);
    event.text = std::move(script);
    event_loop_.send(std::move(event));
}

}  // namespace vindle::desktop
