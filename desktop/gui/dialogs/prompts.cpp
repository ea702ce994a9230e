/*
 * Draws the four prompt windows and turns button clicks into answers. Each show() hands its
 * contents to the shared window helper, which returns true when the caller should dismiss the
 * prompt, by a button or by closing the window. The two access prompts send Allow through their
 * notifier before returning true; Cancel sends nothing and relies on the notifier's destructor
 * when the prompt is dropped. The file-system prompt has to come from build(), which fills in the
 * directories offered for remembering. The network prompt also keeps its drawn contents and
 * replays them while its language, host and port stay the same.
 */
#include "desktop/gui/dialogs/prompts.hpp"

#include <imgui/imgui.h>

#include "desktop/backends/path_allow_list.hpp"
#include "desktop/gui/dialogs/ui.hpp"
#include "desktop/gui/locale.hpp"
#include "desktop/shell/open_url.hpp"

namespace vindle::desktop::gui {

namespace fs = std::filesystem;

namespace {

std::string lossy(const fs::path& path) {
    // Bytes that are not UTF-8 become U+FFFD.
    const std::string& s = path.native();
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length: 0xE2 >> 4 is 0xE, so 3 bytes. Continuation
        // bytes (0x80 to 0xBF) and 0xF8 upwards give 0, which is invalid.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The length test has to come before the reads of s[i + k]; a sequence cut off by the end
        // of the string fails here.
        bool ok = n != 0 && i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        // 0xC0 and 0xC1 could only start overlong forms of ASCII characters.
        if (ok && n == 2 && c < 0xC2) ok = false;
        if (ok && n == 3) {
            const auto c1 = static_cast<unsigned char>(s[i + 1]);
            // After 0xE0 a second byte below 0xA0 is overlong; after 0xED one from 0xA0 up would
            // encode a surrogate.
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) ok = false;
        }
        if (ok && n == 4) {
            const auto c1 = static_cast<unsigned char>(s[i + 1]);
            // Rejects overlong forms after 0xF0 and values above U+10FFFF, including the lead
            // bytes 0xF5 to 0xF7 that passed the length test.
            if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90) || c > 0xF4) ok = false;
        }
        if (ok) {
            out.append(s, i, n);
            i += n;
        } else {
            out += "\uFFFD";
            // Only one byte is skipped, so the bytes after a bad lead are examined again: E2 82 41
            // becomes two U+FFFD and then "A".
            ++i;
        }
    }
    return out;
}

// The window every prompt is drawn in: the contents in a scroll area that
// shrinks to them. True when the prompt is to be dismissed.
template <class F>
bool prompt_window(gui_widgets::Widgets& widgets, const std::string& title, std::string_view id,
                   F&& contents) {
    bool open = true;
    bool should_close = false;
    if (ui::begin_window(widgets, title, id, &open)) should_close = contents();
    // Called whatever begin_window returned, to keep the pair balanced; the contents run only when
    // it returned true.
    ui::end_window();
    return !open || should_close;
}

void monospace(gui_widgets::Widgets& widgets, std::string_view text) {
    // Font 1 serves as the monospace font. With fewer than two fonts loaded the text keeps the
    // current font, and nothing is pushed or popped.
    ImFont* mono = ImGui::GetIO().Fonts->Fonts.Size > 1 ? ImGui::GetIO().Fonts->Fonts[1] : nullptr;
    if (mono) ImGui::PushFont(mono);
    ui::label(widgets, text);
    if (mono) ImGui::PopFont();
}

}  // namespace

std::string lossy_path_text(const fs::path& path) { return lossy(path); }

bool NetworkAccessDialog::show(std::string_view language, gui_widgets::Widgets& widgets) {
    return prompt_window(
        widgets, locale::text(language, "network-access-dialog-title"), "network-access", [&] {
            // A replayed frame skips the button code, so it cannot dismiss the prompt. Any further
            // member shown in the contents must join this hash, or a stale picture could be
            // replayed.
            if (kept_.replay(widgets, language, [&] { return ui::StateHash().add(host).add(port).value(); }))
                return false;
            const bool close = render_window_contents(language, widgets);
            kept_.keep();
            return close;
        });
}

const std::string& NetworkAccessDialog::port_text(std::string_view language) {
    // port_of_text_ starts empty, so the first call formats the text even for port 0.
    if (port_of_text_ != port || port_language_ != language) {
        port_text_ =
            locale::text_with_args(language, "network-access-dialog-port", {{"port", std::to_string(port)}});
        port_language_.assign(language);
        port_of_text_ = port;
    }
    return port_text_;
}

bool NetworkAccessDialog::render_window_contents(std::string_view language, gui_widgets::Widgets& widgets) {
    bool should_close = false;
    ui::label(widgets, locale::text(language, "network-access-dialog-message"));
    ui::label(widgets, "");
    monospace(widgets, host);
    ImGui::SameLine();
    ui::label(widgets, port_text(language));
    ui::label(widgets, "");
    const auto clicked = ui::button_row(
        widgets, 1,
        {{locale::text(language, "network-access-dialog-allow")}, {locale::text(language, "dialog-cancel")}});
    // With no click the optional is empty and matches neither index, so the prompt stays open.
    if (clicked == 0u) {
        notifier.send(NetworkAccessDialogResult::Allow);
        should_close = true;
    } else if (clicked == 1u) {
        should_close = true;  // dropping the prompt answers Cancel
    }
    return should_close;
}

