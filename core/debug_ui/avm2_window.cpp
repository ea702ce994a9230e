#include "core/debug_ui/avm2_window.hpp"

#include <fmt/format.h>
#include <imgui/imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.hpp"

#include "core/avm2/method.hpp"
#include "core/avm2/namespace.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/bitmap_data_object.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/object/style_sheet_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/vtable.hpp"
#include "core/debug_ui/display_object.hpp"
#include "core/debug_ui/movie.hpp"
#include "core/debug_ui/names.hpp"
#include "core/debug_ui/png.hpp"
#include "core/debug_ui/recorder.hpp"
#include "core/debug_ui/text_format.hpp"

namespace vindle::debug_ui {

namespace A = vindle::avm2;

namespace {

// The shortest digits that read back as `v` (positive, finite), in plain
// positional notation.
std::string plain_decimal(double v) {
    char buf[64];
    int precision = 1;
    for (; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    // buf is d.ddde±x: spread the digits around the point.
    std::string mantissa;
    const char* p = buf;
    for (; *p != 'e'; ++p)
        if (*p != '.') mantissa += *p;
    const int exponent = std::atoi(p + 1);
    const int point = exponent + 1;  // digits before the point
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<size_t>(-point), '0') + mantissa;
    } else if (static_cast<size_t>(point) >= mantissa.size()) {
        out = mantissa + std::string(static_cast<size_t>(point) - mantissa.size(), '0');
    } else {
        out = mantissa.substr(0, static_cast<size_t>(point)) + "." +
              mantissa.substr(static_cast<size_t>(point));
    }
    return out;
}

constexpr int32_t MIN_29 = -268435456, MAX_29 = 268435455;

bool is_stage_object(A::Object o) { return o.as<A::StageObjectData>() != nullptr; }

void label(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

void grid_row(std::string_view text) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    label(text);
    ImGui::TableNextColumn();
}

}  // namespace

// The four bitmap rows of the Information grid, each reading the pixels under
// a shared borrow held only while it is drawn.
static void show_bitmap_rows(UpdateContext& context, A::Object object, bitmap::BitmapData bitmap,
                             Messages& messages) {
    grid_row("Bitmap Data Size");
    label(fmt::format("{} x {}", bitmap.width(), bitmap.height()));
    grid_row("Bitmap Data Status");
    if (bitmap.disposed()) {
        label("Disposed");
    } else {
        label("Alive");
        ImGui::SameLine(0, 10);
        if (ImGui::Button("Sync & Save PNG...")) {
            auto saved = bitmap_png_save(context, object);
            if (!saved) {
                logger("vindle_core::debug_ui::avm2")->error("Couldn't create png: {}", saved.error());
            } else if (*saved) {
                messages.push_back(Message::save_file(std::move(**saved)));
            }
        }
    }
    grid_row("Bitmap Data Transparency");
    bool transparent = bitmap.transparency();
    ImGui::BeginDisabled();
    ImGui::Checkbox("Transparent", &transparent);
    ImGui::EndDisabled();
    grid_row("Bitmap Data Sync");
    label(bitmap_sync_text(*bitmap.read()));
}

namespace {}  // namespace

std::string number_text(const A::Value& value) {
    if (value.kind() == A::Value::Kind::Integer) {
        const int32_t i = value.as_integer();
        if (i >= MIN_29 && i <= MAX_29) return std::to_string(i);
        return plain_decimal(std::fabs(static_cast<double>(i))).insert(0, i < 0 ? "-" : "");
    }
    const double d = value.as_number();
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    // An integral value in the 29-bit range (not -0) shows as an integer.
    const double t = std::trunc(d);
    if (t >= MIN_29 && t <= MAX_29) {
        const auto i = static_cast<int32_t>(t);
        const double back = static_cast<double>(i);
        if (std::memcmp(&back, &d, sizeof d) == 0) return std::to_string(i);
    }
    if (d == 0.0) return std::signbit(d) ? "-0" : "0";
    return (std::signbit(d) ? "-" : "") + plain_decimal(std::fabs(d));
}

ValueWidget ValueWidget::make(UpdateContext& context, const A::Value& value) {
    ValueWidget w;
    switch (value.kind()) {
        case A::Value::Kind::Undefined: w.text = "Undefined"; break;
        case A::Value::Kind::Null: w.text = "Null"; break;
        case A::Value::Kind::Bool: w.text = value.as_bool() ? "true" : "false"; break;
        case A::Value::Kind::Integer:
        case A::Value::Kind::Number: w.text = number_text(value); break;
        case A::Value::Kind::String:
            w.kind = Kind::StringValue;
            w.text = value.as_string().to_utf8();
            break;
        case A::Value::Kind::Object:
            w.kind = Kind::ObjectValue;
            w.text = avm2::object_name(value.as_object());
            w.object.emplace(context.gc(), value.as_object());
            break;
    }
    return w;
}

