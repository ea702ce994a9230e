/*
 * Defines the value tables, the records and the garbage-collected objects that hold the text
 * engine's state. A property with a fixed set of strings is stored as a small index into one of
 * the tables, so the tables and the numeric defaults in the records depend on each other.
 * Script-facing code reaches the state through record(), and the allocators supply the string
 * members that need the heap.
 */
#pragma once
// The object kinds of the text engine's format records: `ElementFormatObject`
// (how a run of text looks), `FontDescriptionObject` (which font) and
// `TabStopObject` (one tab position). Enumerated properties are kept as the
// index of their value in the alphabetical list of accepted strings.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/avm2/error.hpp"
#include "core/avm2/object/script_object.hpp"
#include "swf/types.hpp"

namespace vindle::avm2 {

namespace text_engine {
// clang-format off
inline constexpr std::array<std::string_view, 5> TEXT_ROTATION{"auto", "rotate0", "rotate180", "rotate270", "rotate90"};
// The position in a table is the stored value, so inserting or reordering a string changes the
// meaning of the defaults below. Here 5 is "roman" and 6 is "useDominantBaseline", the two
// baseline defaults.
inline constexpr std::array<std::string_view, 7> TEXT_BASELINE{"ascent", "descent", "ideographicBottom",
    "ideographicCenter", "ideographicTop", "roman", "useDominantBaseline"};
inline constexpr std::array<std::string_view, 4> BREAK_OPPORTUNITY{"all", "any", "auto", "none"};
inline constexpr std::array<std::string_view, 3> DIGIT_CASE{"default", "lining", "oldStyle"};
inline constexpr std::array<std::string_view, 3> DIGIT_WIDTH{"default", "proportional", "tabular"};
inline constexpr std::array<std::string_view, 3> KERNING{"auto", "off", "on"};
inline constexpr std::array<std::string_view, 5> LIGATURE_LEVEL{"common", "exotic", "minimum", "none", "uncommon"};
inline constexpr std::array<std::string_view, 7> TYPOGRAPHIC_CASE{"caps", "capsAndSmallCaps", "default",
    "lowercase", "smallCaps", "title", "uppercase"};
inline constexpr std::array<std::string_view, 2> FONT_LOOKUP{"device", "embeddedCFF"};
inline constexpr std::array<std::string_view, 4> TAB_ALIGNMENT{"center", "decimal", "end", "start"};
// clang-format on
}  // namespace text_engine

// Here the small integer fields index the tables above. With digit_case 0 the value is
// DIGIT_CASE[0], "default", while ligature_level 0 is LIGATURE_LEVEL[0], "common"; zero does not
// mean the same thing from one field to the next.
struct ElementFormatRecord {
    uint8_t alignment_baseline = 6;  // useDominantBaseline
    double alpha = 1.0;
    double baseline_shift = 0.0;
    uint8_t break_opportunity = 2;  // auto
    swf::Color color{0, 0, 0, 255};
    uint8_t digit_case = 0;
    uint8_t digit_width = 0;
    uint8_t dominant_baseline = 5;  // roman
    Object font_description;        // null until the constructor runs
    double font_size = 12.0;
    uint8_t kerning = 2;  // on
    uint8_t ligature_level = 0;
    common::AvmString locale;  // "en" (set by the allocator)
    // Index 0 is "auto". The table is sorted as text, not by angle, so "rotate180" is 2,
    // "rotate270" is 3 and "rotate90" comes last at 4.
    uint8_t text_rotation = 0;
    double tracking_left = 0.0;
    double tracking_right = 0.0;
    // TYPOGRAPHIC_CASE lists "caps" and "capsAndSmallCaps" first, so "default" is 2 here, unlike
    // the digit tables where it is 0.
    uint8_t typographic_case = 2;  // default
    bool locked = false;
};

class ElementFormatObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::ElementFormatObject;
    // The record is taken by value and moved in, so the allocator can finish it, locale included,
    // before the object exists.
    ElementFormatObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                            ElementFormatRecord record)
        : ScriptObjectData(KIND, cls, proto, vtable), record_(std::move(record)) {}
    void trace(gc::Tracer& t) const override;
    // Hands out the record without a write barrier. Code that stores an object or string through
    // this reference has to issue the barrier itself, as VectorObjectData does in storage_mut.
    ElementFormatRecord& record() { return record_; }
    const ElementFormatRecord& record() const { return record_; }

private:
    ElementFormatRecord record_;
};

// Apart from the name, the members have usable defaults, so the allocator sets only font_name.
struct FontDescriptionRecord {
    common::AvmString font_name;  // "" (set by the allocator)
    bool bold = false;
    bool italic = false;
    uint8_t font_lookup = 0;  // device
    bool cff_rendering = true;
    bool stem_hinting = true;
    bool locked = false;
};

class FontDescriptionObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::FontDescriptionObject;
    FontDescriptionObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                              FontDescriptionRecord record)
        : ScriptObjectData(KIND, cls, proto, vtable), record_(std::move(record)) {}
    void trace(gc::Tracer& t) const override;
    FontDescriptionRecord& record() { return record_; }
    const FontDescriptionRecord& record() const { return record_; }

private:
    FontDescriptionRecord record_;
};

struct TabStopRecord {
    // TAB_ALIGNMENT[3]; the table runs center, decimal, end, start.
    uint8_t alignment = 3;  // start
    double position = 0.0;
    common::AvmString decimal_alignment_token;  // ""
};

class TabStopObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::TabStopObject;
    TabStopObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                      TabStopRecord record)
        : ScriptObjectData(KIND, cls, proto, vtable), record_(std::move(record)) {}
    void trace(gc::Tracer& t) const override;
    TabStopRecord& record() { return record_; }
    const TabStopRecord& record() const { return record_; }

private:
    TabStopRecord record_;
};

struct TextBlockRecord {
    bool apply_non_linear_font_scaling = false;
    // The objects in this record and the line chain are held by reference, so
    // TextBlockObjectData::trace has to list them.
    Object baseline_font_description;  // null: none
    double baseline_font_size = 12.0;
    uint8_t baseline_zero = 5;  // roman
    int32_t bidi_level = 0;
    // Unlike text_rotation in ElementFormatRecord, which starts at 0 for "auto", this starts at 1,
    // although both index TEXT_ROTATION.
    uint8_t line_rotation = 1;  // rotate0
    Object tab_stops;           // a Vector of the block's own, null: none
    Object text_justifier;      // null: none
    Object content;             // null: none
    // An empty optional means no result has been stored yet; it is kept apart from index 0, which
    // is a value in its own right.
    std::optional<uint8_t> creation_result;
    // The block's chain of lines (a `TextBlockLines`), made with its first line.
    gc::Gc<gc::Object> lines;
};

class TextBlockObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::TextBlockObject;
    // Takes no record, unlike the other three kinds: the block's defaults are plain values and
    // nulls, so nothing has to be allocated for them first.
    TextBlockObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable)
        : ScriptObjectData(KIND, cls, proto, vtable) {}
    void trace(gc::Tracer& t) const override;
    TextBlockRecord& record() { return record_; }
    const TextBlockRecord& record() const { return record_; }

private:
    TextBlockRecord record_;
};

Result<avm2::Object> text_block_allocator(Activation& activation, ClassObject class_object);

Result<avm2::Object> element_format_allocator(Activation& activation, ClassObject class_object);
Result<avm2::Object> font_description_allocator(Activation& activation, ClassObject class_object);
Result<avm2::Object> tab_stop_allocator(Activation& activation, ClassObject class_object);

}  // namespace vindle::avm2
