// Text fields meeting the user: typed text and editing commands, input-method
// compositions, the clipboard, the caret and selection under the mouse, links,
// the wheel, and the loss of focus.

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/backend/navigator.hpp"
#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/stage.hpp"
#include "core/display_object/text_layout_context.hpp"
#include "core/focus_tracker.hpp"
#include "core/font/font.hpp"
#include "core/html/layout.hpp"
#include "core/library.hpp"
#include "core/picking/mouse_state.hpp"

namespace vindle::display_object {

namespace {

using html::LayoutBox;
using html::LayoutContent;
using html::LayoutLine;
using wstr::WStr;
using wstr::WString;

// Taken off each side of the bounds, both when line_index_at_point tests a point and when
// scroll_to_caret measures the visible width.
constexpr int32_t EDIT_TEXT_INPUT_GUTTER = 40;  // two pixels, twips

bool is_high_surrogate(uint16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool is_low_surrogate(uint16_t u) { return u >= 0xDC00 && u < 0xE000; }

// Leans on the numeric order of TextControlCode: every value from Paste upward counts as an edit
// and is refused by read-only fields, so a new code that changes nothing has to sit below Paste.
bool is_editing_code(TextControlCode c) {
    return static_cast<uint8_t>(c) >= static_cast<uint8_t>(TextControlCode::Paste);
}
bool is_selection_code(TextControlCode c) {
    const auto v = static_cast<uint8_t>(c);
    return v >= static_cast<uint8_t>(TextControlCode::SelectLeft) &&
           v <= static_cast<uint8_t>(TextControlCode::SelectAll);
}
// Both ends count. The movement families are tested by their first and last code, so each family
// must stay contiguous in the enum.
bool code_in(TextControlCode c, TextControlCode lo, TextControlCode hi) {
    const auto v = static_cast<uint8_t>(c);
    return v >= static_cast<uint8_t>(lo) && v <= static_cast<uint8_t>(hi);
}

// The text as UTF-16 for the word-boundary rules: unpaired surrogates become
// U+FFFD, which keeps every index where it was.
std::u16string utf16_for_words(WStr text) {
    // A character outside the basic plane is split back into its pair: U+1F600 gives v = 0xF600,
    // so the units are 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00. One unit out for each
    // unit in lets the callers use boundary positions as text indices.
    std::u16string out;
    out.reserve(text.len());
    font::for_each_char(text, [&](size_t, size_t units, char32_t c) {
        if (units == 2) {
            const char32_t v = c - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    });
    return out;
}

// The word-boundary positions of a text, first to last (0 and the length included).
std::vector<size_t> word_boundaries(const std::u16string& text) {
    std::vector<size_t> out;
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_WORD, "", reinterpret_cast<const UChar*>(text.data()),
                                   static_cast<int32_t>(text.size()), &status);
    // Without a break iterator the whole text counts as one word, so the word commands still move,
    // just in larger steps.
    if (U_FAILURE(status) || it == nullptr) {
        out.push_back(0);
        if (!text.empty()) out.push_back(text.size());
        if (it != nullptr) ubrk_close(it);
        return out;
    }
    for (int32_t p = ubrk_first(it); p != UBRK_DONE; p = ubrk_next(it)) out.push_back(static_cast<size_t>(p));
    ubrk_close(it);
    // The callers pair neighbouring positions or walk down to 0, so the list has to begin with 0
    // whatever the iterator reported.
    if (out.empty() || out.front() != 0) out.insert(out.begin(), 0);
    return out;
}

// Whether text[from, to) holds nothing but Unicode white space.
bool whitespace_only(const std::u16string& text, size_t from, size_t to) {
    // An empty range counts as white space. The test against `to` keeps a pair from being read
    // across the end of the range.
    for (size_t i = from; i < to;) {
        UChar32 c = text[i];
        size_t n = 1;
        if (is_high_surrogate(text[i]) && i + 1 < to && is_low_surrogate(text[i + 1])) {
            c = 0x10000 + ((text[i] - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            n = 2;
        }
        if (!u_isUWhiteSpace(c)) return false;
        i += n;
    }
    return true;
}

// Tab, line feed, carriage return and space. The word searches halt next to one of these when
// called with stop set, as the word selection under the mouse does.
bool is_stop(uint16_t u) { return u == 9 || u == 10 || u == 13 || u == 32; }

}  // namespace

// ---- helpers ----

void EditText::relayout_in(UpdateContext& context, bool reuse, size_t from) {
    // Layout needs the library's fonts. Without a library the text has already changed but the old
    // layout stays in place.
    if (context.library == nullptr) return;
    html::LibraryLayoutContext layout = update_layout_context(context);
    relayout_from(layout, reuse, from);
}

// `from` is the anchor and `to` the moving end, so `from` may be the larger of the two; start()
// and end() give them in order. The fresh time restarts the caret's blinking at each move.
void EditText::set_selection_stamped(size_t from, size_t to) {
    TextSelection s{from, to, std::chrono::system_clock::now()};
    set_selection(s);
}

void EditText::reset_selection_blinking() {
    if (selection_) selection_->blink_epoch = std::chrono::system_clock::now();
}

// ---- typed text ----

void EditText::text_input(UpdateContext& context, std::string_view utf8) {
    const WString text = WString::from_utf8(utf8);
    text_input(context, text.as_wstr());
}

// The path for everything that enters as typed text: keys, paste, Enter and a composition kept at
// focus loss. Because they all come through here, the filters, the length limit and the change
// reports apply to each of them.
void EditText::text_input(UpdateContext& context, WStr input) {
    // 1. Read-only fields take no input.
    if (has_flag(EditTextFlag::READ_ONLY)) return;
    const int64_t length = static_cast<int64_t>(spans_.text().len());
    const int64_t selected =
        selection_ ? static_cast<int64_t>(selection_->end() - selection_->start()) : int64_t{0};
    // 2. A full field takes nothing unless a selection makes room. A limit of 0
    // or below (scripts may store negative ones) is no limit.
    const int64_t n = std::max<int64_t>(max_chars_, 0);
    // With a limit of 10 and 10 units present, 10 + 0 - 10 = 0 ends the call; with 3 of them
    // selected the sum is 3 and typing may go on.
    if (max_chars_ > 0 && n + selected - length < 1) return;
    // 3, 4. Line breaks only in multiline fields; no control characters.
    WString filtered;
    const bool multiline = has_flag(EditTextFlag::MULTILINE);
    for (size_t i = 0; i < input.len(); ++i) {
        const uint16_t u = input.unit(i);
        if (u == 10 || u == 13) {
            if (multiline) filtered.push(u);
            continue;
        }
        // Tab falls under this test too, as do DEL and the C1 controls.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) continue;
        filtered.push(u);
    }
    if (filtered.is_empty()) return;
    // 5. Without a selection there is nowhere to put it.
    if (!selection_) return;
    // Copied before any listener can run, so the insertion below uses the selection and horizontal
    // scroll as they were when the input arrived.
    const TextSelection before = *selection_;
    const double h = hscroll_;
    // 6. The restrict string, character by character.
    WString allowed;
    font::for_each_char(filtered, [&](size_t, size_t, char32_t c) {
        // A character with no allowed form is dropped. What gets pushed is the form to_allowed
        // returns, which need not be the character that was typed.
        if (auto a = restrict_.to_allowed(c)) allowed.push_char(*a);
    });
    // 7. An AS3 listener may cancel the input.
    if (shared_->swf && shared_->swf->is_action_script_3() && text_field_hooks(context) != nullptr) {
        // The listener sees line feeds where the input has carriage returns; `allowed` itself
        // keeps its units. A true result from the hook means cancelled, and the call ends with
        // text, caret and variable untouched.
        WString event_text;
        for (size_t i = 0; i < allowed.len(); ++i)
            event_text.push(allowed.as_wstr().unit(i) == 13 ? uint16_t{10} : allowed.as_wstr().unit(i));
        if (text_field_hooks(context)->dispatch_text_input(context, *this, event_text)) return;
    }
    // 8. Cut to the room left.
    if (max_chars_ > 0) {
        // Counted in UTF-16 units, with the selected ones given back because they are about to go.
        // Limit 10, length 8 and 3 selected leave 10 - 8 + 3 = 5, so an input of 7 units loses its
        // last 2.
        const int64_t room = std::max<int64_t>(0, n - length + selected);
        if (static_cast<int64_t>(allowed.len()) > room)
            allowed = WString::from_wstr(allowed.as_wstr().slice(0, static_cast<size_t>(room)));
    }
    // 9. The selection gives way to the text.
    const size_t lo = before.start(), hi = std::min(before.end(), spans_.text().len());
    // The range is held to the text as it is now, since a listener may have shortened it after the
    // selection was copied.
    spans_.replace_text(std::min(lo, hi), hi, allowed);
    // Has to come before scroll_to_caret, which reads the caret's position out of the laid-out
    // lines.
    relayout_in(context, true, std::min(lo, hi));
    // 10. The caret after the text.
    const size_t caret = lo + allowed.len();
    set_selection_stamped(caret, caret);
    scroll_to_caret(h);
    // 11. Scripts hear of it.
    propagate_text_binding(context);
    // Runs after the bound variable has been written, so a change handler that reads the variable
    // finds the new text there.
    on_changed(context);
}

// ---- commands ----

void EditText::replace_text(UpdateContext& context, size_t from, size_t to) {
    // Only deletes: the range gives way to an empty string. Moving the selection and reporting the
    // change are left to the caller. Clamping `to` first and `from` against it turns a range past
    // the end into an empty one: with 5 units, 7 to 9 becomes 5 to 5.
    const size_t n = spans_.text().len();
    to = std::min(to, n);
    from = std::min(from, to);
    spans_.replace_text(from, to, WStr());
    relayout_in(context, true, from);
}

// Refusals come first, then the command, then one scroll to the caret. The positions and the
// scroll are read once before the command runs, so the branches work from the state at the key
// press, not from a half-made edit.
void EditText::text_control_input(UpdateContext& context, TextControlCode code) {
    using C = TextControlCode;
    // 1-3. What the field refuses.
    if (is_editing_code(code) && has_flag(EditTextFlag::READ_ONLY)) return;
    if (!selection_) return;
    if (is_selection_code(code) && has_flag(EditTextFlag::NO_SELECT)) return;
    // Copying out of a password field would reveal its text, so both commands end here; with a
    // bare caret there is nothing to copy.
    if ((code == C::Copy || code == C::Cut) && (has_flag(EditTextFlag::PASSWORD) || selection_->is_caret()))
        return;

    const size_t from = selection_->from, to = selection_->to;
    const size_t lo = selection_->start(), hi = selection_->end();
    const size_t length = spans_.text().len();
    const double h = hscroll_;
    bool removed = false;
    // Reads the text at the moment it is called, so Cut has to call it before removing anything.
    auto put_on_clipboard = [&] {
        if (context.ui == nullptr) return;
        const size_t e = std::min(hi, length);
        context.ui->set_clipboard_content(spans_.text().as_wstr().slice(std::min(lo, e), e).to_utf8());
    };

    // With a range selected, every leftward move just collapses it to its start: on a selection of
    // 3 to 7, MoveLeftDocument puts the caret at 3, not 0. The rightward moves collapse to 7 in
    // the same way.
    if (code_in(code, C::MoveLeft, C::MoveLeftDocument)) {
        if (from == to)
            set_selection_stamped(find_new_position(code, from), find_new_position(code, from));
        else
            set_selection_stamped(lo, lo);
    } else if (code_in(code, C::MoveRight, C::MoveRightDocument)) {
        if (from == to) {
            if (from < length) {
                const size_t p = find_new_position(code, from);
                set_selection_stamped(p, p);
            }
        } else {
            set_selection_stamped(hi, hi);
        }
    } else if (code_in(code, C::SelectLeft, C::SelectLeftDocument)) {
        // The anchor stays and the far end moves, which lets a selection shrink and turn round:
        // from 5 to 5, SelectLeft gives 5 to 4, and SelectRight then returns to 5 to 5.
        if (to != 0) set_selection_stamped(from, find_new_position(code, to));
    } else if (code_in(code, C::SelectRight, C::SelectRightDocument)) {
        if (to < length) set_selection_stamped(from, find_new_position(code, to));
    } else {
        switch (code) {
            case C::SelectAll: set_selection_stamped(0, length); break;
            case C::Copy: put_on_clipboard(); break;
            case C::Paste:
                if (context.ui != nullptr && context.ui->clipboard_available()) {
                    const std::string content = context.ui->clipboard_content();
                    // text_input replaces the selection, filters and cuts the content, and reports
                    // the change itself. That is why `removed` stays false here; setting it would
                    // report the paste a second time.
                    if (!content.empty()) text_input(context, std::string_view(content));
                    scroll_to_caret(h);
                }
                break;
            case C::Cut:
                put_on_clipboard();
                replace_text(context, lo, hi);
                removed = true;
                // A field that can't be selected gets its caret at the end of what remains;
                // otherwise it stands where the cut text began.
                if (has_flag(EditTextFlag::NO_SELECT))
                    set_selection_stamped(spans_.text().len(), spans_.text().len());
                else
                    set_selection_stamped(lo, lo);
                break;
            case C::Backspace:
            case C::BackspaceWord:
                // With a range selected, Backspace and BackspaceWord do the same thing: they
                // remove the range and look no further.
                if (lo == hi) {
                    if (lo > 0) {
                        // find_new_position treats the backspace codes like the matching leftward
                        // moves, so a surrogate pair goes as one character and BackspaceWord
                        // deletes back to where MoveLeftWord would land.
                        const size_t p = find_new_position(code, lo);
                        replace_text(context, p, lo);
                        removed = true;
                        set_selection_stamped(p, p);
                    }
                } else {
                    replace_text(context, lo, hi);
                    removed = true;
                    set_selection_stamped(lo, lo);
                }
                break;
            case C::Delete:
            case C::DeleteWord:
                if (lo != hi) {
                    replace_text(context, lo, hi);
                    removed = true;
                    set_selection_stamped(lo, lo);
                } else if (lo < length) {
                    const size_t p = find_new_position(code, lo);
                    replace_text(context, lo, p);
                    removed = true;
                    set_selection_stamped(lo, lo);
                }
                break;
            case C::Enter: {
                // Enter is typed as a carriage return, so text_input drops it in a single-line
                // field and applies the length limit in a multiline one.
                const uint16_t cr = 13;
                text_input(context, WStr::from_units(std::span<const uint16_t>(&cr, 1)));
                scroll_to_caret(h);
                break;
            }
            default: break;
        }
    }
    // 5. The caret shows; removals are reported.
    scroll_to_caret(h);
    // One report for Cut, Backspace and Delete, made after the caret has been placed.
    if (removed) {
        propagate_text_binding(context);
        on_changed(context);
    }
}

// Computes where a command leads without changing any state. Deletion codes share a branch with
// the matching movement, so what is deleted is exactly what the caret would have crossed. The
// result never exceeds the text length, except that a code without a branch gets its index back
// unchanged.
size_t EditText::find_new_position(TextControlCode code, size_t index) const {
    using C = TextControlCode;
    const WStr text = spans_.text().as_wstr();
    const size_t n = text.len();
    switch (code) {
        case C::MoveLeft:
        case C::SelectLeft:
        case C::Backspace:
            if (index <= 1) return 0;
            index = std::min(index, n);
            // Steps over a whole surrogate pair. In a text of "a" plus one pair (3 units), index 3
            // leads to 1, so the caret never lands between the halves.
            if (index >= 2 && is_low_surrogate(text.unit(index - 1)) &&
                is_high_surrogate(text.unit(index - 2)))
                return index - 2;
            return index - 1;
        case C::MoveLeftWord:
        case C::SelectLeftWord:
        case C::BackspaceWord: return find_prev_word_boundary(std::min(index, n), false);
        case C::MoveLeftLine:
        case C::SelectLeftLine:
            // Stops just after the line feed. In "ab\ncd" index 5 leads to 3, and from 3 it stays
            // at 3, so repeating the command does not climb to the line above.
            for (size_t i = std::min(index, n); i > 0; --i)
                if (text.unit(i - 1) == 10) return i;
            return 0;
        case C::MoveLeftDocument:
        case C::SelectLeftDocument: return 0;
        case C::MoveRight:
        case C::SelectRight:
        case C::Delete:
            if (index + 1 < n && is_high_surrogate(text.unit(index)) &&
                is_low_surrogate(text.unit(index + 1)))
                return index + 2;
            return std::min(index + 1, n);
        case C::MoveRightWord:
        case C::SelectRightWord:
        case C::DeleteWord: return find_next_word_boundary(std::min(index, n), false);
        case C::MoveRightLine:
        case C::SelectRightLine: return find_next_line_boundary(index);
        case C::MoveRightDocument:
        case C::SelectRightDocument: return n;
        default: return index;
    }
}

// Start of the word before the index. The text is cut at the index first, so a position inside a
// word finds that word's own start. Boundaries with nothing but white space after them are passed
// over: in "one two  " index 9 skips the spaces and returns 4. If only white space precedes, the
// result is 0.
size_t EditText::find_prev_word_boundary(size_t index, bool stop) const {
    const WStr text = spans_.text().as_wstr();
    index = std::min(index, text.len());
    if (stop && index > 0 && is_stop(text.unit(index - 1))) return index;
    const std::u16string units = utf16_for_words(text.slice(0, index));
    const std::vector<size_t> bounds = word_boundaries(units);
    for (auto it = bounds.rbegin(); it != bounds.rend(); ++it)
        if (*it < index && !whitespace_only(units, *it, index)) return *it;
    return 0;
}

// End of the next word, leaving the spaces after it alone. In "one two", index 0 gives 3, and
// index 3 skips the space and gives 7. Any segment that isn't white space counts as a word here,
// punctuation included.
size_t EditText::find_next_word_boundary(size_t index, bool stop) const {
    const WStr text = spans_.text().as_wstr();
    const size_t n = text.len();
    index = std::min(index, n);
    if (stop && index < n && is_stop(text.unit(index))) return index;
    const std::u16string units = utf16_for_words(text.slice(index, n));
    const std::vector<size_t> bounds = word_boundaries(units);
    bool skipped_word = false;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const size_t s = bounds[i], e = bounds[i + 1];
        // Boundaries were computed on the text from the index onward, so the index is added back.
        if (skipped_word) return index + s;
        if (whitespace_only(units, s, e)) continue;
        skipped_word = true;
    }
    return n;
}

// Gives the position in front of the next line feed, not after it. An index already at a line feed
// comes back unchanged, and one past the end gives the length.
size_t EditText::find_next_line_boundary(size_t index) const {
    const WStr text = spans_.text().as_wstr();
    for (size_t i = index; i < text.len(); ++i)
        if (text.unit(i) == 10) return i;
    return text.len();
}

void EditText::on_changed(UpdateContext& context) {
    if (text_field_hooks(context) != nullptr) text_field_hooks(context)->on_changed(context, *this);
}

// ---- input-method compositions ----

void EditText::ime_preedit(UpdateContext& context, std::string_view utf8, std::optional<size_t> cursor) {
    if (!selection_ && !ime_data_) return;
    size_t from = selection_ ? selection_->start() : 0, to = selection_ ? selection_->end() : 0;
    // The first call replaces the selection; while a composition is open, its own range is
    // replaced instead. Composing "ni" at 4 covers 4 to 6, and a following one-unit text takes
    // that range and leaves 4 to 5.
    if (ime_data_) {
        from = ime_data_->from;
        to = ime_data_->to;
    }
    const size_t n = spans_.text().len();
    to = std::min(to, n);
    from = std::min(from, to);
    const WString text = WString::from_utf8(utf8);
    spans_.replace_text(from, to, text);
    relayout_in(context, true, from);
    // The text is kept as UTF-8 while the range counts UTF-16 units. Nothing is reported to
    // scripts at this stage, and neither the length limit nor the restrict string is applied; that
    // happens if the text is later typed through text_input.
    ime_data_ = ImeData{std::string(utf8), from, from + text.len()};
    const size_t at = from + std::min(cursor.value_or(text.len()), text.len());
    set_selection_stamped(at, at);
    scroll_to_caret(hscroll_);
}

// Takes the composed text out of the field and puts the caret where it began. A caller that wants
// the text kept must copy it first and type it again, as on_focus_changed does.
void EditText::ensure_ime_finished(UpdateContext& context) {
    if (!ime_data_) return;
    // The state is cleared before the text is edited, so a second call finds no composition and
    // does nothing.
    const ImeData ime = *std::exchange(ime_data_, std::nullopt);
    replace_text(context, ime.from, ime.to);
    set_selection_stamped(ime.from, ime.from);
}

// ---- coordinates ----

std::optional<TwipsPoint> EditText::local_to_layout(TwipsPoint local) const {
    const Matrix m = layout_to_local_matrix();
    const double det = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c;
    if (std::abs(det) <= 1.1920929e-7) return std::nullopt;
    // Asked only whether an inverse exists; the values used come from the double-precision sums
    // below.
    const auto inverse = m.inverse();
    if (!inverse) return std::nullopt;
    // The inverse applied in double precision, rounded to whole twips.
    const double x = static_cast<double>(local.x.get()) - m.tx.get();
    const double y = static_cast<double>(local.y.get()) - m.ty.get();
    // With a = d = 2, b = c = 0 and tx = 40, a local x of 100 gives 60, the determinant is 4, and
    // lx = 2 * 60 / 4 = 30.
    const double lx = (m.d * x - m.c * y) / det;
    const double ly = (-m.b * x + m.a * y) / det;
    auto round = [](double v) { return std::isfinite(v) ? saturating_i32(std::nearbyint(v)) : 0; };
    return TwipsPoint{Twips(round(lx)), Twips(round(ly))};
}

// Gives no line for a point in the gutter or outside the field. Inside, a point below the last
// line still gets the last line, and a field without lines answers 0.
std::optional<size_t> EditText::line_index_at_point(TwipsPoint local) {
    apply_pending_bounds();
    const TwipsRect& b = bounds_;
    // Widened so that adding or taking off the gutter cannot overflow at extreme bounds.
    const int64_t x = local.x.get(), y = local.y.get();
    if (x < int64_t{b.x_min.get()} + EDIT_TEXT_INPUT_GUTTER ||
        x > int64_t{b.x_max.get()} - EDIT_TEXT_INPUT_GUTTER ||
        y < int64_t{b.y_min.get()} + EDIT_TEXT_INPUT_GUTTER ||
        y > int64_t{b.y_max.get()} - EDIT_TEXT_INPUT_GUTTER)
        return std::nullopt;
    const auto p = local_to_layout(local);
    if (!p) return std::nullopt;
    const auto& lines = layout_.lines;
    if (lines.empty() || p->y.get() < 0) return 0;
    // The first line whose bottom (with its leading) lies below the point.
    size_t lo = 0, hi = lines.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (int64_t{lines[mid].bounds.y_max} + lines[mid].leading > p->y.get())
            hi = mid;
        else
            lo = mid + 1;
    }
    return std::min(lo, lines.size() - 1);
}

// Unlike the line searches, this takes a carriage return as a break as well as a line feed. The
// text length itself is a valid index; anything beyond gives no result.
std::optional<size_t> EditText::paragraph_start_index_at(size_t index) const {
    const WStr text = spans_.text().as_wstr();
    if (index > text.len()) return std::nullopt;
    for (size_t i = index; i > 0; --i)
        if (text.unit(i - 1) == 10 || text.unit(i - 1) == 13) return i;
    return 0;
}

// Maps a global point to the nearest place between characters. There is no gutter test, so a point
// above, below or beside the text still lands on a line; no result means a matrix without inverse,
// no lines, or a line without text boxes.
std::optional<size_t> EditText::screen_position_to_index(TwipsPoint point) {
    const auto local = global_to_local(point);
    if (!local) return std::nullopt;
    const auto p = local_to_layout(*local);
    if (!p) return std::nullopt;
    const auto& lines = layout_.lines;
    if (lines.empty()) return std::nullopt;
    size_t li = 0;
    if (p->y.get() >= 0) {
        size_t lo = 0, hi = lines.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (int64_t{lines[mid].bounds.y_max} + lines[mid].leading > p->y.get())
                hi = mid;
            else
                lo = mid + 1;
        }
        li = std::min(lo, lines.size() - 1);
    }
    const LayoutLine& line = lines[li];
    const LayoutBox* chosen = nullptr;
    // Ends with the last text box starting at or left of the point, or with the first text box
    // when the point lies left of them all. The early break relies on the boxes running left to
    // right.
    for (const LayoutBox& box : line.boxes) {
        if (box.content.kind != LayoutContent::Kind::Text) continue;
        if (chosen == nullptr || box.bounds.x_min <= p->x.get()) chosen = &box;
        if (box.bounds.x_min > p->x.get()) break;
    }
    if (chosen == nullptr) return std::nullopt;
    const LayoutContent& c = chosen->content;
    // Glyphs are measured as shown, yet callers use the result as an index into the text itself,
    // so the two must keep the same positions.
    const WStr shown = spans_.displayed_text();
    const size_t s = std::min(c.start, shown.len()), e = std::clamp(c.end, s, shown.len());
    const int64_t x = int64_t{p->x.get()} - chosen->bounds.x_min;
    size_t offset = 0;
    if (c.font) {
        // Each glyph starting at or left of the point overwrites the offset, so the last one
        // decides. The middle of the glyph is the divide: for one at 100 with step 60, x = 125
        // gives the position before it and x = 135 the one after, two units on for a surrogate
        // pair. Without a font the box's start is the answer.
        c.font.evaluate(shown.slice(s, e), c.params, [&](const font::EvaluatedGlyph& g) {
            if (g.x > x) return;
            const size_t units = (g.position + 1 < e - s && is_high_surrogate(shown.unit(s + g.position)) &&
                                  is_low_surrogate(shown.unit(s + g.position + 1)))
                                     ? 2
                                     : 1;
            offset = static_cast<double>(x) > g.x + g.step / 2.0 ? g.position + units : g.position;
        });
    }
    return s + offset;
}

// Kind 0 is a caret, 1 a word, anything else a line without its line feed. For words the stop flag
// matters: in "one two", index 3 gives 0 to 3 and index 4 gives 4 to 7, while without it index 3
// would run on to 7.
TextSelection EditText::calculate_selection_at(size_t index, int kind) const {
    TextSelection s;
    s.blink_epoch = std::chrono::system_clock::now();
    switch (kind) {
        case 0: s.from = s.to = index; break;
        case 1:
            s.from = find_prev_word_boundary(index, true);
            s.to = find_next_word_boundary(index, true);
            break;
        default: {
            const WStr text = spans_.text().as_wstr();
            size_t start = 0;
            for (size_t i = std::min(index, text.len()); i > 0; --i)
                if (text.unit(i - 1) == 10) {
                    start = i;
                    break;
                }
            s.from = start;
            s.to = find_next_line_boundary(index);
            break;
        }
    }
    return s;
}

// ---- scrolling ----

void EditText::scroll_to_caret(double x) {
    // x is the wanted scroll in pixels. When this condition fails, or no caret position is found,
    // x is still clamped and applied further down.
    if (!has_flag(EditTextFlag::READ_ONLY) && !has_flag(EditTextFlag::WORD_WRAP) && selection_) {
        const size_t to = selection_->to;
        std::optional<int32_t> p;
        for (const LayoutLine& line : layout_.lines)
            if (auto b = line.char_x_bounds(to)) {
                p = b->first;
                break;
            }
        // A caret at the end of the text has no character of its own, so the right edge of the one
        // before it serves.
        if (!p && to > 0)
            for (const LayoutLine& line : layout_.lines)
                if (auto b = line.char_x_bounds(to - 1)) {
                    p = b->second;
                    break;
                }
        if (p) {
            apply_pending_bounds();
            // Visible width in pixels: bounds of 2000 twips give (2000 - 80) / 20 = 96. A caret at
            // 150 with x = 0 then scrolls to 54, which just shows it at the right edge; with x =
            // 54 and the caret at 30.5, the scroll goes back to 30.
            const double v = std::max<double>(0.0, static_cast<double>(bounds_.x_max.get()) -
                                                       bounds_.x_min.get() - 2 * EDIT_TEXT_INPUT_GUTTER) /
                             20.0;
            const double g = *p / 20.0;
            if (g > x + v)
                x = std::ceil(g - v);
            else if (x > g)
                x = std::floor(g);
        }
    }
    const double before = hscroll_;
    // The argument order matters for NaN: std::max(0.0, x) compares 0.0 < NaN, which is false, and
    // so yields 0.0. Swapped, the NaN would pass through.
    hscroll_ = std::min(maxhscroll(), std::max(0.0, x));
    if (hscroll_ != before || std::isnan(before)) {
        render_cache_ = {};
        invalidate_cached_bitmap();
    }
}

void EditText::on_scroller(UpdateContext& context, bool skip_avm1) {
    if (text_field_hooks(context) != nullptr)
        text_field_hooks(context)->on_scroller(context, *this, skip_avm1);
}

// ---- the mouse ----

TwipsRect EditText::pick_box() {
    // With a scroll rect the field shows a window of that size starting at its own origin, so only
    // the size is kept: 200 to 1200 becomes 0 to 1000. This pairs with the matrix that leaves the
    // field's own scroll rect out.
    if (auto r = scroll_rect())
        return TwipsRect{Twips(0), r->x_max - r->x_min, Twips(0), r->y_max - r->y_min};
    apply_pending_bounds();
    return bounds_;
}

namespace {

// All four edges belong to the box. A matrix without an inverse, such as one scaled to zero, is
// never hit.
bool inside_box(const TwipsRect& box, const Matrix& to_global, TwipsPoint point) {
    const auto inverse = to_global.inverse();
    if (!inverse) return false;
    const TwipsPoint local = *inverse * point;
    return local.x >= box.x_min && local.x <= box.x_max && local.y >= box.y_min && local.y <= box.y_max;
}

}  // namespace

DisplayObject EditText::mouse_pick_avm1(UpdateContext&, TwipsPoint point) {
    if (shared_->swf && shared_->swf->is_action_script_3()) return {};
    if (!visible() || !interactive_.mouse_enabled) return {};
    // An unselectable field lets the mouse through to what lies behind it, except over a link.
    if (has_flag(EditTextFlag::NO_SELECT) && !is_link_at(point)) return {};
    if (!inside_box(pick_box(), local_to_global_matrix_without_own_scroll_rect(), point)) return {};
    return handle();
}

Avm2MousePick EditText::mouse_pick_avm2(TwipsPoint point) {
    if (!(shared_->swf && shared_->swf->is_action_script_3()) || !visible()) return Avm2MousePick::miss();
    if (!inside_box(pick_box(), local_to_global_matrix_without_own_scroll_rect(), point))
        return Avm2MousePick::miss();
    // Tested after the box, so a disabled field hands the event to its parent only for points it
    // covers; elsewhere it is a plain miss. An unselectable field passes on only when it was also
    // static and no link lies there, unlike the AVM1 pick above.
    if (!interactive_.mouse_enabled) return Avm2MousePick::pass_to_parent();
    if (has_flag(EditTextFlag::NO_SELECT) && has_flag(EditTextFlag::WAS_STATIC) && !is_link_at(point))
        return Avm2MousePick::pass_to_parent();
    return Avm2MousePick::hit(handle());
}

bool EditText::is_link_at(TwipsPoint point) {
    const auto local = global_to_local(point);
    if (!local) return false;
    // Links are tested where they are drawn: through the layout matrix.
    const auto p = local_to_layout(*local);
    if (!p) return false;
    const int32_t x = p->x.get(), y = p->y.get();
    for (const LayoutLine& line : layout_.lines)
        for (const LayoutBox& box : line.boxes) {
            const auto& url = box.content.text_format.url;
            if (!url || url->is_empty()) continue;
            if (x >= box.bounds.x_min && x <= box.bounds.x_max && y >= box.bounds.y_min &&
                y <= box.bounds.y_max)
                return true;
        }
    return false;
}

// Sets caret, word or line by click count, remembers the click for dragging, then follows a link
// at that position. With no text position under the mouse the caret goes to the end, and neither
// the remembered click nor any link is touched.
bool EditText::handle_press(UpdateContext& context, uint32_t click_index) {
    const TwipsPoint at = context.mouse_position
                              ? TwipsPoint{context.mouse_position->x, context.mouse_position->y}
                              : TwipsPoint{};
    const auto index = screen_position_to_index(at);
    if (!index) {
        const size_t n = spans_.text().len();
        set_selection_stamped(n, n);
        return true;
    }
    if (!has_flag(EditTextFlag::NO_SELECT)) {
        last_click_ = std::make_pair(*index, click_index);
        // Click indices past 2 stay with the line selection. An unselectable field skips this
        // whole block but still follows its links.
        set_selection(calculate_selection_at(*index, static_cast<int>(std::min<uint32_t>(click_index, 2))));
        scroll_to_caret(hscroll_);
    }
    follow_link(context, *index);
    return true;
}

// Extends the selection in the unit the press chose, so dragging after a word selection takes in
// whole words. Returns false on every path, even when the selection has changed.
bool EditText::handle_drag_move(UpdateContext& context) {
    if (has_flag(EditTextFlag::NO_SELECT) || !last_click_) return false;
    const TwipsPoint at = context.mouse_position
                              ? TwipsPoint{context.mouse_position->x, context.mouse_position->y}
                              : TwipsPoint{};
    const auto j = screen_position_to_index(at);
    if (!j) return false;
    const int kind = static_cast<int>(std::min<uint32_t>(last_click_->second, 2));
    const TextSelection a = calculate_selection_at(last_click_->first, kind);
    const TextSelection b = calculate_selection_at(*j, kind);
    const size_t a1 = a.start(), a2 = a.end(), b1 = b.start(), b2 = b.end();
    // With "two" pressed in "one two six" (4 to 7), dragging onto "six" selects 4 to 11, and onto
    // "one" selects from 7 back to 0. The reversed order keeps the moving end under the mouse,
    // which is the end scroll_to_caret follows.
    if (a1 < b1 && a2 < b2)
        set_selection_stamped(a1, b2);
    else if (b1 < a1 && b2 < a2)
        set_selection_stamped(a2, b1);
    else
        set_selection_stamped(std::min(a1, b1), std::max(a2, b2));
    scroll_to_caret(hscroll_);
    return false;
}

bool EditText::handle_wheel(UpdateContext& context, const MouseWheelDelta& delta) {
    if (!mouse_wheel_enabled_) return false;
    const uint32_t before = scroll_;
    const double wanted = static_cast<double>(scroll_) - delta.in_lines();
    uint32_t n = 1;
    if (!std::isnan(wanted) && wanted >= 0.0 && wanted < 767100486418433.0) {
        const double t = std::trunc(wanted);
        // The limit is applied before the cast because converting a double too large for uint32_t
        // is undefined in C++.
        n = t >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(t);
        if (n == 0) n = 1;
    }
    n = std::min(n, maxscroll());
    // At either end of the text nothing moves, so the event is reported as not handled and no
    // scroller event is sent.
    if (n == before) return false;
    scroll_ = n;
    render_cache_ = {};
    invalidate_cached_bitmap();
    on_scroller(context, false);
    return true;
}

void EditText::follow_link(UpdateContext& context, size_t index) {
    // The run holding the position: the first whose end lies after it.
    size_t end = 0;
    const html::TextSpan* run = nullptr;
    // With runs of 5 and 3 units, index 4 falls in the first and index 5 in the second. An index
    // at the very end of the text belongs to no run, so no link is followed there.
    for (const html::TextSpan& span : spans_.spans()) {
        end += span.length;
        if (end > index) {
            run = &span;
            break;
        }
    }
    if (run == nullptr || run->url.is_empty()) return;
    const WStr url = run->url.as_wstr();
    const WStr asfunction("asfunction:"), event("event:");
    const bool as3 = shared_->swf && shared_->swf->is_action_script_3();
    if (url.len() >= asfunction.len() && url.slice(0, asfunction.len()) == asfunction) {
        DisplayObject p = parent();
        if (!p || p->is_avm2_object() || text_field_hooks(context) == nullptr) return;
        const WStr rest = url.slice_from(asfunction.len());
        size_t comma = rest.len();
        // Only the first comma splits: "go,a,b" calls go with the argument "a,b". Without a comma
        // there is no argument at all, while a trailing comma passes an empty one.
        for (size_t i = 0; i < rest.len(); ++i)
            if (rest.unit(i) == ',') {
                comma = i;
                break;
            }
        std::optional<WStr> arg;
        if (comma < rest.len()) arg = rest.slice_from(comma + 1);
        text_field_hooks(context)->call_asfunction(context, p, rest.slice(0, comma), arg, url);
        return;
    }
    if (url.len() >= event.len() && url.slice(0, event.len()) == event) {
        // An event link outside AS3 is dropped here without reaching the navigator.
        if (as3 && text_field_hooks(context) != nullptr)
            text_field_hooks(context)->dispatch_link(context, *this, url.slice_from(event.len()));
        return;
    }
    // Any other address goes unchanged to the navigator, whose rules decide.
    if (context.navigator != nullptr)
        context.navigator->navigate_to_url(url.to_utf8(), run->target.to_utf8(), std::nullopt);
}

// For a press the event's index is the click count. The result tells the caller whether the field
// handled the event.
bool EditText::event_dispatch(UpdateContext& context, const ClipEvent& event) {
    switch (event.kind) {
        case ClipEventKind::Press: return handle_press(context, event.index);
        case ClipEventKind::MouseWheel: return handle_wheel(context, event.wheel);
        default: return false;
    }
}

// ---- focus ----

void EditText::on_focus_changed(UpdateContext& context) {
    // 1. A composition in progress stays as typed text.
    if (ime_data_) {
        // Copied first because ensure_ime_finished clears the composition.
        const std::string text = ime_data_->text;
        // The composed text must leave the field before it is typed again, or it would stand there
        // twice and count against the length limit. This also has to precede the clearing of the
        // selection below, since text_input does nothing without one.
        ensure_ime_finished(context);
        text_input(context, std::string_view(text));
    }
    // 2. AVM1 fields forget their selection.
    if (!(shared_->swf && shared_->swf->is_action_script_3())) set_selection(std::nullopt);
    // 3. The host stops the input method.
    context.send_notification(PlayerNotification::input_method_off());
}

}  // namespace vindle::display_object