void ValueWidget::show(Messages& messages) const {
    switch (kind) {
        case Kind::OtherValue: label(text); break;
        case Kind::StringValue: {
            std::string copy = text;
            ImGui::InputText("##string", copy.data(), copy.size() + 1, ImGuiInputTextFlags_ReadOnly);
            break;
        }
        case Kind::ObjectValue:
            if (ImGui::Button(text.c_str()) && object) messages.push_back(Message::open(*object));
            break;
    }
}

ValueResultWidget ValueResultWidget::make(UpdateContext& context, A::Result<A::Value> result) {
    ValueResultWidget w;
    if (result) {
        w.value = ValueWidget::make(context, *result);
    } else {
        w.error = result.error().debug_string();
    }
    return w;
}

void ValueResultWidget::show(Messages& messages) const {
    if (value) {
        value->show(messages);
    } else {
        ImGui::TextColored(ImVec4(1.0f, 0.35f, 0.35f, 1.0f), "%s", error.c_str());
    }
}

std::vector<PropertyRow> property_rows(gc::Mutation& mc, A::Object object, bool show_private,
                                       std::string_view search, std::vector<uint32_t>* order_hint) {
    std::vector<PropertyRow> rows;
    const gc::Gc<A::VTableData> vt = object.vtable();
    if (!vt) return rows;
    const std::string lowered = ascii_lower(search);
    const auto& traits = A::VTable::ordered_traits(mc, vt);
    rows.reserve(traits.size());
    for (const auto& [name, bucket] : traits) {
        std::optional<std::string> text;  // made once a row of the name is kept
        for (const A::BucketEntry& e : bucket) {
            PropertyRow row{{}, e.ns, PropertyRow::Kind::Slot, 0, e.ns.is_public()};
            switch (e.prop.kind()) {
                case A::Property::Kind::Slot:
                case A::Property::Kind::ConstSlot: row.id = e.prop.slot_id(); break;
                case A::Property::Kind::Virtual:
                    if (!e.prop.get()) continue;
                    row.kind = PropertyRow::Kind::Getter;
                    row.id = *e.prop.get();
                    break;
                case A::Property::Kind::Method: continue;
            }
            if (!show_private && !row.is_public) continue;
            if (!text) text = name.to_utf8();
            if (!matches_search(*text, lowered)) continue;
            row.name = *text;
            rows.push_back(std::move(row));
        }
    }
    // Sorted through their indices: moving whole rows costs more than the
    // comparisons of a long list. The last frame's order is taken when it
    // still sorts these rows exactly as the stable sort would (checked in one
    // pass), which it does while the class layout and the filters stay.
    const auto before = [&](uint32_t a, uint32_t b) { return rows[a].name < rows[b].name; };
    std::vector<uint32_t> fresh;
    std::vector<uint32_t>& order = order_hint != nullptr ? *order_hint : fresh;
    bool valid = order.size() == rows.size();
    if (valid) {
        std::vector<bool> seen(rows.size(), false);
        for (size_t k = 0; valid && k < order.size(); ++k) {
            valid = order[k] < rows.size() && !seen[order[k]];
            if (valid) seen[order[k]] = true;
            if (valid && k > 0) {
                const uint32_t a = order[k - 1], b = order[k];
                valid = before(a, b) || (!before(b, a) && a < b);
            }
        }
    }
    if (!valid) {
        order.resize(rows.size());
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), before);  // bytes, a prefix first
    }
    std::vector<PropertyRow> sorted;
    sorted.reserve(rows.size());
    for (uint32_t i : order) sorted.push_back(std::move(rows[i]));
    return sorted;
}

A::Result<A::Value> call_getter(A::Activation& activation, A::Object object, uint32_t disp_id) {
    A::Avm2& avm2 = activation.avm2();
    // The getter gets the engine's whole time limit of its own; the movie's run
    // keeps its own count afterwards.
    const auto start = avm2.script_start;
    const bool hit = avm2.time_limit_hit;
    avm2.script_start = std::chrono::steady_clock::now();
    avm2.time_limit_hit = false;
    auto result = A::call_method_with_args(activation, A::Value::object(object), disp_id, {});
    avm2.script_start = start;
    avm2.time_limit_hit = hit;
    return result;
}

