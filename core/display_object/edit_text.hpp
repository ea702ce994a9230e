#pragma once
// Text fields: `EditText`, the display object of a DefineEditText character and
// of the fields scripts create. It holds formatted text (`html::FormatSpans`),
// lays it out again after every change (with automatic resizing of its box),
// and draws its background, border, selection, glyphs and caret.
//
//     auto field = EditText::make(context, movie, 10, 10, 200, 30);
//     field->set_text(context, layout, WString::from_utf8("Hello"));
//     field->render_self(render_context);

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/display_object/display_object.hpp"
#include "core/display_object/text.hpp"
#include "core/events.hpp"
#include "core/html/layout.hpp"
#include "core/html/style_sheet.hpp"
#include "core/html/text_format.hpp"
#include "core/movie/tag_utils.hpp"
#include "core/picking/clip_picking.hpp"
#include "core/script/text_field_hooks.hpp"
#include "render/commands.hpp"
#include "swf/text.hpp"

namespace vindle {

struct UpdateContext;
class UiBackend;

// The switches of a field. The bits of the DefineEditText flag word keep their
// positions; the others are the field's own.
struct EditTextFlag {
    static constexpr uint16_t FIRING_VARIABLE_BINDING = 1 << 0;
    static constexpr uint16_t HAS_BACKGROUND = 1 << 1;
    static constexpr uint16_t READ_ONLY = 1 << 3;
    static constexpr uint16_t PASSWORD = 1 << 4;
    static constexpr uint16_t MULTILINE = 1 << 5;
    static constexpr uint16_t WORD_WRAP = 1 << 6;
    static constexpr uint16_t USE_OUTLINES = 1 << 8;
    static constexpr uint16_t HTML = 1 << 9;
    static constexpr uint16_t WAS_STATIC = 1 << 10;
    static constexpr uint16_t BORDER = 1 << 11;
    static constexpr uint16_t NO_SELECT = 1 << 12;
    static constexpr uint16_t CONDENSE_WHITE = 1 << 13;
    static constexpr uint16_t ALWAYS_SHOW_SELECTION = 1 << 14;
    // The tag's bits a field takes over.
    static constexpr uint16_t FROM_TAG =
        READ_ONLY | PASSWORD | MULTILINE | WORD_WRAP | USE_OUTLINES | HTML | WAS_STATIC | BORDER | NO_SELECT;
};

enum class AutoSizeMode : uint8_t { None = 0, Left = 1, Center = 2, Right = 3 };
enum class AntiAliasType : uint8_t { Normal, Advanced };
enum class GridFitType : uint8_t { None = 0, Pixel = 1, SubPixel = 2 };

struct EditTextRenderSettings {
    AntiAliasType anti_alias_type = AntiAliasType::Normal;
    GridFitType grid_fit_type = GridFitType::Pixel;
    float thickness = 0.0f;
    float sharpness = 0.0f;
    // A CSMTextSettings tag's settings.
    static EditTextRenderSettings from_csm(const TextRenderSettings& s);
};

// The selection: `to` is the end where the caret is; `blink_epoch` restarts the
// caret's blinking.
struct TextSelection {
    size_t from = 0;
    size_t to = 0;
    std::chrono::system_clock::time_point blink_epoch{};

    bool is_caret() const { return from == to; }
    size_t start() const { return std::min(from, to); }
    size_t end() const { return std::max(from, to); }
    friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

// An open input-method composition: its preedit text and the range [from, to)
// of the field's text that it occupies.
struct ImeData {
    std::string text;  // UTF-8
    size_t from = 0;
    size_t to = 0;
};

// The characters typing may insert: allowed ranges less disallowed ones.
class EditTextRestrict {
public:
    struct Range {
        char32_t from = 0;
        char32_t to = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };
    // No restriction.
    EditTextRestrict() = default;
    // From a restrict string: "A-Z", "^0-9", "a-z^aeiou", "\\-"; none: no restriction.
    static EditTextRestrict from(std::optional<wstr::WStr> value);

