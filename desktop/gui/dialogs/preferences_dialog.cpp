/*
 * Shows the Preferences window and the OpenH264 license window, and writes the user's picks to
 * disk. The constructor copies the current settings into working values; the rows drawn by `show`
 * edit those copies and raise a flag in `changed` for each setting that was altered. Save passes
 * just the flagged values to the preferences writer, while clearing the recents acts on its file
 * at once. To avoid redrawing an unchanged window, `show` first tries to replay kept contents,
 * keyed by the hash from `state`. Texts are handed to the widgets mostly as references to kept
 * strings, so the helpers here cache whatever they have to build.
 */
#include "desktop/gui/dialogs/preferences_dialog.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <tuple>
#include <type_traits>

#include <imgui/imgui.h>

#include "base/log.hpp"
#include "desktop/gui/dialogs/ui.hpp"
#include "desktop/gui/locale.hpp"
#include "desktop/settings/global_preferences.hpp"
#include "frontend-utils/content.hpp"

namespace vindle::desktop::gui {

namespace {

auto preferences_dialog_log() { return logger("vindle_desktop::gui"); }

// Language, script, region and variants of an identifier.
struct LanguageParts {
    // The order of the members in `tie` is the sort order. An unset optional compares less than a
    // set one, so "pt" comes before "pt-BR", and "zh-TW", which has no script, comes before
    // "zh-Hans".
    std::string language;
    std::optional<std::string> script, region;
    std::vector<std::string> variants;
    auto tie() const { return std::tie(language, script, region, variants); }
};

// Splits at each '-' and sorts the parts by position and shape. "zh-Hant-TW" gives language "zh",
// script "Hant" and region "TW"; "es-419" gives region "419" through the three-digit form. Letter
// case is kept as it is, so the comparison is case-sensitive.
LanguageParts parts_of(std::string_view id) {
    LanguageParts p;
    size_t start = 0;
    bool first = true;
    // The `<=` lets an empty identifier, or one ending in '-', yield a last empty part. The loop
    // still ends, because `start` becomes `id.size() + 1` after the final part.
    while (start <= id.size()) {
        size_t end = id.find('-', start);
        if (end == std::string_view::npos) end = id.size();
        std::string part(id.substr(start, end - start));
        // `std::isalpha` and `std::isdigit` are undefined for negative values, hence the `unsigned
        // char` parameter. Both tests are true for an empty part; the length checks below keep it
        // from being taken as a script or region.
        const bool alpha =
            std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isalpha(c); });
        const bool digit =
            std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); });
        if (first) {
            p.language = part;
            // The first part is the language whatever its length or characters.
            first = false;
        } else if (!p.script && !p.region && p.variants.empty() && part.size() == 4 && alpha) {
            // A script counts only before any region or variant. A four-letter part that comes
            // later falls through to the variants.
            p.script = part;
        } else if (!p.region && p.variants.empty() &&
                   ((part.size() == 2 && alpha) || (part.size() == 3 && digit))) {
            p.region = part;
        } else {
            // Takes whatever fits no earlier slot, in order of appearance. Once one variant is
            // stored, the parts after it are variants too, even a two-letter one.
            p.variants.push_back(part);
        }
        start = end + 1;
    }
    return p;
}

}  // namespace

std::vector<std::string> sorted_languages(std::vector<std::string> identifiers) {
    std::stable_sort(identifiers.begin(), identifiers.end(), [](const std::string& a, const std::string& b) {
        // Both temporaries live until the end of this full expression, which the tuples of
        // references made by `tie` depend on. Storing a tuple in a variable first would leave it
        // dangling.
        return parts_of(a).tie() < parts_of(b).tie();
    });
    return identifiers;
}

// The display's own rate has a text of its own; the fixed rates share one text and differ only in
// its "fps" argument, so `Fps144` passes "144". The result is a new string, which is why the
// dialog goes through `render_rate_text`.
std::string max_render_rate_name(std::string_view language, MaxRenderRate rate) {
    const char* fps = nullptr;
    switch (rate) {
        case MaxRenderRate::Display: return locale::text(language, "max-render-rate-display");
        case MaxRenderRate::Fps60: fps = "60"; break;
        case MaxRenderRate::Fps120: fps = "120"; break;
        case MaxRenderRate::Fps144: fps = "144"; break;
        case MaxRenderRate::Fps240: fps = "240"; break;
    }
    return locale::text_with_args(language, "max-render-rate-fps", {{"fps", fps}});
}

