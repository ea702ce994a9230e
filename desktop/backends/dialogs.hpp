#pragma once
// What the backends ask the window to show: the payload of
// `VindleEvent::ShowDialog`. A request that needs the user's answer carries a
// one-shot answer; dropping the request unanswered answers "no".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/shell/events.hpp"
#include "url/url.hpp"

namespace vindle::desktop {

class PathAllowList;

// Called at most once with the user's choice; false when it goes unanswered.
class DialogAnswer {
public:
    explicit DialogAnswer(std::function<void(bool)> on_answer) : on_answer_(std::move(on_answer)) {}
    DialogAnswer(const DialogAnswer&) = delete;
    DialogAnswer& operator=(const DialogAnswer&) = delete;
    ~DialogAnswer() { answer(false); }

    void answer(bool yes) {
        std::function<void(bool)> f;
        {
            std::lock_guard lock(mutex_);
            f = std::exchange(on_answer_, nullptr);
        }
        if (f) f(yes);
    }

private:
    std::mutex mutex_;
    std::function<void(bool)> on_answer_;
};

struct DialogRequest {
    enum class Kind : uint8_t {
        Message,             // title and text, OK only
        RootMovieLoadError,  // localised title and text, looked up when shown
        OpenUrl,             // "open this website?" for `url`
        UnsupportedVideo,    // "open this video's address in the browser?" for `url`
        FilesystemAccess,    // may the movie read `path`? (`allow_list` grows on "always")
        NetworkAccess,       // may the movie connect to `host`:`port`?
    };
    Kind kind = Kind::Message;
    std::string title;
    std::string text;
    std::optional<url::Url> url;
    std::filesystem::path path;
    std::string host;
    uint16_t port = 0;
    std::shared_ptr<PathAllowList> allow_list;
    std::shared_ptr<DialogAnswer> answer;  // none: nothing waits
};

// Posts a dialog request; false (the request dropped, its answer "no") when
// the loop has ended.
bool send_dialog(const EventLoopProxy& proxy, DialogRequest request);

}  // namespace vindle::desktop
