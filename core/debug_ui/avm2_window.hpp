#pragma once
// The AS3 object window (tabs, Information, Properties, Elements, Class Info,
// Style Sheet)
// and the value widgets its rows are drawn with. Rows, tabs and texts are
// computed by the plain functions here; the window draws them.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/bitmap/bitmap_data.hpp"
#include "core/context.hpp"
#include "core/debug_ui/message.hpp"

namespace vindle::debug_ui {

// A value as later frames draw it: a text, or an object's name and handle.
struct ValueWidget {
    enum class Kind : uint8_t { StringValue, ObjectValue, OtherValue };
    Kind kind = Kind::OtherValue;
    std::string text;  // the string, the object's name, or the literal
    std::optional<AVM2ObjectHandle> object;

    static ValueWidget make(UpdateContext& context, const vindle::avm2::Value& value);
    void show(Messages& messages) const;
};

// A value, or the text of the error an operation gave instead.
struct ValueResultWidget {
    std::optional<ValueWidget> value;
    std::string error;

    static ValueResultWidget make(UpdateContext& context, vindle::avm2::Result<vindle::avm2::Value> result);
    void show(Messages& messages) const;
};

// How a number shows: integral values in the 29-bit range as integers, others
// as the shortest decimal without exponent, "NaN", "inf", "-inf", "-0".
std::string number_text(const vindle::avm2::Value& value);

// One row of the Properties panel.
struct PropertyRow {
    std::string name;
    vindle::avm2::Namespace ns;
    enum class Kind : uint8_t { Slot, Getter } kind = Kind::Slot;
    uint32_t id = 0;  // the slot id or the getter's dispatch id
    bool is_public = false;
};
// The listed properties of `object`: its class layout's slots and getters
// (methods and setter-only properties are left out), sorted by name as UTF-8
// bytes, filtered by namespace (public only unless `show_private`) and by
// `search` (ASCII case folded). Inspecting never builds a vtable: an object
// whose class has none yet lists nothing. `order_hint`, when given, keeps the
// sorted order between calls, so that an unchanged list is not sorted again.
std::vector<PropertyRow> property_rows(gc::Mutation& mc, vindle::avm2::Object object, bool show_private,
                                       std::string_view search, std::vector<uint32_t>* order_hint = nullptr);

// Calls a getter the way the window does: under the engine's execution limit,
// counted from the call, so that an endless getter ends as an error result.
vindle::avm2::Result<vindle::avm2::Value> call_getter(vindle::avm2::Activation& activation,
                                                      vindle::avm2::Object object, uint32_t disp_id);

struct Avm2ObjectWindow {
    enum class Panel : uint8_t { Information, Properties, Elements, ClassInfo, StyleSheetView };
    Panel open_panel = Panel::Properties;
    std::string search;
    bool show_private_items = false;
    bool call_getters = false;
    // Getter results by (namespace URI, name); none while a call is pending.
    std::map<std::pair<std::string, std::string>, std::optional<ValueResultWidget>> getter_results;
    std::optional<DisplayObjectHandle> hovered_debug_rect;
    // The Properties rows' sorted order of the last frame (indices only).
    std::vector<uint32_t> row_order;

    void show(UpdateContext& context, vindle::avm2::Object object, Messages& messages);
};

// The tabs offered for `object`, in order.
std::vector<Avm2ObjectWindow::Panel> avm2_tabs(vindle::avm2::Object object);
std::string_view panel_label(Avm2ObjectWindow::Panel panel);
// The labels of the Information rows for `object`.
std::vector<std::string> information_labels(vindle::avm2::Object object);
// The "Save File..." request of a byte array: its bytes, named "0x….bin".
std::optional<SaveRequest> byte_array_save(vindle::avm2::Object object);
// The "Bitmap Data Sync" text: "Clean", "CPU modified from x, y to x, y" or
// the same with "GPU".
std::string bitmap_sync_text(const bitmap::BitmapRawData& data);
// "Sync & Save PNG...": the pixels made current through the renderer, turned
// to straight alpha and encoded as "0x….png"; none for an object without
// pixels, the encoder's error text when encoding fails.
std::expected<std::optional<SaveRequest>, std::string> bitmap_png_save(UpdateContext& context,
                                                                       vindle::avm2::Object object);

struct Avm2ClassWindow {
    enum class Panel : uint8_t { ClassInfo, Hierarchy };
    Panel open_panel = Panel::ClassInfo;
    void show(UpdateContext& context, gc::Gc<vindle::avm2::ClassData> cls, Messages& messages);
};

// The "Class Info" rows other than "Movie": label and value.
std::vector<std::pair<std::string, std::string>> class_information(gc::Gc<vindle::avm2::ClassData> cls);
// The movie whose code defined the class (null when it has no instance
// initializer from a movie).
common::SwfMovie class_movie(gc::Gc<vindle::avm2::ClassData> cls);
// The class, its superclass, and so on up to the root.
std::vector<gc::Gc<vindle::avm2::ClassData>> super_chain(gc::Gc<vindle::avm2::ClassData> cls);
// The complete interface set, or none while it has not been gathered (the
// window shows "(not gathered)": inspecting builds nothing).
std::optional<std::vector<gc::Gc<vindle::avm2::ClassData>>> gathered_interfaces(
    gc::Gc<vindle::avm2::ClassData> cls);

// A button naming the class that opens its window.
void show_avm2_class(UpdateContext& context, gc::Gc<vindle::avm2::ClassData> cls, Messages& messages);

}  // namespace vindle::debug_ui