    bool is_allowed(char32_t c) const;
    // c when allowed; else an ASCII letter in the other case when that is allowed.
    std::optional<char32_t> to_allowed(char32_t c) const;
    const std::optional<wstr::WString>& value() const { return value_; }
    const std::vector<Range>& allowed() const { return allowed_; }
    const std::vector<Range>& disallowed() const { return disallowed_; }

private:
    std::optional<wstr::WString> value_;
    std::vector<Range> allowed_{Range{0, 0x10FFFF}};
    std::vector<Range> disallowed_;
};

// The definition shared by every instance of one DefineEditText character.
struct EditTextShared {
    common::SwfMovie swf;
    uint16_t id = 0;
    std::optional<wstr::WString> initial_text;
};

// The parameters of the last layout.
struct LayoutKey {
    bool fixed_width = false;
    int32_t content_width = 0;
    font::DeviceScale device_scale;
    bool editable = false;
    bool word_wrap = false;
    bool anti_alias = false;
    FontType font_type = FontType::Device;
    friend bool operator==(const LayoutKey&, const LayoutKey&) = default;
};

// The key and result of the last inside test of a drawing.
struct EditTextRenderCache {
    struct Key {
        TwipsRect clip{};
        Matrix layout_to_local{};
        uint32_t scroll = 1;
        std::optional<std::pair<size_t, size_t>> selection;
        int32_t margin = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    std::optional<Key> key;
    bool inside = false;
};

namespace display_object {

class EditText final : public TDisplayObject {
public:
    static constexpr DisplayObjectKind KIND = DisplayObjectKind::EditText;

    // The field of a DefineEditText record of `movie`; laid out at once.
    static gc::Gc<EditText> from_swf_tag(UpdateContext& context, html::LayoutContext& layout,
                                         common::SwfMovie movie, const swf::EditText& tag);
    // A dynamic field made by script at (x, y) with a box of width x height pixels.
    static gc::Gc<EditText> make(UpdateContext& context, html::LayoutContext& layout, common::SwfMovie movie,
                                 double x, double y, double width, double height);

    EditText(std::shared_ptr<const EditTextShared> shared, DisplayObjectBase base);
    void trace(gc::Tracer& t) const override;

    uint16_t id() const override { return shared_->id; }
    InteractiveObjectBase* interactive_base() override { return &interactive_; }
    TwipsRect self_bounds(BoundsMode mode) const override;
    bool hit_test_self(TwipsPoint local, const Matrix& to_global) const override;
    DisplayObject instantiate(gc::Mutation& mc) const override;
    // AVM1 fields bind their variable (or wait for its holder).
    void post_instantiation(UpdateContext& context, Instantiator by, bool run_frame) override;
    void render_self(RenderContext& context) override;
    // The box's left (top) edge goes to `x` (`y`) in the parent: the translation is
    // the value less the box's offset times the scale.
    void set_x(gc::Mutation& mc, Twips x) override;
    void set_y(gc::Mutation& mc, Twips y) override;

    // ---- model ----
    const EditTextShared& shared() const { return *shared_; }
    uint16_t flags() const { return flags_; }
    bool has_flag(uint16_t f) const { return (flags_ & f) != 0; }
    void set_flag(uint16_t f, bool on) { flags_ = on ? (flags_ | f) : (flags_ & ~f); }
    const html::FormatSpans& text_spans() const { return spans_; }
    const html::LayoutResult& layout() const { return layout_; }
    // The layout, for placing boxes of one's own in it (drawings, which layout never
    // makes); the field is drawn again and its inside test made anew. The next
    // layout replaces them.
    html::LayoutResult& layout_mut();
    const std::optional<LayoutKey>& layout_key() const { return layout_key_; }
    bool layout_uses_device_fonts() const { return layout_uses_device_fonts_; }
    // The box, with a pending autosized box taken in first.
    const TwipsRect& bounds();
    const std::optional<TwipsRect>& pending_bounds() const { return pending_bounds_; }
    AutoSizeMode autosize() const { return autosize_; }
    void set_autosize(html::LayoutContext& layout, AutoSizeMode m);
    std::optional<common::AvmString> variable() const {
        if (!variable_) return std::nullopt;
        return common::AvmString(variable_.get());
    }
    int32_t max_chars() const { return max_chars_; }
    swf::Color background_color() const { return background_color_; }
    swf::Color border_color() const { return border_color_; }
    void set_background_color(swf::Color c) {
        background_color_ = c;
        invalidate_cached_bitmap();
    }
    void set_border_color(swf::Color c) {
        border_color_ = c;
        invalidate_cached_bitmap();
    }
    const EditTextRenderSettings& render_settings() const { return render_settings_; }
    void set_render_settings(html::LayoutContext& layout, const EditTextRenderSettings& s);
    uint8_t layout_debug_boxes() const { return layout_debug_boxes_; }
    void set_layout_debug_boxes(uint8_t b) {
        layout_debug_boxes_ = b;
        render_cache_ = {};
    }
    bool is_fte() const { return is_fte_; }
    // Marks the field as a text-engine line's: with embedded fonts on, it draws
    // with the movie's CFF fonts.
    void set_fte(bool on) { is_fte_ = on; }
    bool has_focus() const { return interactive_.has_focus; }

