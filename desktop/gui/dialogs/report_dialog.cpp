/*
 * Draws the problem report form one frame at a time and runs its slow work, sending and gathering
 * the preview, on detached threads. show() first takes any outcome a send thread has left in the
 * shared slot, then draws the fields, the preview section and the buttons, and calls send() on a
 * click. The threads hold copies of their input and shared pointers to mutex-guarded slots, never
 * the dialog itself, so the dialog may be destroyed while they run. Once a thread has filled its
 * slot it asks for a repaint, so that a later frame shows the result.
 */
#include "desktop/gui/dialogs/report_dialog.hpp"

#include <pthread.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <imgui/imgui_internal.h>
#include <imgui/imgui_stdlib.h>

#include "desktop/gui/dialogs/ui.hpp"
#include "desktop/gui/locale.hpp"
#include "desktop/reports/desktop_reports.hpp"
#include "desktop/reports/device_id.hpp"
#include "desktop/reports/text.hpp"

namespace vindle::desktop::gui {

namespace rn = reports::reportnow;

namespace {

// Refuses what an edit adds past the limit in characters: the characters
// just before the cursor (those the edit put there) are taken out again.
int limit_chars(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    const size_t limit = *static_cast<const size_t*>(data->UserData);
    const std::string_view text(data->Buf, static_cast<size_t>(data->BufTextLen));
    size_t count = reports::char_count(text);
    // With a limit of 5, pasting "xyz" after "ab" in "abcde" gives "abxyzcde" with the cursor
    // behind "z"; z, y and x go and "abcde" is back. DeleteChars moves the cursor back as well, so
    // the loop ends at the start of the text at the latest.
    while (count > limit && data->CursorPos > 0) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so that a
        // character of several bytes is removed whole and counts as one.
        int start = data->CursorPos - 1;
        while (start > 0 && (static_cast<unsigned char>(data->Buf[start]) & 0xC0) == 0x80) --start;
        data->DeleteChars(start, data->CursorPos - start);
        --count;
    }
    return 0;
}

// The buttons in reading order, as many on a line as the width left holds
// (a new line for the next one when the window is too narrow), each line at
// the right end. Gives the index of the button clicked this frame, if any.
std::optional<size_t> wrapping_button_row(gui_widgets::Widgets& widgets, int id,
                                          const std::vector<ui::RowButton>& buttons) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float left = ImGui::GetCursorPosX();
    const float room = ImGui::GetContentRegionAvail().x;
    std::vector<float> widths;
    for (const auto& b : buttons) widths.push_back(gui_widgets::Widgets::natural_width(b.label, false));
    std::optional<size_t> clicked;
    ImGui::PushID(id);
    for (size_t first = 0; first < buttons.size();) {
        // A line takes its first button even if that is wider than the room, so the loop always
        // moves on. With room 200, spacing 8 and three buttons of 90, two fit (188) and start 12
        // from the left; the third would need 286 and gets its own line, 110 from the left.
        size_t end = first + 1;
        float line = widths[first];
        while (end < buttons.size() && line + spacing + widths[end] <= room) line += spacing + widths[end++];
        float x = left + std::max(0.0f, room - line);
        for (size_t i = first; i < end; ++i) {
            if (i != first) ImGui::SameLine();
            ImGui::SetCursorPosX(x);
            if (widgets.button(int(i), buttons[i].label, buttons[i].enabled, {}, widths[i])) clicked = i;
            x += widths[i] + spacing;
        }
        first = end;
    }
    ImGui::PopID();
    return clicked;
}

