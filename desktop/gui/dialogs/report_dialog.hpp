#pragma once
// The player window's form for reporting a problem: a reason, the user's
// description and character name, what would be sent, the send on a thread
// of its own and its outcome.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/reports/reportnow.hpp"
#include "desktop/shell/events.hpp"
#include "gui-widgets/widgets.hpp"

namespace vindle::desktop::gui {

using PreviewFields = std::vector<std::pair<std::string, std::string>>;

// What the dialog's threads do; `standard` gathers, previews and submits the
// player's report and asks the window for a repaint.
struct ReportActions {
    std::function<reports::reportnow::Outcome(std::string_view reason, const std::string& description,
                                              const std::string& character)>
        send;
    std::function<PreviewFields(std::string_view reason)> preview;
    std::function<void()> repaint;
    static ReportActions standard(EventLoopProxy proxy);
};

class ReportDialog {
public:
    static constexpr size_t DESCRIPTION_LIMIT = 1000;
    static constexpr size_t CHARACTER_LIMIT = 100;

    explicit ReportDialog(ReportActions actions);

    // Draws one frame; false when the dialog closes.
    bool show(std::string_view language, gui_widgets::Widgets& widgets);
    // The Send button's work: the send thread ("send report").
    void send();
    // Whether Send may be pressed now.
    bool can_send() const;

    std::string description;
    std::string character;
    std::optional<std::string> status;
    size_t reason = 0;
    bool sending = false;
    bool sent = false;
    // Tests: the "What's sent" section opens in the next frame.
    bool open_preview_once = false;

private:
    struct OutcomeSlot {
        std::mutex mutex;
        std::optional<reports::reportnow::Outcome> outcome;
    };
    struct Previews {
        std::mutex mutex;
        std::map<size_t, PreviewFields> lists;
    };
    void take_outcome(std::string_view language);
    void show_preview(gui_widgets::Widgets& widgets);

    ReportActions actions_;
    std::shared_ptr<OutcomeSlot> outcome_ = std::make_shared<OutcomeSlot>();
    std::shared_ptr<Previews> previews_ = std::make_shared<Previews>();
    std::set<size_t> previews_started_;
};

}  // namespace vindle::desktop::gui