    // ---- text ----
    const wstr::WString& text() const { return spans_.text(); }
    // Nothing happens when the text is the same; with a style sheet the text
    // is read as HTML.
    void set_text(html::LayoutContext& layout, wstr::WStr text);
    // The HTML of the runs (the HTML as set, under a style sheet); the plain
    // text for a field without the HTML flag or a style sheet.
    wstr::WString html_text() const;
    // Plain text for a field without the HTML flag.
    void set_html_text(html::LayoutContext& layout, wstr::WStr html);
    const EditTextRestrict& restrict() const { return restrict_; }
    void set_restrict(std::optional<wstr::WStr> value) { restrict_ = EditTextRestrict::from(value); }
    // Changes a switch that layout depends on and lays out again.
    void set_flag_relayout(html::LayoutContext& layout, uint16_t f, bool on);
    // A new box (width and height in twips, x_min and y_min kept).
    void set_size(html::LayoutContext& layout, std::optional<int32_t> width, std::optional<int32_t> height);

    // ---- selection ----
    const std::optional<TextSelection>& selection() const { return selection_; }
    void set_selection(std::optional<TextSelection> s);
    // What drawing shows now: a blinking caret only in the first half of each
    // second after its epoch, a range only with focus or when always shown.
    std::optional<TextSelection> visible_selection(std::chrono::system_clock::time_point now) const;

    // When a selection exists, its caret blinks anew from now.
    void reset_selection_blinking();
    // A selection from position `index`: 0 the caret there, 1 the word, 2 the
    // line up to the next line feed. Stamped with the current time.
    TextSelection calculate_selection_at(size_t index, int kind) const;

    // ---- editing ----
    // Typed, pasted or committed text (UTF-8), with the field's rules: read-only,
    // the maximum length, single lines, control characters, restrict.
    void text_input(UpdateContext& context, std::string_view utf8);
    void text_input(UpdateContext& context, wstr::WStr text);
    // An editing or caret command.
    void text_control_input(UpdateContext& context, TextControlCode code);
    // An input-method preedit: replaces the selection (or the previous preedit)
    // with `utf8` and puts the caret `cursor` units into it (at its end when none).
    void ime_preedit(UpdateContext& context, std::string_view utf8, std::optional<size_t> cursor);
    // Ends an open composition by removing its preedit text.
    void ensure_ime_finished(UpdateContext& context);
    const std::optional<ImeData>& ime_data() const { return ime_data_; }
    // Removes the characters [from, to) and lays out again.
    void replace_text(UpdateContext& context, size_t from, size_t to);
    // Where a caret command moves from `index`.
    size_t find_new_position(TextControlCode code, size_t index) const;
    size_t find_prev_word_boundary(size_t index, bool stop_on_whitespace) const;
    size_t find_next_word_boundary(size_t index, bool stop_on_whitespace) const;
    // The first line feed at or after `index`; the text length when none.
    size_t find_next_line_boundary(size_t index) const;
    // Tells scripts that the text changed.
    void on_changed(UpdateContext& context);

    // ---- formats and text from script ----
    // Merges the set properties of `format` into the default format (no layout).
    void set_new_text_format(html::TextFormat format) { spans_.set_default_format(std::move(format)); }
    // Applies the set properties of `format` to [from, to) (clipped) and lays out again.
    void set_text_format(html::LayoutContext& layout, size_t from, size_t to, const html::TextFormat& format);
    // Replaces [from, to) with `text` (nothing when to < from) and lays out again
    // from `from`.
    void replace_text_with(html::LayoutContext& layout, size_t from, size_t to, wstr::WStr text);
    void set_max_chars(int32_t n) { max_chars_ = n; }

