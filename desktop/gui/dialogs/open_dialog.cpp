/*
 * Lets the user choose a movie and its launch options, then sends both to the event loop as an
 * OpenMovie event. Reusable field types draw a value and convert it to a setting; OptionalField
 * adds the checkbox that decides whether the setting is present at all. The constructor hands the
 * launch options to the fields, and the section methods write the edited settings straight back
 * into options_ while drawing. show() therefore draws the sections first and handles the Start
 * button last, so start() sends the settings of that same frame. pick_and_open_movie() reaches the
 * same event through a file or folder picker, without the dialog.
 */
#include "desktop/gui/dialogs/open_dialog.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include "desktop/gui/dialogs/ui.hpp"
#include "desktop/gui/locale.hpp"

namespace vindle::desktop::gui {

namespace {

// Seeds one generator per thread on first use, so drawing a number needs no lock.
uint32_t random_identifier() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return generator();
}

// The width of a drop-down: the one its caller pushed (a force row keeps room
// for its checkbox and label), else the rest of the row, at least 150.
float dropdown_width() {
    // Reads the pushed width explicitly, because the callers pass this result to
    // SetNextItemWidth(), which would otherwise override what was pushed.
    if (ImGui::GetCurrentWindow()->DC.ItemWidthStack.Size > 0) return ImGui::CalcItemWidth();
    return std::max(150.0f, ImGui::GetContentRegionAvail().x);
}

}  // namespace

// The request travels behind a shared pointer in the event's payload. The result is that of the
// send, which start() uses to decide whether the dialog may close.
bool send_open_movie(const EventLoopProxy& proxy, frontend_utils::ContentDescriptor content,
                     LaunchOptions options) {
    VindleEvent event(VindleEventKind::OpenMovie);
    event.payload =
        std::make_shared<OpenMovieRequest>(OpenMovieRequest{std::move(content), std::move(options)});
    return proxy.send(std::move(event));
}

// The file branch gets its path back from the call, while the folder branch continues in a
// callback. Picking nothing, or a path that gives no content descriptor, sends no event.
void pick_and_open_movie(FilePicker& picker, const EventLoopProxy& proxy, LaunchOptions options,
                         bool folder) {
    if (!folder) {
        auto path = picker.pick_vindle_file(std::nullopt);
        if (!path) return;
        if (auto content = frontend_utils::ContentDescriptor::new_local(*path))
            (void)send_open_movie(proxy, std::move(*content), std::move(options));
        return;
    }
    // The callback owns copies of the proxy and the options, so it does not depend on the caller's
    // variables still existing. The picked pair is the directory first and the content second,
    // while new_local() takes the content first.
    picker.pick_vindle_directory_and_content(
        std::nullopt,
        [proxy, options = std::move(options)](std::optional<std::pair<fs::path, fs::path>> picked) {
            if (!picked) return;
            if (auto content = frontend_utils::ContentDescriptor::new_local(picked->second, picked->first))
                (void)send_open_movie(proxy, std::move(*content), options);
        });
}

namespace {

// The Open dialog's own texts, by their place in OWN_TEXT_IDS.
enum OwnText : size_t {
    OPEN_DIALOG,
    NETWORK_SETTINGS,
    PLAYER_SETTINGS,
    MOVIE_PARAMETERS,
    START,
    CUSTOM_BASE_URL,
    SPOOF_SWF_URL,
    REFERER_URL,
    COOKIE,
    PROXY,
    UPGRADE_HTTP,
    TCP_CONNECTIONS,
    LOAD_BEHAVIOR,
    MAX_EXECUTION_DURATION,
    QUALITY,
    LETTERBOX,
    ALIGN,
    SCALE_MODE,
    DUMMY_EXTERNAL_INTERFACE,
    PLAYER_VERSION,
    PLAYER_RUNTIME,
    ADD_PARAMETER,
    REMOVE_PARAMETERS,
    REMOVE_PARAMETER,
    // Last on purpose: its value is the number of texts and sizes OWN_TEXT_IDS. Add new entries
    // above it.
    OWN_TEXT_COUNT
};
// Must keep the order of OwnText, as START is 4 and so reads entry 4, "start". Two swapped entries
// still compile and show each other's text, and a forgotten one leaves an empty id at the end.
constexpr std::string_view OWN_TEXT_IDS[OWN_TEXT_COUNT] = {
    "open-dialog",
    "network-settings",
    "player-settings",
    "movie-parameters",
    "start",
    "custom-base-url",
    "spoof-swf-url",
    "referer-url",
    "cookie",
    "proxy",
    "upgrade-http",
    "tcp-connections",
    "load-behavior",
    "max-execution-duration",
    "quality",
    "letterbox",
    "align",
    "scale-mode",
    "dummy-external-interface",
    "player-version",
    "player-runtime",
    "open-dialog-add-parameter",
    "open-dialog-remove-parameters",
    "open-dialog-remove-parameter",
};

}  // namespace