// The identifier doubles as the locale of the lookup, so the name comes back in the language it
// names. Without a "language-name" text the bare identifier is shown instead.
std::string language_name(std::string_view identifier) {
    if (auto name = locale::optional_text(identifier, "language-name"))
        return locale::reorder_bidi(identifier, std::move(*name));
    return std::string(identifier);
}

// The locks are settled here, once: a setting that has a value in `preferences.cli` gets a
// read-only row for the life of the dialog. The rows without a lock member can always be edited.
PreferencesDialog::PreferencesDialog(const GlobalPreferences& preferences, std::vector<GraphicsBackend> apis,
                                     std::vector<std::string> devices)
    : graphics_backend(preferences.graphics_backends()),
      power(preferences.graphics_power_preference()),
      max_render_rate(preferences.max_render_rate()),
      open_url_mode(preferences.open_url_mode()),
      ime_enabled(preferences.ime_enabled()),
      language(preferences.language()),
      theme(preferences.theme_preference()),
      output_device(preferences.output_device_name()),
      openh264(preferences.openh264_enabled()),
      log_filename_pattern(preferences.log_filename_pattern()),
      storage(preferences.storage_backend()),
      recent_limit(preferences.recent_limit()),
      preferences_(preferences),
      apis_(std::move(apis)),
      devices_(std::move(devices)),
      graphics_locked_(preferences.cli.graphics.has_value()),
      power_locked_(preferences.cli.power.has_value()),
      rate_locked_(preferences.cli.max_render_rate.has_value()),
      url_locked_(preferences.cli.open_url_mode.has_value()),
      storage_locked_(preferences.cli.storage.has_value()) {}

// Compares values instead of looking at `changed`. Moving the power preference from Low to High
// and back to Low makes the notice vanish, although its flag stays raised. The remaining settings,
// such as theme and language, do not ask for a restart.
bool PreferencesDialog::restart_required() const {
    return graphics_backend != preferences_.graphics_backends() ||
           power != preferences_.graphics_power_preference() ||
           output_device != preferences_.output_device_name() ||
           openh264 != preferences_.openh264_enabled() ||
           log_filename_pattern != preferences_.log_filename_pattern() ||
           storage != preferences_.storage_backend();
}