    // ---- script objects ----
    // The AVM1 object of the field; null until made.
    gc::Gc<gc::Object> avm1_object() const { return avm1_object_.get(); }
    void set_avm1_object(gc::Mutation& mc, gc::Gc<gc::Object> o) { avm1_object_.set(mc, o); }
    // The AS3 object of the field (made once, by `construct_frame`) and the class
    // of its character's symbol (null: TextField).
    gc::Gc<gc::Object> avm2_object() const { return avm2_object_.get(); }
    // A field made by the TextField allocator gets its object at once.
    void set_avm2_object(gc::Mutation& mc, gc::Gc<gc::Object> o) { avm2_object_.set(mc, o); }
    gc::Gc<gc::Object> avm2_class() const { return avm2_class_.get(); }
    void set_avm2_class(gc::Mutation& mc, gc::Gc<gc::Object> c) { avm2_class_.set(mc, c); }
    // In an AS3 movie, a field without its AS3 object gets one from the engine,
    // then completes its construction ("added" and the parent's named property).
    void construct_frame(UpdateContext& context) override;
    // The attached AVM1 style sheet object; null when none.
    gc::Gc<gc::Object> avm1_style_sheet() const { return style_sheet_object_.get(); }
    // Attaches a style sheet (its script object and its table) or, with a null
    // object or table, detaches it; HTML set under a sheet is read again with
    // the new one and laid out.
    void set_style_sheet(html::LayoutContext& layout, gc::Mutation& mc, gc::Gc<gc::Object> object,
                         std::shared_ptr<const html::StyleSheet> sheet);

    // ---- mouse and focus ----
    // A press (`click_index` 0 single, 1 double, 2 or more triple), a move while
    // the primary button is held on this field, and a wheel turn; true when handled.
    bool event_dispatch(UpdateContext& context, const ClipEvent& event);
    bool handle_press(UpdateContext& context, uint32_t click_index);
    bool handle_drag_move(UpdateContext& context);
    bool handle_wheel(UpdateContext& context, const MouseWheelDelta& delta);
    // The AVM1 pick: this field when it takes the mouse at the stage point.
    DisplayObject mouse_pick_avm1(UpdateContext& context, TwipsPoint point);
    // The AS3 pick.
    Avm2MousePick mouse_pick_avm2(TwipsPoint point);
    // Whether a link lies under the stage point (tested where the links are drawn).
    bool is_link_at(TwipsPoint point);
    // The text position under a stage point; none outside the field's layout.
    std::optional<size_t> screen_position_to_index(TwipsPoint point);
    // A local point in layout space; none when the layout matrix has no inverse.
    std::optional<TwipsPoint> local_to_layout(TwipsPoint local) const;
    // The line under a local point; none outside the box less its gutter.
    std::optional<size_t> line_index_at_point(TwipsPoint local);
    // The start of the paragraph holding `index`; none beyond the text.
    std::optional<size_t> paragraph_start_index_at(size_t index) const;
    // Scrolls horizontally, starting from `x` pixels, so that the caret shows.
    void scroll_to_caret(double x);
    // Tells scripts that the field scrolled.
    void on_scroller(UpdateContext& context, bool skip_avm1);
    // The field lost keyboard focus.
    void on_focus_changed(UpdateContext& context);
    bool mouse_wheel_enabled() const { return mouse_wheel_enabled_; }
    void set_mouse_wheel_enabled(bool on) { mouse_wheel_enabled_ = on; }
    const std::optional<std::pair<size_t, uint32_t>>& last_click() const { return last_click_; }

    // ---- AVM1 variable binding ----
    void set_variable(UpdateContext& context, std::optional<wstr::WStr> name);
    // Binds the variable when its holder exists; true when the field needs no
    // binding or is now bound. With `set_initial_value`, the variable's value
    // (when present) becomes the text, else the text the variable's value.
    bool try_bind_text_field_variable(UpdateContext& context, bool set_initial_value);
    // Writes the text into the bound variable.
    void propagate_text_binding(UpdateContext& context);
    DisplayObject bound_stage_object() const { return DisplayObject(bound_stage_object_.get()); }

    // ---- scroll ----
    uint32_t scroll() const { return scroll_; }
    double hscroll() const { return hscroll_; }
    // A line number from script: NaN, negative, 0 and huge values give 1.
    void set_scroll(double line);
    void set_hscroll(double px);
    // The first line whose top is at least the text height less the visible
    // height (counted from 1; 1 without lines).
    uint32_t maxscroll();
    // The last line shown, counted from 1.
    uint32_t bottom_scroll();
    // The largest horizontal scroll in pixels.
    double maxhscroll();