std::vector<Avm2ObjectWindow::Panel> avm2_tabs(A::Object object) {
    using P = Avm2ObjectWindow::Panel;
    std::vector<P> tabs{P::Information, P::Properties};
    if (object.as<A::ArrayObjectData>() != nullptr) tabs.push_back(P::Elements);
    if (A::ClassObject::from_object(object)) tabs.push_back(P::ClassInfo);
    if (object.as<A::StyleSheetObjectData>() != nullptr) tabs.push_back(P::StyleSheetView);
    return tabs;
}

std::string_view panel_label(Avm2ObjectWindow::Panel panel) {
    switch (panel) {
        case Avm2ObjectWindow::Panel::Information: return "Information";
        case Avm2ObjectWindow::Panel::Properties: return "Properties";
        case Avm2ObjectWindow::Panel::Elements: return "Elements";
        case Avm2ObjectWindow::Panel::ClassInfo: return "Class Info";
        case Avm2ObjectWindow::Panel::StyleSheetView: return "Style Sheet";
    }
    return "";
}

std::vector<std::string> information_labels(A::Object object) {
    std::vector<std::string> labels{"Instance Of"};
    if (is_stage_object(object)) labels.emplace_back("Display Object");
    if (object.as<A::BitmapDataObjectData>() != nullptr)
        for (const char* l :
             {"Bitmap Data Size", "Bitmap Data Status", "Bitmap Data Transparency", "Bitmap Data Sync"})
            labels.emplace_back(l);
    if (object.as<A::ByteArrayObjectData>() != nullptr) labels.emplace_back("Byte Array");
    return labels;
}

std::optional<SaveRequest> byte_array_save(A::Object object) {
    const auto* bytes = object.as<A::ByteArrayObjectData>();
    if (bytes == nullptr) return std::nullopt;
    auto storage = bytes->storage();
    const auto data = storage->bytes();
    if (data.empty()) return std::nullopt;
    return SaveRequest{pointer_text(object.ptr().get()) + ".bin",
                       std::vector<uint8_t>(data.begin(), data.end())};
}

std::string bitmap_sync_text(const bitmap::BitmapRawData& data) {
    const render::PixelRegion& r = data.dirty_state.region;
    switch (data.dirty_state.kind) {
        case bitmap::DirtyState::Kind::Clean: return "Clean";
        case bitmap::DirtyState::Kind::CpuModified:
            return fmt::format("CPU modified from {}, {} to {}, {}", r.x_min, r.y_min, r.x_max, r.y_max);
        case bitmap::DirtyState::Kind::GpuModified:
            return fmt::format("GPU modified from {}, {} to {}, {}", r.x_min, r.y_min, r.x_max, r.y_max);
    }
    return "Clean";
}

std::expected<std::optional<SaveRequest>, std::string> bitmap_png_save(UpdateContext& context,
                                                                       A::Object object) {
    const auto* data = object.as<A::BitmapDataObjectData>();
    if (data == nullptr || !data->bitmap_data()) return std::optional<SaveRequest>();
    const bitmap::BitmapData bitmap = data->bitmap_data();
    bitmap.sync(context.renderer);
    std::vector<uint8_t> premultiplied;
    uint32_t width = 0, height = 0;
    {
        const auto pixels = bitmap.read();
        width = pixels->width;
        height = pixels->height;
        premultiplied.reserve(pixels->pixels.size() * 4);
        for (const bitmap::Color c : pixels->pixels)
            premultiplied.insert(premultiplied.end(), {c.red(), c.green(), c.blue(), c.alpha()});
    }
    const std::vector<uint8_t> rgba = unpremultiply_rgba(premultiplied);
    auto png = encode_png(PngPixels{width, height, rgba});
    if (!png) return std::unexpected(png.error());
    return SaveRequest{pointer_text(object.ptr().get()) + ".png", std::move(*png)};
}

void show_avm2_class(UpdateContext& context, gc::Gc<A::ClassData> cls, Messages& messages) {
    ImGui::PushID(cls.get());
    if (ImGui::Button(cls->name.err_message_utf8().c_str()))
        messages.push_back(Message::open(ClassHandle(context.gc(), cls)));
    ImGui::PopID();
}