// ---- inner fields

void UrlField::ui(gui_widgets::Widgets& widgets, int id, Value& value, bool invalid, std::string_view) {
    ui::text_field(widgets, id, value, hint, invalid);
}

// Text that does not parse gives nothing, which OptionalField turns into its invalid mark.
std::optional<UrlField::Setting> UrlField::convert(const Value& value) const {
    auto u = url::Url::parse(value);
    if (!u) return std::nullopt;
    return *u;
}

void CookieField::ui(gui_widgets::Widgets& widgets, int id, Value& value, bool invalid, std::string_view) {
    ui::text_field(widgets, id, value, hint, invalid);
}

// Edits the duration as a number of seconds held in a double. The slider is labelled by id alone,
// so PushID() keeps it apart from others of its kind.
void DurationField::ui(gui_widgets::Widgets& widgets, int id, Value& value, bool, std::string_view language) {
    ImGui::PushID(id);
    // The slider's format, made again only when the language changes (each
    // language's text stays where it is kept).
    thread_local const std::string* suffix_of = nullptr;
    thread_local std::string format;
    const std::string& suffix = locale::text(language, "max-execution-duration-suffix");
    // Compares addresses, not text: a different language yields a different string object. This
    // relies on locale::text() returning a reference to a string that stays in place.
    if (suffix_of != &suffix) {
        // The suffix becomes part of a printf format, so a translation must not contain a bare
        // percent sign. A value of 30 is shown as 30.000 followed by the suffix.
        format = "%.3f" + suffix;
        suffix_of = &suffix;
    }
    ImGui::SetNextItemWidth(std::max(150.0f, ImGui::GetContentRegionAvail().x));
    ImGui::SliderScalar("##duration", ImGuiDataType_Double, &value, &minimum, &maximum, format.c_str());
    ui::record_last(widgets, gui_widgets::WidgetRecord::Kind::Area, "slider:duration");
    ImGui::PopID();
}

// Succeeds for every input, so a duration never marks its field invalid. 1.5 seconds becomes
// 1500000000 nanoseconds, and a finite negative value becomes 0.
std::optional<DurationField::Setting> DurationField::convert(const Value& value) const {
    // Tested before the cast, since converting a double outside the int64_t range is undefined.
    // The limit is about 9.22e9 seconds; values from there on, infinities and NaN all become the
    // longest duration.
    if (!std::isfinite(value) || value >= double(std::numeric_limits<int64_t>::max()) / 1e9)
        return std::chrono::nanoseconds::max();
    return std::chrono::nanoseconds(static_cast<int64_t>(std::max(0.0, value) * 1e9));
}

void NumberField::ui(gui_widgets::Widgets& widgets, int id, Value& value, bool, std::string_view) {
    ImGui::PushID(id);
    ImGui::SetNextItemWidth(std::max(150.0f, ImGui::GetContentRegionAvail().x));
    // The U8 type makes ImGui read and write single bytes through these pointers, so the value and
    // both bounds have to be 8 bits wide.
    ImGui::SliderScalar("##number", ImGuiDataType_U8, &value, &minimum, &maximum, "%u");
    ui::record_last(widgets, gui_widgets::WidgetRecord::Kind::Area, "slider:number");
    ImGui::PopID();
}