namespace {

// The Preferences dialog's own texts, by their place in OWN_TEXT_IDS.
enum OwnText : size_t {
    // These values index OWN_TEXT_IDS, so both lists must keep the same order: `LANGUAGE` is 9 and
    // the tenth id is "language". Insert a new entry at the same place in both, ahead of
    // `OWN_TEXT_COUNT`.
    PREFERENCES_DIALOG,
    GRAPHICS_BACKEND,
    GRAPHICS_BACKEND_DEFAULT,
    GRAPHICS_POWER,
    MAX_RENDER_RATE,
    OPEN_URL_MODE,
    IME_ENABLED,
    IME_ENABLED_EXPERIMENTAL,
    IME_ENABLED_TOOLTIP,
    LANGUAGE,
    THEME,
    AUDIO_OUTPUT_DEVICE,
    AUDIO_OUTPUT_DEVICE_DEFAULT,
    ENABLE_OPENH264,
    SHOW_LICENSE,
    LOG_FILENAME_PATTERN,
    STORAGE_BACKEND,
    RECENT_LIMIT,
    RECENT_CLEAR,
    SAVE,
    OPENH264_LICENSE,
    OWN_TEXT_COUNT
};
// The explicit size rejects surplus ids at compile time, but an id left out compiles and leaves an
// empty view at the end, with the ids after the gap shifted by one.
constexpr std::string_view OWN_TEXT_IDS[OWN_TEXT_COUNT] = {
    "preferences-dialog",
    "graphics-backend",
    "graphics-backend-default",
    "graphics-power",
    "max-render-rate",
    "open-url-mode",
    "ime-enabled",
    "ime-enabled-experimental",
    "ime-enabled-tooltip",
    "language",
    "theme",
    "audio-output-device",
    "audio-output-device-default",
    "enable-openh264",
    "show-license",
    "log-filename-pattern",
    "storage-backend",
    "recent-limit",
    "recent-clear",
    "save",
    "openh264-license",
};

// One enumeration row: a combo box, or a read-only label while locked.
// `name` gives kept texts (those of `locale::text`), so that the face of the
// drop-down is drawn from where it lies, without a copy.
template <class E, class Choices = std::initializer_list<E>, class Name>
bool enum_row(gui_widgets::Widgets& widgets, int id, E& value, bool locked, const Choices& choices,
              const Name& name, const std::string& locked_text) {
    static_assert(std::is_lvalue_reference_v<std::invoke_result_t<const Name&, E>>,
                  "a name is a kept text, never a temporary");
    // A locked row reports no change, so its flag in `changed` is not raised and `save` does not
    // write its value.
    if (locked) {
        ui::label(widgets, name(value));
        // The "%s" keeps a percent sign in the translated text from being read as a format.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", locked_text.c_str());
        return false;
    }
    // `std::initializer_list` has no subscript operator, so the entries are reached through a
    // pointer, which works for a vector as well.
    const E* const all = std::data(choices);
    // Stays empty when the value is not among the choices, for example a saved graphics backend
    // that this machine does not offer. The face still shows the value's name; just no entry is
    // marked.
    std::optional<size_t> selected;
    for (size_t i = 0; i < choices.size(); ++i)
        if (all[i] == value) selected = i;
    ImGui::SetNextItemWidth(220);
    auto chosen = ui::combo(
        widgets, id, name(value), choices.size(), [&](size_t i) { return name(all[i]); }, selected);
    // Picking the entry that is already set is not a change and must not raise a flag.
    if (chosen && all[*chosen] != value) {
        value = all[*chosen];
        return true;
    }
    return false;
}

// Opens a new row, puts the text in the first column and leaves the cursor in the second, where
// the caller draws the row's widget.
void label_cell(const std::string& text) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    gui_widgets::Widgets::label(text);
    ImGui::TableNextColumn();
}

const std::string& api_name(GraphicsBackend b) {
    // Static strings, because `enum_row` insists on references that outlive the call. `Default`
    // gives the empty string here; the dialog replaces it with a translated text before asking.
    static const std::string vulkan = "Vulkan", metal = "Metal", dx12 = "DirectX 12", gl = "OpenGL", none;
    switch (b) {
        case GraphicsBackend::Vulkan: return vulkan;
        case GraphicsBackend::Metal: return metal;
        case GraphicsBackend::Dx12: return dx12;
        case GraphicsBackend::Gl: return gl;
        case GraphicsBackend::Default: break;
    }
    return none;
}

// The names of the render-rate caps in `language`, made again only when the
// language changes.
const std::string& render_rate_text(std::string_view language, MaxRenderRate rate) {
    static constexpr MaxRenderRate RATES[] = {MaxRenderRate::Display, MaxRenderRate::Fps60,
                                              MaxRenderRate::Fps120, MaxRenderRate::Fps144,
                                              MaxRenderRate::Fps240};
    // One cache per thread, holding a single language. Switching languages rewrites the strings in
    // place, so a reference obtained earlier then reads the new text.
    thread_local std::string names_language;
    thread_local std::string names[std::size(RATES)];
    // Needed apart from the language comparison: an empty `language` would equal the initial
    // `names_language`, and the unfilled names would be returned.
    thread_local bool filled = false;
    if (!filled || names_language != language) {
        for (size_t i = 0; i < std::size(RATES); ++i) names[i] = max_render_rate_name(language, RATES[i]);
        names_language.assign(language);
        filled = true;
    }
    for (size_t i = 0; i < std::size(RATES); ++i)
        if (RATES[i] == rate) return names[i];
    // A rate missing from RATES shows the name of `Display`, so a new rate has to be added there
    // as well.
    return names[0];
}

}  // namespace

