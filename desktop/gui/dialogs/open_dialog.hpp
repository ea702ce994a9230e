#pragma once
// The Open dialog: a movie's path or URL with its network settings, player
// settings and movie parameters. Each optional setting is one row made of a
// checkbox that switches it on and the widget that edits its value
// (`OptionalField` around an `InnerField`).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/gui/dialogs/ui.hpp"
#include "desktop/gui/file_picker.hpp"
#include "desktop/settings/launch_options.hpp"
#include "desktop/shell/events.hpp"
#include "gui-widgets/widgets.hpp"
#include "url/url.hpp"

namespace vindle::desktop::gui {

// The payload of `VindleEvent::OpenMovie`.
struct OpenMovieRequest {
    frontend_utils::ContentDescriptor content;
    LaunchOptions options;
};
// Sends `VindleEvent::OpenMovie`; false when the loop has ended.
bool send_open_movie(const EventLoopProxy& proxy, frontend_utils::ContentDescriptor content,
                     LaunchOptions options);

// File > Open File / Open Folder: asks for a movie file (or a folder and the
// movie in it) and, when the user picked one that names local content, sends
// `VindleEvent::OpenMovie` with it and `options`. A cancelled pick, or a path
// that gives no content, sends nothing and is not reported. The folder's
// answer may come later, from the select-path dialog.
void pick_and_open_movie(FilePicker& picker, const EventLoopProxy& proxy, LaunchOptions options, bool folder);

// An inner field: a value type edited by its widget, a setting type stored
// by its row, a default value, the widget and the conversions.
template <class F>
concept InnerField =
    requires(F f, const F cf, typename F::Value v, const typename F::Setting s, gui_widgets::Widgets& w) {
        { cf.default_value() } -> std::same_as<typename F::Value>;
        { f.ui(w, 0, v, false, std::string_view()) };
        { cf.convert(v) } -> std::same_as<std::optional<typename F::Setting>>;
        { cf.to_value(s) } -> std::same_as<typename F::Value>;
    };

struct UrlField {
    using Value = std::string;
    using Setting = url::Url;
    std::string hint;
    Value default_value() const { return {}; }
    void ui(gui_widgets::Widgets& widgets, int id, Value& value, bool invalid, std::string_view language);
    std::optional<Setting> convert(const Value& value) const;
    Value to_value(const Setting& setting) const { return setting.as_str(); }
};

struct CookieField {
    using Value = std::string;
    using Setting = std::string;
    std::string hint;
    Value default_value() const { return {}; }
    void ui(gui_widgets::Widgets& widgets, int id, Value& value, bool invalid, std::string_view language);
    std::optional<Setting> convert(const Value& value) const { return value; }
    Value to_value(const Setting& setting) const { return setting; }
};

struct DurationField {
    using Value = double;  // seconds
    using Setting = std::chrono::nanoseconds;
    double default_seconds = 30, minimum = 1, maximum = 600;
    Value default_value() const { return default_seconds; }
    void ui(gui_widgets::Widgets& widgets, int id, Value& value, bool invalid, std::string_view language);
    std::optional<Setting> convert(const Value& value) const;
    Value to_value(const Setting& setting) const { return std::chrono::duration<double>(setting).count(); }
};

struct NumberField {
    using Value = uint8_t;
    using Setting = uint8_t;
    uint8_t minimum = 1, maximum = 51, default_number = 32;
    Value default_value() const { return default_number; }
    void ui(gui_widgets::Widgets& widgets, int id, Value& value, bool invalid, std::string_view language);
    std::optional<Setting> convert(const Value& value) const { return value; }
    Value to_value(const Setting& setting) const { return setting; }
};

template <class E>
struct EnumDropdownField {
    using Value = E;
    using Setting = E;
    // Labels are the kept texts of `locale::text` (never a temporary).
    using LabelFn = std::function<const std::string&(E, std::string_view)>;
    using TooltipFn = std::function<std::optional<std::string>(E, std::string_view)>;
    std::vector<E> choices;
    uint32_t identifier = 0;
    LabelFn label;
    TooltipFn tooltip = [](E, std::string_view) { return std::optional<std::string>(); };
    E default_choice{};