    // ---- layout ----
    // Lays the text out again (after any change of text, formats, flags, size or
    // fonts). With `reuse`, only the text from `from` on changed: the lines of the
    // paragraphs before it are kept when the layout's parameters are the same.
    void relayout_from(html::LayoutContext& layout, bool reuse, size_t from);
    // Lays out again when the on-screen scale of a device-font field changed.
    void update_device_scale(html::LayoutContext& layout);
    // Layout coordinates to local: the two-pixel gutter and the scroll.
    Matrix layout_to_local_matrix() const;
    // The text's width and height in local twips.
    std::pair<int32_t, int32_t> measure_text(html::LayoutContext& layout);
    // The ratio of the vertical to the horizontal scale of the field on the
    // stage (negative when mirrored); device-font fields lay out in that space.
    float device_ratio() const;
    // Width in pixels of the field's box (the pending box applied).
    double width_px();
    double height_px();

    // The inside test of drawing: whether everything drawn from line `scroll` on
    // lies inside `test_rect` (local twips) under `layout_to_local`.
    bool text_inside(const TwipsRect& test_rect, const Matrix& layout_to_local,
                     const std::optional<TextSelection>& selection);

private:
    // Reads HTML into the runs with the field's sheet and flags; under a sheet
    // the HTML is kept as given.
    void parse_html(wstr::WStr html);
    font::DeviceScale device_scale_now(html::LayoutContext& layout) const;
    void apply_pending_bounds();
    void render_frame(RenderContext& context, const render::Transform& t);
    // The caret line kept aside for after the clip: colour and matrix.
    using CaretLine = std::pair<swf::Color, Matrix>;
    void render_content(RenderContext& context, const std::optional<TextSelection>& shown,
                        std::optional<CaretLine>& caret);
    void open_clip(RenderContext& context, const render::Transform& t);
    void close_clip(RenderContext& context, const render::Transform& t);
    // A layout context for edits made from an update; none without a library.
    void relayout_in(UpdateContext& context, bool reuse, size_t from);
    void set_selection_stamped(size_t from, size_t to);
    // The box that picking tests, in local space.
    TwipsRect pick_box();
    void follow_link(UpdateContext& context, size_t index);

    std::shared_ptr<const EditTextShared> shared_;
    InteractiveObjectBase interactive_;
    gc::Member<common::AvmStringRepr> variable_;
    html::FormatSpans spans_;
    html::LayoutResult layout_;
    TwipsRect bounds_{};
    std::optional<TwipsRect> pending_bounds_;
    swf::Color background_color_{255, 255, 255, 255};
    swf::Color border_color_{0, 0, 0, 255};
    std::optional<TextSelection> selection_;
    std::optional<ImeData> ime_data_;
    std::optional<std::pair<size_t, uint32_t>> last_click_;  // position and click index
    gc::Member<TDisplayObject> bound_stage_object_;
    gc::Member<gc::Object> avm1_object_;
    gc::Member<gc::Object> avm2_object_;
    gc::Member<gc::Object> avm2_class_;
    gc::Member<gc::Object> style_sheet_object_;
    std::shared_ptr<const html::StyleSheet> style_sheet_;
    // The HTML as set while a style sheet was attached; `html_text` gives it back.
    std::optional<wstr::WString> kept_html_text_;
    bool mouse_wheel_enabled_ = true;
    EditTextRenderSettings render_settings_;
    EditTextRestrict restrict_;
    double hscroll_ = 0.0;
    uint32_t scroll_ = 1;
    int32_t max_chars_ = 0;
    EditTextRenderCache render_cache_;
    std::optional<LayoutKey> layout_key_;
    bool layout_uses_device_fonts_ = false;
    AutoSizeMode autosize_ = AutoSizeMode::None;
    uint16_t flags_ = 0;
    uint8_t layout_debug_boxes_ = 0;
    bool is_fte_ = false;
};

// Tries every field still waiting for its variable's holder (display objects
// were instantiated); those that bind leave the list.
void retry_unbound_text_fields(UpdateContext& context);
// A script set `name` on the AVM1 object of `holder`: the fields bound to it
// show `value`.
void update_text_field_bindings(UpdateContext& context, DisplayObject holder, wstr::WStr name,
                                wstr::WStr value, bool case_sensitive);
// An unloaded field leaves the binding lists.
void unbind_text_field(UpdateContext& context, EditText& field);

}  // namespace display_object
}  // namespace vindle