void Avm2ObjectWindow::show(UpdateContext& context, A::Object object, Messages& messages) {
    if (context.avm2 == nullptr) return;
    A::Activation activation = A::Activation::from_nothing(*context.avm2, context.gc());
    bool first = true;
    for (Panel p : avm2_tabs(object)) {
        if (!first) ImGui::SameLine();
        first = false;
        const std::string_view text = panel_label(p);
        if (ImGui::Selectable(std::string(text).c_str(), open_panel == p, 0,
                              ImGui::CalcTextSize(text.data())))
            open_panel = p;
        record_item("tab:" + std::string(text));
    }
    ImGui::Separator();
    switch (open_panel) {
        case Panel::Information:
            if (ImGui::BeginTable("information", 2, ImGuiTableFlags_RowBg)) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                label("Instance Of");
                ImGui::TableNextColumn();
                if (auto cls = object->instance_class()) {
                    show_avm2_class(context, cls, messages);
                    record_item("Instance Of");
                }
                if (const auto* stage = object.as<A::StageObjectData>()) {
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    label("Display Object");
                    ImGui::TableNextColumn();
                    if (auto d = stage->display_object()) {
                        std::optional<DisplayObjectHandle> hovered;
                        open_display_object_button(context,
                                                   DisplayObject(gc::Gc<TDisplayObject>::from_raw(
                                                       static_cast<TDisplayObject*>(d.get()))),
                                                   messages, &hovered);
                        if (hovered) hovered_debug_rect = std::move(hovered);
                    }
                }
                if (const auto* bitmap = object.as<A::BitmapDataObjectData>();
                    bitmap != nullptr && bitmap->bitmap_data())
                    show_bitmap_rows(context, object, bitmap->bitmap_data(), messages);
                if (const auto* bytes = object.as<A::ByteArrayObjectData>()) {
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    label("Byte Array");
                    ImGui::TableNextColumn();
                    const size_t n = bytes->storage()->bytes().size();
                    label(std::to_string(n) + " bytes");
                    if (n > 0) {
                        ImGui::SameLine(0, 10);
                        if (ImGui::Button("Save File..."))
                            if (auto r = byte_array_save(object))
                                messages.push_back(Message::save_file(std::move(*r)));
                    }
                }
                ImGui::EndTable();
            }
            break;
        case Panel::Properties: {
            ImGui::Checkbox("Show Private Items", &show_private_items);
            ImGui::SameLine();
            ImGui::Checkbox("Call Getters", &call_getters);
            ImGui::SameLine();
            char buf[256] = {};
            search.copy(buf, sizeof buf - 1);
            ImGui::SetNextItemWidth(-1);
            if (ImGui::InputTextWithHint("##search", "Search...", buf, sizeof buf)) search = buf;
            const auto rows = property_rows(context.gc(), object, show_private_items, search, &row_order);
            constexpr ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg;
            if (ImGui::BeginTable("properties", 3, flags)) {
                ImGui::TableSetupScrollFreeze(0, 1);
                ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthFixed, 100.0f);
                ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch);
                ImGui::TableSetupColumn("Controls", ImGuiTableColumnFlags_WidthFixed, 75.0f);
                ImGui::TableHeadersRow();
                // Only the rows in view are laid out and read.
                ImGuiListClipper clipper;
                clipper.Begin(static_cast<int>(rows.size()), 18.0f);
                while (clipper.Step()) {
                    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                        const PropertyRow& row = rows[static_cast<size_t>(i)];
                        ImGui::PushID(i);
                        ImGui::TableNextRow(0, 18.0f);
                        ImGui::TableNextColumn();
                        label(row.name);
                        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", A::debug_string(row.ns).c_str());
                        ImGui::TableNextColumn();
                        const std::pair<std::string, std::string> key{row.ns.uri().as_wstr().to_utf8(),
                                                                      row.name};
                        if (row.kind == PropertyRow::Kind::Slot) {
                            ValueResultWidget::make(context, object.get_slot(row.id)).show(messages);
                        } else if (call_getters) {
                            ValueResultWidget::make(context, call_getter(activation, object, row.id))
                                .show(messages);
                        } else if (auto it = getter_results.find(key); it != getter_results.end()) {
                            if (!it->second)
                                it->second =
                                    ValueResultWidget::make(context, call_getter(activation, object, row.id));
                            it->second->show(messages);
                        }
                        ImGui::TableNextColumn();
                        if (row.kind == PropertyRow::Kind::Getter && ImGui::Button("Call Getter"))
                            getter_results[key] = std::nullopt;
                        ImGui::PopID();
                    }
                }
                ImGui::EndTable();
            }
            break;
        }
        case Panel::Elements: {
            const auto* array = object.as<A::ArrayObjectData>();
            if (array == nullptr) break;
            // The length comes from a copy of the storage's answer: getting the
            // elements below runs no script.
            const size_t length = array->storage()->length();
            constexpr ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg;
            if (ImGui::BeginTable("elements", 2, flags)) {
                ImGui::TableSetupScrollFreeze(0, 1);
                ImGui::TableSetupColumn("Index", ImGuiTableColumnFlags_WidthFixed, 40.0f);
                ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch);
                ImGui::TableHeadersRow();
                // Only the rows in view are laid out: a sparse array may be
                // 2^32-1 long. The clipper counts rows in an int, so longer
                // lists are clipped in chunks of its range.
                const size_t shown = std::min<size_t>(length, static_cast<size_t>(INT32_MAX));
                ImGuiListClipper clipper;
                clipper.Begin(static_cast<int>(shown), 18.0f);
                while (clipper.Step()) {
                    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
                        const auto i = static_cast<size_t>(r);
                        ImGui::PushID(r);
                        ImGui::TableNextRow(0, 18.0f);
                        ImGui::TableNextColumn();
                        label(std::to_string(i));
                        ImGui::TableNextColumn();
                        if (auto v = array->storage()->get(i)) {
                            ValueWidget::make(context, *v).show(messages);
                        } else {
                            ImGui::TextDisabled("(Empty)");
                        }
                        ImGui::PopID();
                    }
                }
                ImGui::EndTable();
            }
            break;
        }
        case Panel::ClassInfo:
            if (auto cls = A::ClassObject::from_object(object)) {
                if (ImGui::BeginTable("class_info", 2, ImGuiTableFlags_RowBg)) {
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    label("Represents Class");
                    ImGui::TableNextColumn();
                    if (auto def = cls->inner_class_definition()) show_avm2_class(context, def, messages);
                    ImGui::EndTable();
                }
            }
            break;
        case Panel::StyleSheetView:
            if (const auto* sheet = object.as<A::StyleSheetObjectData>()) show_style_sheet(*sheet->sheet());
            break;
    }
}