    EnumDropdownField(E default_choice, std::vector<E> choices, LabelFn label);
    Value default_value() const { return default_choice; }
    void ui(gui_widgets::Widgets& widgets, int id, Value& value, bool invalid, std::string_view language);
    std::optional<Setting> convert(const Value& value) const { return value; }
    Value to_value(const Setting& setting) const { return setting; }
};

struct BooleanDropdownField {
    using Value = bool;
    using Setting = bool;
    uint32_t identifier = 0;
    std::function<const std::string&(bool, std::string_view)> label;
    bool default_choice = false;
    BooleanDropdownField(bool default_choice,
                         std::function<const std::string&(bool, std::string_view)> label);
    Value default_value() const { return default_choice; }
    void ui(gui_widgets::Widgets& widgets, int id, Value& value, bool invalid, std::string_view language);
    std::optional<Setting> convert(const Value& value) const { return value; }
    Value to_value(const Setting& setting) const { return setting; }
};

template <InnerField Inner>
struct FieldWithCheckbox {
    using Value = std::pair<typename Inner::Value, bool>;
    using Setting = std::pair<typename Inner::Setting, bool>;
    Inner inner;
    LocalizableText checkbox_label;
    std::optional<LocalizableText> tooltip;
    Value default_value() const { return {inner.default_value(), false}; }
    void ui(gui_widgets::Widgets& widgets, int id, Value& value, bool invalid, std::string_view language);
    std::optional<Setting> convert(const Value& value) const {
        auto s = inner.convert(value.first);
        if (!s) return std::nullopt;
        return Setting{*s, value.second};
    }
    Value to_value(const Setting& setting) const { return {inner.to_value(setting.first), setting.second}; }
};

template <InnerField Inner>
struct OptionalField {
    Inner inner;
    typename Inner::Value value;
    bool invalid = false;
    bool enabled = false;

    OptionalField(Inner field, const std::optional<typename Inner::Setting>& setting)
        : inner(std::move(field)),
          value(setting ? inner.to_value(*setting) : inner.default_value()),
          enabled(setting.has_value()) {}

    // Draws the row and writes the setting: the converted value while
    // checked (a value that does not convert keeps the setting), unset while
    // not.
    void ui(gui_widgets::Widgets& widgets, int id, std::optional<typename Inner::Setting>& setting,
            std::string_view language);
};

// The labels of the Open dialog's drop-downs.
const std::string& stage_align_label(StageAlign align, std::string_view language);

class OpenDialog {
public:
    OpenDialog(LaunchOptions options, std::optional<url::Url> default_url, std::shared_ptr<FilePicker> picker,
               EventLoopProxy proxy);

    // Draws the window for one frame; whether it stays open.
    bool show(std::string_view language, gui_widgets::Widgets& widgets);
    // The sections' bodies; `network_settings` tells whether its rows are valid.
    bool network_settings(std::string_view language, gui_widgets::Widgets& widgets);
    void player_settings(std::string_view language, gui_widgets::Widgets& widgets);
    void movie_parameters(std::string_view language, gui_widgets::Widgets& widgets);
    // What the Start button does; true when the movie was sent.
    bool start();

    const LaunchOptions& options() const { return options_; }
    // Frames whose contents were drawn from the last quiet frame's.
    uint64_t kept_frames() const { return kept_.replays(); }
    PathOrUrlField& path() { return path_; }
    // Opens every section (tests and the first showing choose).
    bool open_sections_once = false;

private:
    LaunchOptions options_;
    EventLoopProxy proxy_;
    PathOrUrlField path_;
    OptionalField<UrlField> base_url_;
    OptionalField<UrlField> spoof_url_;
    OptionalField<UrlField> referer_;
    OptionalField<CookieField> cookie_;
    OptionalField<UrlField> proxy_url_;
    OptionalField<BooleanDropdownField> upgrade_http_;
    OptionalField<EnumDropdownField<SocketMode>> tcp_connections_;
    OptionalField<EnumDropdownField<LoadBehavior>> load_behavior_;
    OptionalField<DurationField> script_timeout_;
    OptionalField<EnumDropdownField<render::StageQuality>> quality_;
    OptionalField<EnumDropdownField<Letterbox>> letterbox_;
    OptionalField<FieldWithCheckbox<EnumDropdownField<StageAlign>>> align_;
    OptionalField<FieldWithCheckbox<EnumDropdownField<StageScaleMode>>> scale_mode_;
    OptionalField<BooleanDropdownField> mock_external_interface_;
    OptionalField<NumberField> version_;
    OptionalField<EnumDropdownField<PlayerRuntime>> runtime_;
    // The dialog's own texts, by their place in its list of ids.
    const std::string& own_text(std::string_view language, size_t which);
    ui::KeptTexts texts_;
    // The window's contents of the last quiet frame.
    ui::KeptContents kept_;
};

}  // namespace vindle::desktop::gui