// Feeds the replay test in `show`. A new row must add its value here, or a kept frame could go on
// showing the old one. `language` is the picked setting; the language the dialog is drawn in is
// passed to the replay separately.
uint64_t PreferencesDialog::state(const std::string& locked_text) const {
    // The working values, the saved ones (the restart notice compares them)
    // and the text of locked rows.
    return ui::StateHash()
        .add(graphics_backend)
        .add(power)
        .add(max_render_rate)
        .add(open_url_mode)
        .add(ime_enabled)
        .add(language)
        .add(theme)
        .add(output_device)
        .add(openh264)
        .add(log_filename_pattern)
        .add(storage)
        .add(recent_limit)
        .add(preferences_.revision())
        .add(locked_text)
        .value();
}

// `which` is an `OwnText` value. The reference returned comes from `texts_`, which lets the result
// serve as a name in `enum_row`.
const std::string& PreferencesDialog::own_text(std::string_view language, size_t which) {
    return texts_.get(language, OWN_TEXT_IDS, which);
}

// Called once per frame. `close` must not be null, since Save writes through it; `write_failed`
// may be empty, in which case failures are only logged. `license_open` is tested after the main
// window, so a click on the license button shows that window in the same frame.
void PreferencesDialog::show(std::string_view lang, gui_widgets::Widgets& widgets,
                             const std::string& locked_text, bool* open, bool* close,
                             const std::function<void(std::string_view, const std::string&)>& write_failed) {
    // The replay is tried only if `begin_window` returns true. When it succeeds, the whole body is
    // skipped and no row runs.
    if (ui::begin_window(widgets, own_text(lang, PREFERENCES_DIALOG), "preferences", open) &&
        !kept_.replay(widgets, lang, [&] { return state(locked_text); })) {
        if (ImGui::BeginTable("##preferences", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
            label_cell(own_text(lang, GRAPHICS_BACKEND));
            // Rebuilt on each full drawing, but kept between frames to reuse its storage.
            // `Default` comes first and the available backends follow in the fixed order of the
            // loop: an `apis_` of Gl, Vulkan gives Default, Vulkan, Gl.
            thread_local std::vector<GraphicsBackend> apis;
            apis.assign({GraphicsBackend::Default});
            for (auto b : {GraphicsBackend::Vulkan, GraphicsBackend::Metal, GraphicsBackend::Dx12,
                           GraphicsBackend::Gl})
                if (std::find(apis_.begin(), apis_.end(), b) != apis_.end()) apis.push_back(b);
            // `|=` keeps a flag raised on an earlier frame and, unlike `||`, still evaluates the
            // right side, without which the row would not be drawn. The rows below rely on the
            // same thing.
            changed.graphics_backend |= enum_row<GraphicsBackend>(
                widgets, 1, graphics_backend, graphics_locked_, apis,
                [&](GraphicsBackend b) -> const std::string& {
                    return b == GraphicsBackend::Default ? own_text(lang, GRAPHICS_BACKEND_DEFAULT)
                                                         : api_name(b);
                },
                locked_text);

            label_cell(own_text(lang, GRAPHICS_POWER));
            changed.power |= enum_row<PowerPreference>(
                widgets, 2, power, power_locked_, {PowerPreference::Low, PowerPreference::High},
                [&](PowerPreference p) -> const std::string& {
                    return locale::text(
                        lang, p == PowerPreference::Low ? "graphics-power-low" : "graphics-power-high");
                },
                locked_text);

            label_cell(own_text(lang, MAX_RENDER_RATE));
            changed.max_render_rate |= enum_row<MaxRenderRate>(
                widgets, 3, max_render_rate, rate_locked_,
                {MaxRenderRate::Display, MaxRenderRate::Fps60, MaxRenderRate::Fps120, MaxRenderRate::Fps144,
                 MaxRenderRate::Fps240},
                [&](MaxRenderRate r) -> const std::string& { return render_rate_text(lang, r); },
                locked_text);

            label_cell(own_text(lang, OPEN_URL_MODE));
            changed.open_url_mode |= enum_row<OpenUrlMode>(
                widgets, 4, open_url_mode, url_locked_,
                {OpenUrlMode::Confirm, OpenUrlMode::Allow, OpenUrlMode::Deny},
                [&](OpenUrlMode m) -> const std::string& {
                    return locale::text(lang, m == OpenUrlMode::Confirm ? "open-url-mode-confirm"
                                              : m == OpenUrlMode::Allow ? "open-url-mode-allow"
                                                                        : "open-url-mode-deny");
                },
                locked_text);

            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            {
                // Joined again only when the language changes.
                const std::string& ime = own_text(lang, IME_ENABLED);
                thread_local const std::string* ime_of = nullptr;
                thread_local std::string ime_label;
                if (ime_of != &ime) {
                    ime_label = ime + " " + own_text(lang, IME_ENABLED_EXPERIMENTAL);
                    ime_of = &ime;
                }
                ui::label(widgets, ime_label);
            }
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", own_text(lang, IME_ENABLED_TOOLTIP).c_str());
            ImGui::TableNextColumn();
            {
                // Default, Enable, Disable.
                int ime = !ime_enabled ? 0 : *ime_enabled ? 1 : 2;
                changed.ime_enabled |= enum_row<int>(
                    widgets, 5, ime, false, {0, 1, 2},
                    [&](int v) -> const std::string& {
                        return locale::text(lang, v == 0   ? "ime-enabled-default"
                                                  : v == 1 ? "enable"
                                                           : "disable");
                    },
                    locked_text);
                // Maps back on each drawing, changed or not: 0 gives unset, 1 gives true and 2
                // gives false, so an untouched row returns the value it started with.
                ime_enabled = ime == 0 ? std::nullopt : std::optional<bool>(ime == 1);
            }

            label_cell(own_text(lang, LANGUAGE));
            {
                // Each language's name is in that language: they are made once.
                if (language_names_.empty()) {
                    languages_ = sorted_languages(locale::available_languages());
                    for (const auto& l : languages_) language_names_.push_back(language_name(l));
                }
                const auto& languages = languages_;
                std::optional<size_t> selected;
                for (size_t i = 0; i < languages.size(); ++i)
                    if (languages[i] == language) selected = i;
                ImGui::SetNextItemWidth(220);
                // Declared outside the expression so that `face` can refer to it. It is filled
                // only when the set language is not among the available ones; its name is then
                // shown with no entry marked.
                std::string unknown;
                const std::string& face =
                    selected ? language_names_[*selected] : (unknown = language_name(language));
                if (auto chosen = ui::combo(widgets, 6, face, language_names_, selected);
                    chosen && languages[*chosen] != language) {
                    language = languages[*chosen];
                    changed.language = true;
                }
            }

            label_cell(own_text(lang, THEME));
            changed.theme |= enum_row<ThemePreference>(
                widgets, 7, theme, false,
                {ThemePreference::System, ThemePreference::Light, ThemePreference::Dark},
                [&](ThemePreference t) -> const std::string& {
                    return locale::text(lang, t == ThemePreference::System  ? "theme-system"
                                              : t == ThemePreference::Light ? "theme-light"
                                                                            : "theme-dark");
                },
                locked_text);

            label_cell(own_text(lang, AUDIO_OUTPUT_DEVICE));
            {
                // The entries are made only while the list is open.
                const std::string& default_device = own_text(lang, AUDIO_OUTPUT_DEVICE_DEFAULT);
                // Entry 0 is the system default and device `i` is entry `i + 1`. With devices A
                // and B and B set, entry 2 is marked. A set device that is no longer listed leaves
                // the mark empty, but its name stays on the face.
                std::optional<size_t> selected = output_device ? std::nullopt : std::optional<size_t>(0);
                for (size_t i = 0; i < devices_.size(); ++i)
                    if (output_device == devices_[i]) selected = i + 1;
                ImGui::SetNextItemWidth(220);
                if (auto chosen = ui::combo(
                        widgets, 8, output_device ? *output_device : default_device, devices_.size() + 1,
                        [&](size_t i) { return i == 0 ? default_device : devices_[i - 1]; }, selected)) {
                    // Undoes the shift: entry 2 is `devices_[1]`, and entry 0 becomes an unset
                    // optional, the form in which the default device is stored.
                    std::optional<std::string> v =
                        *chosen == 0 ? std::nullopt : std::optional<std::string>(devices_[*chosen - 1]);
                    if (v != output_device) {
                        output_device = std::move(v);
                        changed.output_device = true;
                    }
                }
            }

            label_cell(own_text(lang, ENABLE_OPENH264));
            changed.openh264 |= ui::checkbox(widgets, 9, "", &openh264);

            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // The scale stays in force for the window until it is set again, so it goes back to 1
            // right after this label.
            ImGui::SetWindowFontScale(0.85f);
            ui::label(widgets, "OpenH264 Video Codec provided by Cisco Systems, Inc.");
            ImGui::SetWindowFontScale(1.0f);
            ImGui::TableNextColumn();
            if (widgets.button(10, own_text(lang, SHOW_LICENSE), true, {},
                               gui_widgets::Widgets::natural_width(own_text(lang, SHOW_LICENSE), false)))
                license_open = true;

            label_cell(own_text(lang, LOG_FILENAME_PATTERN));
            changed.log_filename_pattern |= enum_row<FilenamePattern>(
                widgets, 11, log_filename_pattern, false,
                {FilenamePattern::SingleFile, FilenamePattern::WithTimestamp},
                [&](FilenamePattern p) -> const std::string& {
                    return locale::text(lang, p == FilenamePattern::SingleFile
                                                  ? "log-filename-pattern-single-file"
                                                  : "log-filename-pattern-with-timestamp");
                },
                locked_text);

            label_cell(own_text(lang, STORAGE_BACKEND));
            changed.storage |= enum_row<StorageBackend>(
                widgets, 12, storage, storage_locked_, {StorageBackend::Disk, StorageBackend::Memory},
                [&](StorageBackend s) -> const std::string& {
                    return locale::text(
                        lang, s == StorageBackend::Disk ? "storage-backend-disk" : "storage-backend-memory");
                },
                locked_text);

            label_cell(own_text(lang, RECENT_LIMIT));
            {
                // Puts the drag field and the clear button in an ID scope of their own; the
                // `PopID` below must stay paired with it.
                ImGui::PushID(13);
                uint64_t before = recent_limit;
                // ImGui reads the bounds through untyped pointers as the type named by
                // `ImGuiDataType_U64`, so both must be exactly `uint64_t`.
                const uint64_t lo = 0, hi = std::numeric_limits<uint64_t>::max();
                ImGui::SetNextItemWidth(100);
                // A speed of 0.25 means about four pixels of dragging for one step. The field is
                // edited in place, which is why the value is saved beforehand to detect a change.
                ImGui::DragScalar("##recent-limit", ImGuiDataType_U64, &recent_limit, 0.25f, &lo, &hi,
                                  "%llu");
                ui::record_last(widgets, gui_widgets::WidgetRecord::Kind::Area, "drag:recent-limit");
                changed.recent_limit |= recent_limit != before;
                ImGui::SameLine();
                if (widgets.button(
                        14, own_text(lang, RECENT_CLEAR), true, {},
                        gui_widgets::Widgets::natural_width(own_text(lang, RECENT_CLEAR), false))) {
                    // Takes effect on the click, without waiting for Save, and closing the dialog
                    // does not undo it.
                    if (auto e = clear_recents(); e && write_failed) write_failed("recents.toml", *e);
                }
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        if (restart_required())
            ui::label_colored(widgets, "A restart is required to apply the selected changes",
                              ui::error_color());
        // The row holds one button, whose index is 0. The dialog is asked to close whether or not
        // the write succeeded; a failure reaches the user through `write_failed`.
        if (ui::button_row(widgets, 15, {{own_text(lang, SAVE)}}) == 0u) {
            if (auto e = save(); e && write_failed) write_failed("preferences.toml", *e);
            *close = true;
        }
        // Placed after the last widget and inside the branch, so it is reached only by a frame
        // that was drawn in full, not by a replayed one.
        kept_.keep();
    }
    // Outside the branch because the window must be ended even when `begin_window` returned false
    // or the contents were replayed.
    ui::end_window();

    // Independent of the branch above, so the license is still drawn while the main window's
    // contents are replayed.
    if (license_open) {
        const ImGuiIO& io = ImGui::GetIO();
        // Applies to the next window begun, so it must come first. On a 1000 by 800 display it
        // holds the width between 800 and 900 and the height between 640 and 720.
        ImGui::SetNextWindowSizeConstraints(ImVec2(io.DisplaySize.x * 0.8f, io.DisplaySize.y * 0.8f),
                                            ImVec2(io.DisplaySize.x * 0.9f, io.DisplaySize.y * 0.9f));
        if (ui::begin_window(widgets, own_text(lang, OPENH264_LICENSE), "openh264-license", &license_open,
                             {.resizable = false, .always_auto_resize = false})) {
            // Uses the second loaded font if there is one, otherwise the current font stays. The
            // pop below has the same condition, to keep the font stack balanced.
            ImFont* mono = io.Fonts->Fonts.Size > 1 ? io.Fonts->Fonts[1] : nullptr;
            if (mono) ImGui::PushFont(mono);
            const std::string_view text = openh264_license_text();
            // Passing the end pointer means the text needs no terminating zero, and being
            // unformatted it may contain percent signs.
            ImGui::TextUnformatted(text.data(), text.data() + text.size());
            if (mono) ImGui::PopFont();
        }
        ui::end_window();
    }
}

// Writes only the flagged settings and leaves the others to what the preferences already hold. A
// flag counts even if the value was moved back to where it began. Returns nothing on success,
// otherwise the error text, which is also logged.
std::optional<std::string> PreferencesDialog::save() {
    auto r = preferences_.write_preferences([&](PreferencesWriter& w) {
        if (changed.graphics_backend) w.set_graphics_backend(graphics_backend);
        if (changed.power) w.set_graphics_power_preference(power);
        if (changed.max_render_rate) w.set_max_render_rate(max_render_rate);
        if (changed.language) w.set_language(language);
        if (changed.output_device) w.set_output_device(output_device);
        if (changed.openh264) w.set_enable_openh264(openh264);
        if (changed.log_filename_pattern) w.set_log_filename_pattern(log_filename_pattern);
        if (changed.storage) w.set_storage_backend(storage);
        if (changed.recent_limit) w.set_recent_limit(recent_limit);
        if (changed.theme) w.set_theme_preference(theme);
        if (changed.open_url_mode) w.set_open_url_mode(open_url_mode);
        if (changed.ime_enabled) w.set_ime_enabled(ime_enabled);
    });
    if (!r) {
        preferences_dialog_log()->error("Could not save preferences: {}", r.error());
        return r.error();
    }
    return std::nullopt;
}

// Empties the recents list on disk by reading the file, clearing the entries and writing the
// document back. Returns nothing on success, otherwise a text for the user. If the read fails,
// nothing is written.
std::optional<std::string> PreferencesDialog::clear_recents() {
    // Shared by all dialogs of the process, so that one read, clear and write sequence finishes
    // before the next begins.
    static std::mutex recents_mutex;
    std::lock_guard lock(recents_mutex);
    const auto file = preferences_.recents_path();
    auto list = frontend_utils::read_recents_file(file);
    if (!list) {
        const std::string text = "Could not write recents to disk: " + list.error().to_string();
        preferences_dialog_log()->warn("Couldn't update recents: {}", text);
        return text;
    }
    // Only the "recent" array is cleared, so other content of the document is written back with
    // it. If the array is absent, an empty one is created.
    frontend_utils::TableExt::get_or_create_array_of_tables(list->holder.document.root(), "recent").clear();
    // Keeps the parsed list in step with the document; the document is what gets written.
    list->holder.value.clear();
    if (!frontend_utils::write_list_file(file, list->holder.document)) {
        const std::string text = "Could not write recents to disk";
        preferences_dialog_log()->warn("Couldn't update recents: {}", text);
        return text;
    }
    return std::nullopt;
}

}  // namespace vindle::desktop::gui
