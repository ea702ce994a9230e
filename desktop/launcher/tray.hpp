#pragma once
// The launcher's status-area icon (a StatusNotifierItem through Ayatana
// AppIndicator) with its menu. The icon counts only while a watcher shows it.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/launcher/events.hpp"

namespace vindle::desktop::launcher {

class Tray {
public:
    // Makes the icon and its menu; it appears once a status-notifier watcher takes it.
    static std::unique_ptr<Tray> make(EventProxy proxy, const std::string& tooltip);
    ~Tray();
    // Whether a watcher shows the icon now.
    bool connected() const;
    void set_games(const std::vector<std::pair<std::string, std::string>>& games);
    void set_smooth_motion(bool on);

    struct Impl;

private:
    explicit Tray(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vindle::desktop::launcher