template <class F>
bool start_thread(const char* name, F&& work) {
    // Only a failure to create the thread is caught here. `work` runs on the other thread, so it
    // must not let an exception escape. `name` is kept as a bare pointer and read later, so it has
    // to be a string literal; Linux takes at most 15 characters.
    try {
        std::thread([name, work = std::forward<F>(work)]() mutable {
            pthread_setname_np(pthread_self(), name);
            work();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

ImVec4 dim_color() { return ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]; }

}  // namespace

ReportActions ReportActions::standard(EventLoopProxy proxy) {
    ReportActions a;
    a.send = [](std::string_view reason, const std::string& description,
                const std::string& character) -> rn::Outcome {
        // Runs on the send thread. Without a folder nothing is gathered or submitted.
        auto dir = reports::folder();
        if (!dir) return rn::Failed{"There's nowhere to keep the report."};
        auto [report, extras] = reports::manual_parts(reason, description, character);
        const std::string& id = reports::device_id::standard();
        rn::Outcome outcome = rn::submit(*dir, report, extras, id, std::chrono::system_clock::now());
        // The game's name becomes part of a path, so it is checked before anything is unlinked.
        // Any outcome but Sent leaves the file in place.
        if (std::holds_alternative<rn::Sent>(outcome) && reports::session::safe_game_name(report.game))
            ::unlink(reports::session::crashed_path(*dir, report.game).c_str());
        return outcome;
    };
    a.preview = [](std::string_view reason) {
        // The typed fields are left empty because the result is kept per reason; show_preview()
        // puts the current text in when it draws.
        auto [report, extras] = reports::manual_parts(reason, "", "");
        return rn::payload(report, extras, reports::device_id::standard()).fields();
    };
    a.repaint = [proxy = std::move(proxy)] { (void)proxy.send(VindleEvent(VindleEventKind::RequestRedraw)); };
    return a;
}

ReportDialog::ReportDialog(ReportActions actions) : actions_(std::move(actions)) {}

bool ReportDialog::can_send() const {
    // One send at a time. The reason "other" says nothing by itself, so it needs a description
    // that is more than white space: "  " does not do.
    if (sending) return false;
    if (reports::REASONS[reason].key == "other" && reports::only_white_space(description)) return false;
    return true;
}

void ReportDialog::take_outcome(std::string_view language) {
    // The slot is emptied under the lock and the text is made after it, so the send thread never
    // waits for formatting. In most frames the slot is empty and nothing changes.
    std::optional<rn::Outcome> taken;
    {
        std::lock_guard lock(outcome_->mutex);
        taken.swap(outcome_->outcome);
    }
    if (!taken) return;
    sending = false;
    // Any other outcome leaves `sent` false, which unlocks the form for another try with the text
    // still in it.
    sent = std::holds_alternative<rn::Sent>(*taken);
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, rn::Sent>) {
                status =
                    o.id ? fmt::format("{} #{}", locale::text(language, "report-dialog-sent-number"), *o.id)
                         : locale::text(language, "report-dialog-sent");
            } else if constexpr (std::is_same_v<T, rn::TooSoon>) {
                status = locale::text(language, "report-dialog-wait");
            } else if constexpr (std::is_same_v<T, rn::Busy>) {
                status = locale::text(language, "report-dialog-busy");
            } else {
                // Takes every remaining alternative of Outcome, so each of them must have a
                // `message`, or this does not compile.
                status = fmt::format("{} {}", locale::text(language, "report-dialog-failed"), o.message);
            }
        },
        *taken);
}

void ReportDialog::send() {
    // Set before the thread starts, so that the form is locked and can_send() is false from here
    // until take_outcome() reads the slot. The caller checks can_send(); this method does not.
    sending = true;
    status.reset();
    const std::string code(reports::REASONS[reason].key);
    auto slot = outcome_;
    auto actions = actions_;
    const bool started = start_thread("send report", [code, d = description, c = character, slot, actions] {
        rn::Outcome outcome = actions.send ? actions.send(code, d, c) : rn::Outcome(rn::Failed{"no sender"});
        {
            std::lock_guard lock(slot->mutex);
            slot->outcome = std::move(outcome);
        }
        // Only after the slot is filled and unlocked: the frame this brings about must find the
        // outcome there.
        if (actions.repaint) actions.repaint();
    });
    // The failure goes the same way as a thread's outcome, so the next take_outcome() clears
    // `sending` and shows the message.
    if (!started) {
        std::lock_guard lock(slot->mutex);
        slot->outcome = rn::Failed{"The report couldn't be made."};
    }
}

void ReportDialog::show_preview(gui_widgets::Widgets& widgets) {
    // Marked before the thread starts, since this runs every frame while the section is open: each
    // reason is gathered at most once per dialog. The set is used on the GUI thread alone and
    // needs no lock.
    if (!previews_started_.contains(reason)) {
        previews_started_.insert(reason);
        auto lists = previews_;
        auto actions = actions_;
        // A copy, because the user may choose another reason while the thread runs; the list must
        // be filed under the one it was made for.
        const size_t index = reason;
        start_thread("report preview", [lists, actions, index] {
            if (!actions.preview) return;
            PreviewFields fields = actions.preview(reports::REASONS[index].key);
            {
                std::lock_guard lock(lists->mutex);
                lists->lists[index] = std::move(fields);
            }
            if (actions.repaint) actions.repaint();
        });
    }
    PreviewFields shown;
    {
        std::lock_guard lock(previews_->mutex);
        auto it = previews_->lists.find(reason);
        if (it == previews_->lists.end()) return;
        // Copied out so that the lock is not held while drawing.
        shown = it->second;
    }
    const float wrap = ImGui::GetFontSize() * 24.0f;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    for (const auto& [name, value] : shown) {
        // The fields the user is typing show what is typed now.
        const std::string& v = name == "gamechar" ? character : name == "problemDesc" ? description : value;
        ui::label(widgets, name);
        ui::label_colored(widgets, v, dim_color());
    }
    ImGui::PopTextWrapPos();
}