std::vector<fs::path> candidate_directories_of(const fs::path& path) {
    std::vector<fs::path> out;
    fs::path dir = path.parent_path();
    auto components = [](const fs::path& p) {
        size_t n = 0;
        for (const auto& part : p) {
            (void)part;
            ++n;
        }
        return n;
    };
    // The root counts as a component: for /home/user/films/a.swf, /home/user/films (4) and
    // /home/user (3) are listed, and /home (2) ends the loop. A file directly in /tmp yields an
    // empty list.
    while (!dir.empty() && components(dir) >= 3) {
        out.push_back(dir);
        fs::path parent = dir.parent_path();
        if (parent == dir) break;
        dir = std::move(parent);
    }
    return out;
}

FilesystemAccessDialog FilesystemAccessDialog::build(FilesystemAccessDialogConfiguration configuration) {
    FilesystemAccessDialog d;
    d.notifier = std::move(configuration.notifier);
    d.path = std::move(configuration.path);
    d.allow_list = std::move(configuration.allow_list);
    // Reads d.path and d.allow_list, so it must follow the moves above. Without an allow list
    // nothing counts as already allowed.
    d.already_allowed = d.allow_list && d.allow_list->is_path_allowed(d.path);
    d.candidate_directories = candidate_directories_of(d.path);
    if (!d.candidate_directories.empty()) d.selected_directory = d.candidate_directories.front();
    // Sending empties the notifier, so dropping the dialog later does not add a Cancel.
    if (d.already_allowed && d.notifier) d.notifier.send(NetworkAccessDialogResult::Allow);
    return d;
}

bool FilesystemAccessDialog::show(std::string_view language, gui_widgets::Widgets& widgets) {
    return prompt_window(widgets, locale::text(language, "filesystem-access-dialog-title"),
                         "filesystem-access", [&] { return render_window_contents(language, widgets); });
}

void FilesystemAccessDialog::render_checkbox(std::string_view language, gui_widgets::Widgets& widgets) {
    ui::checkbox(widgets, 1, "", &remember);
    ImGui::SameLine();
    // The group keeps the label and the combo box together to the right of the checkbox.
    ImGui::BeginGroup();
    ui::label(widgets, locale::text(language, "filesystem-access-dialog-allow-remember-message"));
    std::vector<std::string> entries;
    std::optional<size_t> selected;
    for (size_t i = 0; i < candidate_directories.size(); ++i) {
        // Entries keep the order of candidate_directories, so the chosen index maps straight back.
        // The lossy text is for display only; comparisons use the real paths, since two different
        // paths can look alike once bad bytes are replaced.
        entries.push_back(lossy(candidate_directories[i]));
        if (candidate_directories[i] == selected_directory) selected = i;
    }
    if (auto chosen = ui::combo(widgets, 2, lossy(selected_directory), entries, selected)) {
        if (candidate_directories[*chosen] != selected_directory)
            selected_directory = candidate_directories[*chosen];
    }
    ImGui::EndGroup();
}

bool FilesystemAccessDialog::render_window_contents(std::string_view language,
                                                    gui_widgets::Widgets& widgets) {
    bool should_close = false;
    ui::label(widgets, locale::text(language, "filesystem-access-dialog-message"));
    ui::label(widgets, "");
    monospace(widgets, lossy(path));
    ui::label(widgets, "");
    if (!candidate_directories.empty()) {
        render_checkbox(language, widgets);
        ui::label(widgets, "");
    }
    // Chosen after the checkbox is drawn, so a tick made in this frame already changes the
    // button's text.
    const std::string allow = locale::text(
        language, remember ? "filesystem-access-dialog-allow-remember" : "filesystem-access-dialog-allow");
    const auto clicked = ui::button_row(widgets, 3, {{allow}, {locale::text(language, "dialog-cancel")}});
    if (clicked == 0u) {
        // The directory is added before the answer goes out, so the list already holds it when the
        // requester hears Allow. With the box unticked only this one request is answered.
        if (remember && allow_list) allow_list->add(selected_directory);
        notifier.send(NetworkAccessDialogResult::Allow);
        should_close = true;
    } else if (clicked == 1u) {
        should_close = true;
    }
    return should_close;
}

bool OpenUrlDialog::show(std::string_view language, gui_widgets::Widgets& widgets) {
    return prompt_window(widgets, locale::text(language, "open-url-dialog-title"), "open-url",
                         [&] { return render_window_contents(language, widgets); });
}

bool OpenUrlDialog::render_window_contents(std::string_view language, gui_widgets::Widgets& widgets) {
    ui::label(widgets, locale::text(language, "open-url-dialog-new-window"));
    ui::label(widgets, "");
    const auto clicked = ui::button_row(
        widgets, 1,
        {{locale::text(language, "open-url-dialog-open")}, {locale::text(language, "dialog-cancel")}});
    if (clicked == 0u) util::open_url(url.as_str());
    // Either button dismisses the prompt. There is no notifier here, so Cancel simply leaves the
    // address unopened.
    return clicked.has_value();
}

// Title and message are resolved on each call, so a change of language shows on the next frame.
bool MessageDialog::show(std::string_view language, gui_widgets::Widgets& widgets) {
    return prompt_window(widgets, title.resolve(language), "message",
                         [&] { return render_window_contents(language, widgets); });
}

bool MessageDialog::render_window_contents(std::string_view language, gui_widgets::Widgets& widgets) {
    ui::label(widgets, "");
    ui::label(widgets, message.resolve(language));
    ui::label(widgets, "");
    return ui::button_row(widgets, 1, {{locale::text(language, "dialog-ok")}}).has_value();
}

}  // namespace vindle::desktop::gui