// The identifier is drawn once per field and then kept, because the combo needs the same id on
// every frame.
template <class E>
EnumDropdownField<E>::EnumDropdownField(E default_choice, std::vector<E> choices, LabelFn label)
    : choices(std::move(choices)),
      identifier(random_identifier()),
      label(std::move(label)),
      default_choice(default_choice) {}

// Uses the field's own identifier rather than the id passed in. The value changes only when a row
// is chosen, so one that is not among the choices still shows its label and survives with no row
// marked.
template <class E>
void EnumDropdownField<E>::ui(gui_widgets::Widgets& widgets, int, Value& value, bool,
                              std::string_view language) {
    std::optional<size_t> selected;
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i] == value) selected = i;
    ImGui::SetNextItemWidth(dropdown_width());
    if (auto chosen = ui::combo(
            widgets, int(identifier), label(value, language), choices.size(),
            [&](size_t i) { return label(choices[i], language); }, selected,
            [&](size_t i) { return tooltip(choices[i], language).value_or(std::string()); }))
        value = choices[*chosen];
}

// Draws its own identifier, like the enum drop-down.
BooleanDropdownField::BooleanDropdownField(bool default_choice,
                                           std::function<const std::string&(bool, std::string_view)> label)
    : identifier(random_identifier()), label(std::move(label)), default_choice(default_choice) {}

// Row 0 stands for false and row 1 for true, both for the labels and for the chosen index.
void BooleanDropdownField::ui(gui_widgets::Widgets& widgets, int, Value& value, bool,
                              std::string_view language) {
    ImGui::SetNextItemWidth(dropdown_width());
    if (auto chosen = ui::combo(
            widgets, int(identifier), label(value, language), 2,
            [&](size_t i) { return label(i == 1, language); }, value ? 1u : 0u))
        value = *chosen == 1;
}

// The value is a pair: the inner field edits `first` and the checkbox edits `second`.
template <InnerField Inner>
void FieldWithCheckbox<Inner>::ui(gui_widgets::Widgets& widgets, int id, Value& value, bool invalid,
                                  std::string_view language) {
    ImGui::PushID(id);
    // Room for the checkbox square, its label and the gaps around them. With 400 pixels available
    // and a box of 130 the inner field gets 270; with 200 available the floor of 100 applies.
    const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                      ImGui::CalcTextSize(checkbox_label.resolve(language).c_str()).x +
                      ImGui::GetStyle().ItemSpacing.x;
    ImGui::PushItemWidth(std::max(100.0f, ImGui::GetContentRegionAvail().x - box));
    // The group makes the inner field count as one item, so SameLine() places the checkbox beside
    // all of it.
    ImGui::BeginGroup();
    inner.ui(widgets, 1, value.first, invalid, language);
    ImGui::EndGroup();
    ImGui::PopItemWidth();
    ImGui::SameLine();
    ui::checkbox(widgets, 2, checkbox_label.resolve(language), &value.second);
    // Has to follow the checkbox directly, as IsItemHovered() asks about the last item. The "%s"
    // keeps percent signs in the text from being read as conversions.
    if (tooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip->resolve(language).c_str());
    ImGui::PopID();
}

// The field keeps what the user edits in `value`, apart from the caller's setting. Unticking the
// box clears the setting but not `value`, so ticking it again brings the earlier input back.
template <InnerField Inner>
void OptionalField<Inner>::ui(gui_widgets::Widgets& widgets, int id,
                              std::optional<typename Inner::Setting>& setting, std::string_view language) {
    ImGui::PushID(id);
    ui::checkbox(widgets, 0, "", &enabled);
    ImGui::SameLine();
    // Tested after the checkbox was drawn, so a click takes effect in the same frame. `enabled`
    // does not change before the matching EndDisabled().
    if (!enabled) ImGui::BeginDisabled();
    ImGui::BeginGroup();
    // `invalid` is still the result of the previous drawing here, as the conversion comes after
    // the widget.
    inner.ui(widgets, 1, value, invalid, language);
    ImGui::EndGroup();
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopID();
    if (enabled) {
        // Runs on every drawing, not just after an edit, so the setting follows `value` as long as
        // the box is ticked.
        if (auto converted = inner.convert(value)) {
            setting = std::move(*converted);
            invalid = false;
        } else {
            // The setting is left at its last good value, so a caller has to look at `invalid` as
            // well, as network_settings() does.
            invalid = true;
        }
    } else {
        setting.reset();
        invalid = false;
    }
}