bool ReportDialog::show(std::string_view language, gui_widgets::Widgets& widgets) {
    // Comes first, so that an outcome unlocks the form or swaps the buttons in this same frame.
    take_outcome(language);
    bool open = true;
    bool keep = true;
    ui::WindowOptions options;
    // Never wider or taller than the screen: on a narrow one the content
    // scrolls and the buttons wrap.
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), io.DisplaySize);
    if (ui::begin_window(widgets, locale::text(language, "report-dialog-title"), "report-dialog", &open,
                         options)) {
        // Read once, so that BeginDisabled and EndDisabled pair up within the frame. After a
        // successful send the fields stay locked for good.
        const bool locked = sending || sent;
        if (locked) ImGui::BeginDisabled();
        ui::label(widgets, locale::text(language, "report-dialog-reason"));
        std::vector<std::string> labels;
        for (const auto& r : reports::REASONS) labels.emplace_back(r.label);
        if (auto chosen = ui::combo(widgets, 1, labels[reason], labels, reason)) reason = *chosen;
        ImGui::Spacing();
        ui::label(widgets, locale::text(language, "report-dialog-description"));
        {
            ImGui::PushID(2);
            const ImVec2 size(320.0f, ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2);
            // The callback gets the address of this local; it runs only inside the input call
            // below, so the local lives long enough.
            size_t limit = DESCRIPTION_LIMIT;
            const bool changed = ImGui::InputTextMultiline(
                "##description", &description, size, ImGuiInputTextFlags_CallbackEdit, limit_chars, &limit);
            const ImVec2 min = ImGui::GetItemRectMin();
            // ImGui's multi-line input takes no hint of its own. Drawing straight into the draw
            // list adds no item, so record_last() below still describes the field.
            if (description.empty() && !ImGui::IsItemActive()) {
                // The hint, drawn where the text would start.
                const std::string hint = locale::text(language, "report-dialog-description-hint");
                const ImVec2 at(min.x + ImGui::GetStyle().FramePadding.x,
                                min.y + ImGui::GetStyle().FramePadding.y);
                ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_TextDisabled),
                                                    hint.c_str());
            }
            ui::record_last(widgets, gui_widgets::WidgetRecord::Kind::TextField, description, !locked, false,
                            changed, "description");
            ImGui::PopID();
        }
        std::string count = fmt::format("{} / {}", reports::char_count(description), DESCRIPTION_LIMIT);
        if (reports::REASONS[reason].key == "other")
            count += " " + locale::text(language, "report-dialog-needed");
        ui::label_colored(widgets, count, dim_color());
        ui::label(widgets, locale::text(language, "report-dialog-character"));
        {
            ImGui::PushID(3);
            ImGui::SetNextItemWidth(320.0f);
            size_t limit = CHARACTER_LIMIT;
            const bool changed = ImGui::InputText("##character", &character, ImGuiInputTextFlags_CallbackEdit,
                                                  limit_chars, &limit);
            ui::record_last(widgets, gui_widgets::WidgetRecord::Kind::TextField, character, !locked, false,
                            changed, "character");
            ImGui::PopID();
        }
        if (locked) ImGui::EndDisabled();
        ImGui::Spacing();
        // ImGui applies this to the next header only, and the flag is cleared so that the user can
        // close the section afterwards.
        if (open_preview_once) ImGui::SetNextItemOpen(true);
        open_preview_once = false;
        // ImGui takes the id from "###" on, so the section stays open or closed when the language
        // changes its title.
        const std::string sent_title = locale::text(language, "report-prompt-sent") + "###report-preview";
        const bool preview_open = ImGui::CollapsingHeader(sent_title.c_str());
        ui::record_last(widgets, gui_widgets::WidgetRecord::Kind::Area,
                        "section:" + locale::text(language, "report-prompt-sent"), true, preview_open);
        if (preview_open) show_preview(widgets);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 320.0f);
        ui::label_colored(widgets, locale::text(language, "report-dialog-note"), dim_color());
        ImGui::PopTextWrapPos();
        if (sending) {
            ImGui::Spacing();
            ui::label(widgets, locale::text(language, "report-dialog-sending"));
        } else if (status) {
            ImGui::Spacing();
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 320.0f);
            ui::label(widgets, *status);
            ImGui::PopTextWrapPos();
        }
        ImGui::Spacing();
        if (sent) {
            // Tests whether any button was clicked: the index 0 in the optional counts as true.
            if (wrapping_button_row(widgets, 4, {{locale::text(language, "report-dialog-close"), true}}))
                keep = false;
        } else {
            const auto clicked =
                wrapping_button_row(widgets, 5,
                                    {{locale::text(language, "report-dialog-send"), can_send()},
                                     {locale::text(language, "dialog-cancel"), true}});
            if (clicked == 0u && can_send()) send();
            if (clicked == 1u) keep = false;
        }
    }
    // ImGui wants End for every Begin, even when begin_window() gave false.
    ui::end_window();
    // Closing during a send does not stop it: the thread finishes and fills a slot nobody reads
    // any more.
    return keep && open;
}

}  // namespace vindle::desktop::gui