std::vector<std::pair<std::string, std::string>> class_information(gc::Gc<A::ClassData> cls) {
    const auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    return {
        {"Namespace", cls->name.ns().uri().as_wstr().to_utf8()},
        {"Name", cls->name.local_name().to_utf8()},
        {"Sealed?", flag(cls->is_sealed())},
        {"Final?", flag(cls->is_final())},
        {"Interface?", flag(cls->is_interface())},
        {"Generic?", flag(cls->is_generic())},
    };
}

common::SwfMovie class_movie(gc::Gc<A::ClassData> cls) {
    if (!cls->initializer) return {};
    const auto unit = cls->initializer.data()->unit;
    return unit ? unit->movie() : common::SwfMovie();
}

std::vector<gc::Gc<A::ClassData>> super_chain(gc::Gc<A::ClassData> cls) {
    std::vector<gc::Gc<A::ClassData>> chain;
    // A chain is finite in a loaded class tree; the bound only keeps a broken
    // one from hanging the window.
    for (auto c = cls; c && chain.size() < 10000; c = c->superclass) chain.push_back(c);
    return chain;
}

std::optional<std::vector<gc::Gc<A::ClassData>>> gathered_interfaces(gc::Gc<A::ClassData> cls) {
    return cls->full_interfaces;
}

void Avm2ClassWindow::show(UpdateContext& context, gc::Gc<A::ClassData> cls, Messages& messages) {
    if (ImGui::Selectable("Class Info", open_panel == Panel::ClassInfo, 0, ImGui::CalcTextSize("Class Info")))
        open_panel = Panel::ClassInfo;
    ImGui::SameLine();
    if (ImGui::Selectable("Superclasses and Interfaces", open_panel == Panel::Hierarchy, 0,
                          ImGui::CalcTextSize("Superclasses and Interfaces")))
        open_panel = Panel::Hierarchy;
    ImGui::Separator();
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 8));
    if (ImGui::BeginTable("class", 2, ImGuiTableFlags_RowBg)) {
        auto row = [](std::string_view text) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            label(text);
            ImGui::TableNextColumn();
        };
        if (open_panel == Panel::ClassInfo) {
            int i = 0;
            for (const auto& [name, value] : class_information(cls)) {
                if (name == "Sealed?")
                    if (auto movie = class_movie(cls)) {
                        row("Movie");
                        open_movie_button(context, movie, messages);
                    }
                row(name);
                ImGui::PushID(i++);
                std::string copy = value;
                ImGui::InputText("##value", copy.data(), copy.size() + 1, ImGuiInputTextFlags_ReadOnly);
                ImGui::PopID();
            }
        } else {
            row("Super Chain");
            for (auto c : super_chain(cls)) show_avm2_class(context, c, messages);
            row("Interfaces");
            if (auto interfaces = gathered_interfaces(cls)) {
                for (auto c : *interfaces) show_avm2_class(context, c, messages);
            } else {
                ImGui::TextDisabled("(not gathered)");
            }
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

}  // namespace vindle::debug_ui