// The template members are defined in this source file, so code elsewhere can link only to the
// instantiations listed here. A field for another enum needs its own lines, both for the drop-down
// and for the wrappers around it.
template struct EnumDropdownField<SocketMode>;
template struct EnumDropdownField<LoadBehavior>;
template struct EnumDropdownField<render::StageQuality>;
template struct EnumDropdownField<Letterbox>;
template struct EnumDropdownField<StageAlign>;
template struct EnumDropdownField<StageScaleMode>;
template struct EnumDropdownField<PlayerRuntime>;
template struct FieldWithCheckbox<EnumDropdownField<StageAlign>>;
template struct FieldWithCheckbox<EnumDropdownField<StageScaleMode>>;
template struct OptionalField<UrlField>;
template struct OptionalField<CookieField>;
template struct OptionalField<DurationField>;
template struct OptionalField<NumberField>;
template struct OptionalField<BooleanDropdownField>;
template struct OptionalField<EnumDropdownField<SocketMode>>;
template struct OptionalField<EnumDropdownField<LoadBehavior>>;
template struct OptionalField<EnumDropdownField<render::StageQuality>>;
template struct OptionalField<EnumDropdownField<Letterbox>>;
template struct OptionalField<EnumDropdownField<PlayerRuntime>>;
template struct OptionalField<FieldWithCheckbox<EnumDropdownField<StageAlign>>>;
template struct OptionalField<FieldWithCheckbox<EnumDropdownField<StageScaleMode>>>;

// ---- labels

namespace {

std::function<const std::string&(bool, std::string_view)> bool_label() {
    // The return type is spelled out because a lambda would otherwise return a copy, and the
    // std::function would hand out a reference to a dead temporary.
    return [](bool v, std::string_view language) -> const std::string& {
        return locale::text(language, v ? "enable" : "disable");
    };
}

// Gives functions that return a reference an empty string that lives as long as the program.
const std::string& no_text() {
    static const std::string empty;
    return empty;
}

// Builds a label function that owns its table and searches it from the front. A value without an
// entry gets an empty label.
template <class E>
std::function<const std::string&(E, std::string_view)> ids(std::vector<std::pair<E, const char*>> table) {
    return [table = std::move(table)](E v, std::string_view language) -> const std::string& {
        for (const auto& [e, id] : table)
            if (e == v) return locale::text(language, id);
        return no_text();
    };
}

// The order of this table is also the order of the rows in the drop-down, because keys() derives
// the choices from it.
const std::vector<std::pair<render::StageQuality, const char*>>& quality_ids() {
    using Q = render::StageQuality;
    static const std::vector<std::pair<Q, const char*>> table{
        {Q::Low, "quality-low"},
        {Q::Medium, "quality-medium"},
        {Q::High, "quality-high"},
        {Q::Best, "quality-best"},
        {Q::High8x8, "quality-high8x8"},
        {Q::High8x8Linear, "quality-high8x8linear"},
        {Q::High16x16, "quality-high16x16"},
        {Q::High16x16Linear, "quality-high16x16linear"}};
    return table;
}

// Serves three uses: the choices, their labels and the tooltips built in the constructor.
const std::vector<std::pair<StageScaleMode, const char*>>& scale_ids() {
    static const std::vector<std::pair<StageScaleMode, const char*>> table{
        {StageScaleMode::NoScale, "scale-mode-noscale"},
        {StageScaleMode::ShowAll, "scale-mode-showall"},
        {StageScaleMode::ExactFit, "scale-mode-exactfit"},
        {StageScaleMode::NoBorder, "scale-mode-noborder"}};
    return table;
}

// Keeps the table's order, so the choices and the labels cannot drift apart.
template <class E>
std::vector<E> keys(const std::vector<std::pair<E, const char*>>& table) {
    std::vector<E> out;
    for (const auto& [e, id] : table) out.push_back(e);
    return out;
}

// Keyed by the raw bits: the centre is 0 and a corner is two edges combined, such as TOP | LEFT
// for "align-top-left". Pairs like LEFT | RIGHT have no entry.
const std::vector<std::pair<uint8_t, const char*>>& align_ids() {
    static const std::vector<std::pair<uint8_t, const char*>> table{
        {0, "align-center"},
        {StageAlign::TOP, "align-top"},
        {StageAlign::BOTTOM, "align-bottom"},
        {StageAlign::LEFT, "align-left"},
        {StageAlign::RIGHT, "align-right"},
        {StageAlign::TOP | StageAlign::LEFT, "align-top-left"},
        {StageAlign::TOP | StageAlign::RIGHT, "align-top-right"},
        {StageAlign::BOTTOM | StageAlign::LEFT, "align-bottom-left"},
        {StageAlign::BOTTOM | StageAlign::RIGHT, "align-bottom-right"}};
    return table;
}

// Joins two separate options into the one pair that FieldWithCheckbox edits. An unset force counts
// as false, and without a main value the force flag is dropped.
template <class T>
std::optional<std::pair<T, bool>> with_force(const std::optional<T>& main, const std::optional<bool>& force) {
    if (!main) return std::nullopt;
    return std::pair<T, bool>{*main, force.value_or(false)};
}

// The reverse of with_force(). An unset force comes back as an explicit false when there is a main
// value, and both options are cleared when there is none.
template <class T>
void split_force(const std::optional<std::pair<T, bool>>& s, std::optional<T>& main,
                 std::optional<bool>& force) {
    if (s) {
        main = s->first;
        force = s->second;
    } else {
        main.reset();
        force.reset();
    }
}

// Starts a row, writes the label and leaves the cursor in the second column, so the field must be
// drawn right after the call.
void grid_row(std::string_view label) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // Lowers the label to the baseline of the framed widget beside it.
    ImGui::AlignTextToFramePadding();
    gui_widgets::Widgets::label(label);
    ImGui::TableNextColumn();
}

}  // namespace

