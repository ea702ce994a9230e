/*
 * Draws an inspector for one AVM1 object and writes the user's edits back to it. On each frame the
 * window makes a fresh activation, offers the tabs that suit the object, and reads the matching
 * properties into rows. Drawing a row may yield a changed value, which is stored at the end of
 * that row. Reads and writes can run the movie's own getters and setters, so both go through a
 * wrapper that lends them a separate time limit. Between frames the window keeps the open tab, the
 * filter, and one edit in progress, identified by its property key.
 */
#include "core/debug_ui/avm1_window.hpp"

#include <imgui/imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <utility>

#include "base/log.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/error.hpp"
#include "core/avm1/function.hpp"
#include "core/avm1/globals/text/style_sheet.hpp"
#include "core/avm2/value.hpp"
#include "core/debug_ui/avm2_window.hpp"
#include "core/debug_ui/display_object.hpp"
#include "core/debug_ui/names.hpp"
#include "core/debug_ui/text_format.hpp"
#include "core/display_object/stage.hpp"

namespace vindle::debug_ui {

namespace V1 = vindle::avm1;

namespace {

// A function object whose call part is empty does not count, so the panel shows it as an ordinary
// object with a button to open it.
bool is_function(V1::Object o) {
    const V1::NativeObject& n = o->native;
    if (n.kind != V1::NativeKind::Function) return false;
    const auto* f = static_cast<const V1::FunctionObject*>(n.state.get());
    return f != nullptr && f->call.has_value();
}

// Runs `f` with the engine's whole time limit counted from now, then gives the
// movie's own count back.
template <class F>
auto under_time_limit(UpdateContext& context, F&& f) {
    // Both the start time and the action counter must be saved and put back. Otherwise time spent
    // in the inspector would count against the script limit of the movie, or the movie would gain
    // a fresh allowance.
    const Instant start = context.avm1_run_start;
    const uint32_t counter = context.avm1_action_counter;
    context.avm1_run_start = std::chrono::steady_clock::now();
    context.avm1_action_counter = 0;
    auto result = f();
    context.avm1_run_start = start;
    context.avm1_action_counter = counter;
    return result;
}

}  // namespace

std::string_view avm1_kind_name(V1::ValueKind kind) {
    switch (kind) {
        case V1::ValueKind::Undefined: return "Undefined";
        case V1::ValueKind::Null: return "Null";
        case V1::ValueKind::Bool: return "Bool";
        case V1::ValueKind::Number: return "Number";
        case V1::ValueKind::String: return "String";
        case V1::ValueKind::Object: return "Object";
        case V1::ValueKind::MovieClip: return "MovieClip";
    }
    return "";
}

V1::Activation debug_activation(UpdateContext& context) {
    const common::SwfMovie root = context.root_movie();
    // Without a root movie the activation falls back to SWF version 10.
    return V1::Activation::from_nothing(context, V1::ActivationId{.name = "Debug"},
                                        root ? root->version() : 10);
}

// With no stage the activation keeps the base clip it was created with.
void use_stage_as_base_clip(UpdateContext& context, V1::Activation& activation) {
    if (context.stage) activation.base_clip = DisplayObject(context.stage);
}

std::vector<Avm1Row> avm1_rows(V1::Activation& activation, V1::Object object, std::string_view filter) {
    std::vector<common::AvmString> keys = V1::obj::get_keys(activation, object, true);
    // Orders keys by character code and not by language rules: "Z" (90) comes before "a" (97), and
    // a key that is a prefix of another comes first, so "x" precedes "x1".
    std::stable_sort(keys.begin(), keys.end(), [](const common::AvmString& a, const common::AvmString& b) {
        const wstr::WStr x = a.as_wstr(), y = b.as_wstr();
        const size_t n = std::min(x.len(), y.len());
        for (size_t i = 0; i < n; ++i)
            if (x[i] != y[i]) return x[i] < y[i];
        return x.len() < y.len();
    });
    // Lowered once here, before the loop, and reused for each key.
    const std::string lowered = ascii_lower(filter);
    std::vector<Avm1Row> rows;
    for (const common::AvmString& key : keys) {
        Avm1Row row{key.to_utf8(), key, std::nullopt, {}};
        if (!matches_search(row.name, lowered)) continue;
        UpdateContext& context = activation.context;
        bool timed_out = false;
        // Reading a property may run a getter, so each key gets its own full limit; one slow
        // getter does not use up the time of the rows after it.
        auto value = under_time_limit(context, [&] {
            auto r = V1::obj::get(activation, object, key);
            // A getter that ran out of time reads as undefined to scripts; the
            // row says why instead.
            timed_out =
                std::chrono::steady_clock::now() - context.avm1_run_start >= context.max_execution_duration;
            return r;
        });
        if (value && !timed_out) {
            row.value = *value;
        } else {
            // A read that returned a value but overran is reported as a timeout; a failed read
            // keeps its own error. In both cases the row's value stays empty, which is how the
            // panel knows to print the error.
            row.error = V1::to_string(value ? V1::Error::of(V1::ErrorKind::ExecutionTimeout) : value.error());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string avm1_value_text(V1::Activation& activation, const V1::Value& value) {
    switch (value.kind()) {
        case V1::ValueKind::Undefined:
        case V1::ValueKind::Null: return {};
        case V1::ValueKind::Bool: return value.as_bool_raw() ? "true" : "false";
        case V1::ValueKind::Number: return number_text(vindle::avm2::Value::number(value.as_number_raw()));
        case V1::ValueKind::String: return value.as_string_raw().to_utf8();
        case V1::ValueKind::Object: {
            const V1::Object o = value.as_object_raw();
            // A function is named by the bare word "Function"; other objects get the name they
            // carry elsewhere in the debug windows.
            return is_function(o) ? "Function" : avm1::object_name(o);
        }
        case V1::ValueKind::MovieClip: {
            // A clip value has to be resolved through the activation, and this can come back
            // empty, hence the fallback text.
            const V1::Object o = value.as_object(activation);
            return o ? avm1::object_name(o) : "Unknown movieclip";
        }
    }
    return {};
}

// Accepts an optional sign, then decimal digits with an optional point and exponent, or the words
// inf, infinity and nan in either case. "-1.5e3" gives -1500. Surrounding spaces and hexadecimal
// are refused: "0x10" stops at the x with text left over. The error text ends up as the tooltip of
// the disabled Set button.
std::expected<double, std::string> parse_edit_number(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string("cannot parse float from empty string"));
    const std::string invalid = "invalid float literal";
    size_t i = 0;
    const bool negative = text[0] == '-';
    if (text[0] == '+' || text[0] == '-') ++i;
    // The whole remainder after the sign is compared, so "-INF" is negative infinity, while
    // "infinit" falls through to the digit scan and fails there.
    const std::string word = ascii_lower(text.substr(i));
    if (word == "inf" || word == "infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
    // Advances the shared position past a run of digits and returns its length, which lets the
    // caller tell an absent part from a present one.
    const auto digits = [&] {
        const size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - start;
    };
    size_t count = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        count += digits();
    }
    // Digits on either side of the point are enough: ".5" and "5." pass with a count of 1, while
    // "." alone has a count of 0 and fails.
    if (count == 0) return std::unexpected(invalid);
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        // An exponent mark needs digits of its own, so "1e" and "1e+" are refused although "1"
        // would parse.
        if (digits() == 0) return std::unexpected(invalid);
    }
    if (i != text.size()) return std::unexpected(invalid);
    // Checked above to be plain decimal, which strtod reads to the nearest double.
    const std::string copy(text);
    // strtod needs a terminated string, which a string_view does not promise, hence the copy. A
    // value too large for a double, such as "1e400", comes back as infinity and is accepted.
    return std::strtod(copy.c_str(), nullptr);
}

// The object tab comes first and is present for any object; the style sheet tab is added only when
// the object has an engine sheet behind it.
std::vector<Avm1ObjectWindow::Panel> avm1_tabs(V1::Object object) {
    std::vector<Avm1ObjectWindow::Panel> tabs{Avm1ObjectWindow::Panel::ObjectView};
    if (V1::style_sheet::engine_sheet(object)) tabs.push_back(Avm1ObjectWindow::Panel::StyleSheetView);
    return tabs;
}

// The window holds a single edit, so starting one on another key discards the text typed for the
// previous key. The key is copied into the window because the rows are rebuilt on each frame.
void Avm1ObjectWindow::start_edit(const common::AvmString& key, std::string text) {
    value_edit_buffer = std::move(text);
    edited_key = wstr::WString(key.as_wstr());
    focus_edit_field = true;
}

bool Avm1ObjectWindow::is_edited(const common::AvmString& key) const {
    // Compared by content, since the key seen on this frame comes from a newly built row.
    return edited_key && edited_key->as_wstr() == key.as_wstr();
}

namespace {

// A single-line field over `text`, `width` points wide; true when Enter was
// pressed in it (with `enter_returns`) or its text changed.
bool edit_field(std::string& text, float width, bool focus, bool enter_returns) {
    // ImGui edits a fixed buffer in place, so it is sized to leave 256 bytes beyond the present
    // text: a 10-byte text gets 266. The zero fill matters, because the copy below writes no
    // terminator of its own.
    std::vector<char> buf(std::max<size_t>(256, text.size() + 256), '\0');
    text.copy(buf.data(), buf.size() - 1);
    // Applies to the next widget, so it has to come before the input field.
    if (focus) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(width);
    const bool r = ImGui::InputText("##edit", buf.data(), buf.size(),
                                    enter_returns ? ImGuiInputTextFlags_EnterReturnsTrue : 0);
    text = buf.data();
    return r;
}

// Draws a button with a tooltip that also appears while the button is disabled, which is how a
// parse error reaches the user. The hover test refers to the last item drawn and so must directly
// follow the button.
bool hover_button(const char* text, const char* hover, bool enabled = true) {
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::Button(text);
    if (!enabled) ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", hover);
    return clicked && enabled;
}

}  // namespace

// Returns a number only on the frame the user commits it, and nothing on the others. Outside an
// edit it draws the value and an Edit button, which fills the buffer with the same text that is
// shown.
std::optional<double> Avm1ObjectWindow::num_edit_ui(const common::AvmString& key, double value) {
    if (!is_edited(key)) {
        const std::string text = number_text(vindle::avm2::Value::number(value));
        ImGui::TextUnformatted(text.c_str());
        ImGui::SameLine();
        if (hover_button("\u270f", "Edit")) start_edit(key, text);
        return std::nullopt;
    }
    // The focus request is consumed as it is read, so the field takes the keyboard once when the
    // edit starts and does not pull it back on later frames.
    const bool enter = edit_field(value_edit_buffer, 96.0f, std::exchange(focus_edit_field, false), true);
    const auto parsed = parse_edit_number(value_edit_buffer);
    std::optional<double> committed;
    ImGui::SameLine();
    if (parsed) {
        // Enter and the Set button commit alike, but only if the text parses. Enter on invalid
        // text leaves the edit open, with the reason on the disabled button.
        if (enter || hover_button("\u2714", "Set")) committed = *parsed;
    } else {
        hover_button("\u2714", parsed.error().c_str(), false);
    }
    ImGui::SameLine();
    if (hover_button("\U0001F5D9", "Cancel")) edited_key.reset();
    if (committed) edited_key.reset();
    return committed;
}

std::optional<std::string> Avm1ObjectWindow::string_edit_ui(const common::AvmString& key,
                                                            const common::AvmString& value) {
    if (!is_edited(key)) {
        const std::string text = value.to_utf8();
        ImGui::TextUnformatted(text.c_str());
        ImGui::SameLine();
        if (hover_button("\u270f", "Edit")) start_edit(key, text);
        return std::nullopt;
    }
    // Unlike the number field, Enter does not commit here, and since any text is a valid string
    // there is nothing to check; the result is ignored and only the Set button stores the text.
    edit_field(value_edit_buffer, 96.0f, std::exchange(focus_edit_field, false), false);
    std::optional<std::string> committed;
    ImGui::SameLine();
    if (hover_button("\u2714", "Set")) {
        committed = std::exchange(value_edit_buffer, {});
        edited_key.reset();
    }
    ImGui::SameLine();
    if (hover_button("\U0001F5D9", "Cancel")) edited_key.reset();
    return committed;
}

// The activation is built anew for each frame, and its base clip is set before a property is read
// through it.
void Avm1ObjectWindow::show(UpdateContext& context, V1::Object object, Messages& messages) {
    V1::Activation activation = debug_activation(context);
    use_stage_as_base_clip(context, activation);
    bool first = true;
    for (Panel p : avm1_tabs(object)) {
        if (!first) ImGui::SameLine();
        first = false;
        const char* text = p == Panel::ObjectView ? "Object" : "Style Sheet";
        if (ImGui::Selectable(text, open_panel == p, 0, ImGui::CalcTextSize(text))) open_panel = p;
    }
    ImGui::Separator();
    if (open_panel == Panel::ObjectView) {
        show_object_panel(context, activation, object, messages);
    } else if (auto sheet = V1::style_sheet::engine_sheet(object)) {
        show_style_sheet(*sheet);
    }
}

void Avm1ObjectWindow::show_object_panel(UpdateContext& context, V1::Activation& activation,
                                         V1::Object object, Messages& messages) {
    // The filter passes through a fixed buffer, so at most 255 bytes of it are kept. It is stored
    // only on a frame in which it was edited.
    char buf[256] = {};
    key_filter.copy(buf, sizeof buf - 1);
    if (ImGui::InputTextWithHint("##filter", "\U0001F50D Filter", buf, sizeof buf)) key_filter = buf;
    // ImGui wants EndTable only when BeginTable returned true, so this early return must not call
    // it.
    if (!ImGui::BeginTable("object", 3, ImGuiTableFlags_RowBg)) return;
    int i = 0;
    // The rows are a snapshot taken before drawing. An edit made in one row does not alter the
    // rows drawn after it, and its effect is seen on the next frame.
    for (const Avm1Row& row : avm1_rows(activation, object, key_filter)) {
        // Widgets in different rows share labels such as "##edit" and "Type"; the row number keeps
        // their identities apart. Each path out of the loop body needs the matching PopID,
        // including the early continue for failed reads.
        ImGui::PushID(i++);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(row.name.c_str());
        ImGui::TableNextColumn();
        if (!row.value) {
            ImGui::TextColored(ImVec4(1.0f, 0.35f, 0.35f, 1.0f), "%s", row.error.c_str());
            ImGui::PopID();
            continue;
        }
        const V1::Value& v = *row.value;
        std::optional<V1::Value> changed;
        if (v.kind() == V1::ValueKind::Bool) {
            bool b = v.as_bool_raw();
            if (ImGui::Checkbox("##bool", &b)) changed = V1::Value::boolean(b);
        } else if (v.kind() == V1::ValueKind::Number) {
            if (auto n = num_edit_ui(row.key, v.as_number_raw())) changed = V1::Value(*n);
        } else if (v.kind() == V1::ValueKind::String) {
            if (auto text = string_edit_ui(row.key, v.as_string_raw()))
                changed = V1::Value(common::AvmString::new_utf8(context.gc(), *text));
        } else if (v.kind() == V1::ValueKind::Object && !is_function(v.as_object_raw())) {
            // The object is not opened here: a message is queued for the caller.
            if (ImGui::Button(avm1::object_name(v.as_object_raw()).c_str()))
                messages.push_back(Message::open(AVM1ObjectHandle(context.gc(), v.as_object_raw())));
        } else if (v.kind() == V1::ValueKind::MovieClip) {
            const V1::Object o = v.as_object(activation);
            // A reference that no longer resolves to a display object is shown in red with its
            // stored path, so the user can still see what it pointed to.
            const DisplayObject clip = o ? o->native.display : DisplayObject();
            if (clip) {
                open_display_object_button(context, clip, messages, &hovered_debug_rect);
            } else {
                const std::string path = v.as_clip_raw()->path.full_path.to_utf8();
                ImGui::TextColored(ImVec4(1.0f, 0.35f, 0.35f, 1.0f), "Unknown movieclip %s", path.c_str());
            }
        } else {
            const std::string text = avm1_value_text(activation, v);
            ImGui::TextUnformatted(text.c_str());
        }
        ImGui::TableNextColumn();
        // The type box: a primitive kind's default value replaces the value.
        if (!changed && ImGui::BeginCombo("Type", std::string(avm1_kind_name(v.kind())).c_str())) {
            for (auto k :
                 {V1::ValueKind::Undefined, V1::ValueKind::Null, V1::ValueKind::Bool, V1::ValueKind::Number,
                  V1::ValueKind::String, V1::ValueKind::Object, V1::ValueKind::MovieClip}) {
                // Object and MovieClip are listed so that the current kind can be highlighted, but
                // are disabled because they have no default value to switch to.
                const bool selectable = k != V1::ValueKind::Object && k != V1::ValueKind::MovieClip;
                if (ImGui::Selectable(std::string(avm1_kind_name(k)).c_str(), k == v.kind(),
                                      selectable ? 0 : ImGuiSelectableFlags_Disabled)) {
                    // Picking the kind the value already has still resets it: choosing Number on
                    // 42 stores 0.
                    switch (k) {
                        case V1::ValueKind::Undefined: changed = V1::Value(); break;
                        case V1::ValueKind::Null: changed = V1::Value::null(); break;
                        case V1::ValueKind::Bool: changed = V1::Value::boolean(false); break;
                        case V1::ValueKind::Number: changed = V1::Value(0.0); break;
                        case V1::ValueKind::String:
                            changed = V1::Value(common::AvmString::new_utf8(context.gc(), ""));
                            break;
                        default: break;
                    }
                }
            }
            ImGui::EndCombo();
        }
        if (changed) {
            // Storing can run a setter, so it gets its own time limit, as reading does. The
            // original key is used and not the UTF-8 name made for display. A failure is only
            // logged, and the next frame shows whatever the property then holds.
            auto r = under_time_limit(context,
                                      [&] { return V1::obj::set(activation, object, row.key, *changed); });
            if (!r)
                logger("vindle_core::debug_ui::avm1")
                    ->error("Failed to set key {}: {}", row.name, V1::to_string(r.error()));
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

}  // namespace vindle::debug_ui