// Bits without an entry in the table are labelled as centred.
const std::string& stage_align_label(StageAlign align, std::string_view language) {
    for (const auto& [bits, id] : align_ids())
        if (bits == align.bits) return locale::text(language, id);
    return locale::text(language, "align-center");
}

// The fields are initialised from options_, and members are built in the order of their
// declaration, so options_ has to stay declared ahead of them. A default URL becomes a content
// descriptor without a root.
OpenDialog::OpenDialog(LaunchOptions options, std::optional<url::Url> default_url,
                       std::shared_ptr<FilePicker> picker, EventLoopProxy proxy)
    : options_(std::move(options)),
      proxy_(std::move(proxy)),
      path_(default_url ? std::optional(frontend_utils::ContentDescriptor{*default_url, std::nullopt})
                        : std::nullopt,
            LocalizableText::id("open-dialog-path"), std::move(picker)),
      base_url_(UrlField{"https://example.org"}, options_.player_options.base_url),
      spoof_url_(UrlField{"https://example.org/game.swf"}, options_.player_options.spoof_url),
      referer_(UrlField{"https://example.org"}, options_.player_options.referer),
      cookie_(CookieField{"value1=cookie1; value2=cookie2"}, options_.player_options.cookie),
      proxy_url_(UrlField{"socks5://localhost:8080"}, options_.proxy),
      upgrade_http_(BooleanDropdownField(false, bool_label()), options_.player_options.upgrade_http_to_https),
      tcp_connections_(EnumDropdownField<SocketMode>(
                           SocketMode::Ask, {SocketMode::Allow, SocketMode::Ask, SocketMode::Deny},
                           ids<SocketMode>({{SocketMode::Allow, "tcp-connections-allow"},
                                            {SocketMode::Ask, "tcp-connections-ask"},
                                            {SocketMode::Deny, "tcp-connections-deny"}})),
                       options_.tcp_connections),
      load_behavior_(EnumDropdownField<LoadBehavior>(
                         LoadBehavior::Streaming,
                         {LoadBehavior::Streaming, LoadBehavior::Delayed, LoadBehavior::Blocking},
                         ids<LoadBehavior>({{LoadBehavior::Streaming, "load-behavior-streaming"},
                                            {LoadBehavior::Delayed, "load-behavior-delayed"},
                                            {LoadBehavior::Blocking, "load-behavior-blocking"}})),
                     options_.player_options.load_behavior),
      script_timeout_(DurationField{30, 1, 600}, options_.player_options.script_timeout),
      quality_(EnumDropdownField<render::StageQuality>(render::StageQuality::High, keys(quality_ids()),
                                                       ids(quality_ids())),
               options_.player_options.quality),
      letterbox_(
          EnumDropdownField<Letterbox>(Letterbox::On, {Letterbox::On, Letterbox::Fullscreen, Letterbox::Off},
                                       ids<Letterbox>({{Letterbox::On, "letterbox-on"},
                                                       {Letterbox::Fullscreen, "letterbox-fullscreen"},
                                                       {Letterbox::Off, "letterbox-off"}})),
          options_.player_options.letterbox),
      align_(
          FieldWithCheckbox<EnumDropdownField<StageAlign>>{EnumDropdownField<StageAlign>(
                                                               StageAlign{},
                                                               [] {
                                                                   std::vector<StageAlign> out;
                                                                   // Takes the choices from the label table, so every
                                                                   // alignment offered has its own label.
                                                                   for (const auto& [bits, id] : align_ids())
                                                                       out.push_back(StageAlign{bits});
                                                                   return out;
                                                               }(),
                                                               stage_align_label),
                                                           LocalizableText::id("align-force"), std::nullopt},
          with_force(options_.player_options.align, options_.player_options.force_align)),
      scale_mode_(
          FieldWithCheckbox<EnumDropdownField<StageScaleMode>>{
              [] {
                  EnumDropdownField<StageScaleMode> f(StageScaleMode::ShowAll, keys(scale_ids()),
                                                      ids(scale_ids()));
                  // Forms the tooltip's id from the label's id: "scale-mode-noscale" gives
                  // "scale-mode-noscale-tooltip". Each mode added to the table therefore needs a
                  // second text.
                  f.tooltip = [](StageScaleMode m, std::string_view language) -> std::optional<std::string> {
                      for (const auto& [e, id] : scale_ids())
                          if (e == m) return locale::text(language, std::string(id) + "-tooltip");
                      return std::nullopt;
                  };
                  return f;
              }(),
              LocalizableText::id("scale-mode-force"), LocalizableText::id("scale-mode-force-tooltip")},
          with_force(options_.player_options.scale_mode, options_.player_options.force_scale_mode)),
      mock_external_interface_(BooleanDropdownField(false, bool_label()),
                               options_.player_options.mock_external_interface),
      version_(NumberField{1, 51, 32}, options_.player_options.version),
      runtime_(EnumDropdownField<PlayerRuntime>(
                   PlayerRuntime::FlashPlayer, {PlayerRuntime::FlashPlayer, PlayerRuntime::AIR},
                   ids<PlayerRuntime>({{PlayerRuntime::FlashPlayer, "player-runtime-flash"},
                                       {PlayerRuntime::AIR, "player-runtime-air"}})),
               options_.player_options.runtime) {}

// Returns whether the four URL fields drawn here are valid. The cookie and the drop-downs do not
// count towards it.
bool OpenDialog::network_settings(std::string_view language, gui_widgets::Widgets& widgets) {
    auto& p = options_.player_options;
    bool valid = true;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(20, 2));
    if (ImGui::BeginTable("##network", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("##field", ImGuiTableColumnFlags_WidthStretch);
        grid_row(own_text(language, CUSTOM_BASE_URL));
        // Widget ids are 1 to 8 here, 11 to 18 in the player settings, 21 and 22 for the parameter
        // buttons and 30 for the Start row, so new rows should stay within their section's range.
        base_url_.ui(widgets, 1, p.base_url, language);
        // The results are gathered after each row instead of returning early, so a bad URL does
        // not hide the rows below it.
        valid &= !base_url_.invalid;
        grid_row(own_text(language, SPOOF_SWF_URL));
        spoof_url_.ui(widgets, 2, p.spoof_url, language);
        valid &= !spoof_url_.invalid;
        grid_row(own_text(language, REFERER_URL));
        referer_.ui(widgets, 3, p.referer, language);
        valid &= !referer_.invalid;
        grid_row(own_text(language, COOKIE));
        cookie_.ui(widgets, 4, p.cookie, language);
        grid_row(own_text(language, PROXY));
        proxy_url_.ui(widgets, 5, options_.proxy, language);
        valid &= !proxy_url_.invalid;
        grid_row(own_text(language, UPGRADE_HTTP));
        upgrade_http_.ui(widgets, 6, p.upgrade_http_to_https, language);
        grid_row(own_text(language, TCP_CONNECTIONS));
        tcp_connections_.ui(widgets, 7, options_.tcp_connections, language);
        grid_row(own_text(language, LOAD_BEHAVIOR));
        load_behavior_.ui(widgets, 8, p.load_behavior, language);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    return valid;
}

// Returns nothing, unlike network_settings(), so no field here can disable Start.
void OpenDialog::player_settings(std::string_view language, gui_widgets::Widgets& widgets) {
    auto& p = options_.player_options;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(20, 2));
    if (ImGui::BeginTable("##player", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("##field", ImGuiTableColumnFlags_WidthStretch);
        grid_row(own_text(language, MAX_EXECUTION_DURATION));
        script_timeout_.ui(widgets, 11, p.script_timeout, language);
        grid_row(own_text(language, QUALITY));
        quality_.ui(widgets, 12, p.quality, language);
        grid_row(own_text(language, LETTERBOX));
        letterbox_.ui(widgets, 13, p.letterbox, language);
        grid_row(own_text(language, ALIGN));
        // The pair is rebuilt from the two options for each drawing, edited, and split again right
        // away. Without the split the edit would be lost with the local variable.
        auto align = with_force(p.align, p.force_align);
        align_.ui(widgets, 14, align, language);
        split_force(align, p.align, p.force_align);
        grid_row(own_text(language, SCALE_MODE));
        auto scale = with_force(p.scale_mode, p.force_scale_mode);
        scale_mode_.ui(widgets, 15, scale, language);
        split_force(scale, p.scale_mode, p.force_scale_mode);
        grid_row(own_text(language, DUMMY_EXTERNAL_INTERFACE));
        mock_external_interface_.ui(widgets, 16, p.mock_external_interface, language);
        grid_row(own_text(language, PLAYER_VERSION));
        version_.ui(widgets, 17, p.version, language);
        grid_row(own_text(language, PLAYER_RUNTIME));
        runtime_.ui(widgets, 18, p.runtime, language);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// Edits the name and value pairs in place. Neither empty names nor duplicates are rejected.
void OpenDialog::movie_parameters(std::string_view language, gui_widgets::Widgets& widgets) {
    auto& params = options_.player_options.parameters;
    if (widgets.button(21, own_text(language, ADD_PARAMETER), true, {},
                       gui_widgets::Widgets::natural_width(own_text(language, ADD_PARAMETER), false)))
        params.emplace_back();
    ImGui::SameLine();
    if (widgets.button(22, own_text(language, REMOVE_PARAMETERS), !params.empty(), {},
                       gui_widgets::Widgets::natural_width(own_text(language, REMOVE_PARAMETERS), false)))
        params.clear();
    // Rows are only noted while the table is drawn, since erasing inside the loop would shift the
    // rows still to come.
    std::vector<size_t> removed;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(2.5f, 2));
    if (!params.empty() && ImGui::BeginTable("##parameters", 2, ImGuiTableFlags_SizingStretchSame)) {
        const std::string& remove = own_text(language, REMOVE_PARAMETER);
        for (size_t i = 0; i < params.size(); ++i) {
            // Each row uses the widget ids 1 to 3, and the row's index keeps them apart.
            ImGui::PushID(int(i));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ui::text_field(widgets, 1, params[i].first, {}, false,
                           std::max(100.0f, ImGui::GetContentRegionAvail().x));
            ImGui::TableNextColumn();
            // Width of the remove button, taken off the value field so that both fit in the
            // column.
            const float bin = ImGui::GetFrameHeight() + 8;
            ui::text_field(
                widgets, 2, params[i].second, {}, false,
                std::max(100.0f, ImGui::GetContentRegionAvail().x - bin - ImGui::GetStyle().ItemSpacing.x));
            ImGui::SameLine();
            if (widgets.button(3, "\U0001F5D1", true, {}, bin)) removed.push_back(i);
            widgets.tooltip(remove);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    // Erases from the back, so the indices still waiting stay correct: for 1 and 3, row 3 goes
    // first and row 1 has not moved.
    for (size_t k = removed.size(); k-- > 0;) params.erase(params.begin() + std::ptrdiff_t(removed[k]));
}

// `which` is an OwnText value below OWN_TEXT_COUNT.
const std::string& OpenDialog::own_text(std::string_view language, size_t which) {
    return texts_.get(language, OWN_TEXT_IDS, which);
}

// False when no content is chosen or the event is not sent, in which case show() leaves the dialog
// open.
bool OpenDialog::start() {
    // A frame rate from the launch options is dropped before the movie is opened from here.
    options_.player_options.frame_rate.reset();
    auto content = path_.result();
    if (!content) return false;
    // Passes a copy of the options, so the dialog keeps its settings if the send fails.
    return send_open_movie(proxy_, std::move(*content), options_);
}

// Returns whether the dialog stays open, the opposite of ExportBundleDialog::show().
bool OpenDialog::show(std::string_view language, gui_widgets::Widgets& widgets) {
    bool open = true;
    bool should_close = false;
    // The rows need more than the default width: the window is never narrower
    // than they are (it grows as the toolkit of the original layout would).
    ImGui::SetNextWindowSizeConstraints(ImVec2(540, 0), ImVec2(FLT_MAX, FLT_MAX));
    if (ui::begin_window(widgets, own_text(language, OPEN_DIALOG), "open-dialog", &open,
                         {.resizable = true,
                          .default_size = ImVec2(200, 0),
                          .always_auto_resize = false,
                          .default_width_only = true}) &&
        !kept_.replay(widgets, language, [&] {
            // The hash covers the path's revision and the request to unfold the sections, so a
            // change in either gives a different value. When replay() returns true, the whole body
            // below is skipped.
            return ui::StateHash().add(path_.revision()).add(open_sections_once).value();
        })) {
        // Starts afresh with each drawing of the body, then turns false if the path has no result
        // or a drawn URL field is invalid.
        bool valid = true;
        path_.ui(language, widgets);
        if (!path_.result()) valid = false;
        const ImGuiTreeNodeFlags flags = 0;
        // SetNextItemOpen() affects just the next header, so it is repeated for each of the three
        // sections.
        if (open_sections_once) {
            ImGui::SetNextItemOpen(true);
        }
        if (ImGui::CollapsingHeader(own_text(language, NETWORK_SETTINGS).c_str(), flags)) {
            valid &= network_settings(language, widgets);
        }
        if (open_sections_once) ImGui::SetNextItemOpen(true);
        if (ImGui::CollapsingHeader(own_text(language, PLAYER_SETTINGS).c_str(), flags))
            player_settings(language, widgets);
        if (open_sections_once) ImGui::SetNextItemOpen(true);
        if (ImGui::CollapsingHeader(own_text(language, MOVIE_PARAMETERS).c_str(), flags))
            movie_parameters(language, widgets);
        // Cleared once all three headers have been drawn. Left set, it would unfold the sections
        // again each time and the user could not fold them.
        open_sections_once = false;
        // Comes after the sections, which have by now written their edits into options_. The
        // window closes only if start() succeeds.
        if (ui::button_row(widgets, 30, {{own_text(language, START), valid}}) == 0u) should_close = start();
        // Reached only after a complete drawing of the body.
        kept_.keep();
    }
    // Called even if begin_window() returned false or the body was replayed.
    ui::end_window();
    return open && !should_close;
}

}  // namespace vindle::desktop::gui
