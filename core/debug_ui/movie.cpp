/*
 * Turns a loaded movie into the text its debug window shows, and back into the bytes of an SWF
 * file. The functions that compute rows make no GUI calls; MovieWindow::show runs them again on
 * each frame it draws, so only the chosen panel and the search text persist between frames. Saving
 * goes from a button press through save_swf, which builds the complete file and its name at once
 * and queues both as one message. Opening a movie is queued the same way, so neither button acts
 * on the spot.
 */
#include "core/debug_ui/movie.hpp"

#include <imgui/imgui.h>

#include <algorithm>

#include "base/log.hpp"
#include "core/debug_ui/names.hpp"
#include "core/library.hpp"
#include "swf/write.hpp"
#include "url/url.hpp"

namespace vindle::debug_ui {

namespace {

// Passes the end pointer because a string_view need not be NUL-terminated; unformatted output also
// keeps a "%" in a URL or name from being read as a format.
void label_text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

std::string_view compression_name(swf::Compression c) {
    switch (c) {
        case swf::Compression::None: return "None";
        case swf::Compression::Zlib: return "Zlib";
        case swf::Compression::Lzma: return "Lzma";
    }
    return "None";
}

std::string_view encoding_name(common::TextEncoding e) {
    return e == common::TextEncoding::Utf8 ? "UTF-8" : "windows-1252";
}

}  // namespace

std::string movie_label(const common::SwfMovie& movie) { return "SWF " + pointer_text(movie.repr().get()); }

std::vector<std::string> flag_lines(uint8_t flags) {
    // Lines come out in table order, not bit order, and bits without an entry are ignored. For
    // example 0x09 gives "Uses Actionscript 3", then "Use Network Sandbox", while 0x80 gives no
    // line.
    static constexpr std::pair<uint8_t, std::string_view> FLAGS[] = {
        {0x08, "Uses Actionscript 3"}, {0x10, "Has XMP Metadata"},
        {0x40, "Use Direct Blit"},     {0x20, "Use GPU"},
        {0x01, "Use Network Sandbox"},
    };
    std::vector<std::string> out;
    for (const auto& [bit, text] : FLAGS)
        if ((flags & bit) != 0) out.emplace_back(text);
    return out;
}

std::vector<std::pair<std::string, std::string>> movie_information(const common::SwfMovie& movie) {
    const auto& h = movie->header();
    const auto& r = h.stage_rect;
    // A pixel is 20 twips, so a stage 11000 twips wide reads "550". The callers below widen to 64
    // bits before subtracting, so extreme rectangle edges cannot overflow.
    auto pixels = [](int64_t twips) { return shortest_decimal(static_cast<double>(twips) / 20.0); };
    std::string flags;
    for (const std::string& line : flag_lines(h.file_attribute_flags)) {
        if (!flags.empty()) flags += '\n';
        flags += line;
    }
    return {
        {"URL", movie->url()},
        {"Loader URL", movie->loader_url().value_or("")},
        {"Version", std::to_string(h.version)},
        {"Encoding", std::string(encoding_name(movie->encoding()))},
        {"Size", pixels(int64_t{r.x_max.get()} - r.x_min.get()) + " x " +
                     pixels(int64_t{r.y_max.get()} - r.y_min.get())},
        {"Frame Rate", shortest_decimal(static_cast<double>(h.frame_rate) / 256.0)},
        {"Compression", std::string(compression_name(h.compression))},
        {"Length", std::to_string(h.uncompressed_length) + " bytes (" +
                       std::to_string(movie->compressed_length()) + " compressed)"},
        {"Num Frames", std::to_string(h.frame_count)},
        {"Flags", flags},
    };
}

bool offers_characters(UpdateContext& context, const common::SwfMovie& movie) {
    if (context.library == nullptr) return false;
    auto lib = context.library->library_for_movie(movie);
    return lib && lib->num_characters() > 0;
}

std::vector<CharacterRow> character_rows(UpdateContext& context, const common::SwfMovie& movie,
                                         std::string_view search) {
    std::vector<CharacterRow> rows;
    if (context.library == nullptr) return rows;
    auto lib = context.library->library_for_movie(movie);
    if (!lib) return rows;
    const auto exports = lib->exports();
    lib->for_each_character([&](CharacterId id, const Character& c) {
        rows.push_back(CharacterRow{id, std::string(kind_name(c.kind())), {}});
    });
    // Sorting here makes the table's order independent of the order in which the library visits
    // its characters.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    const std::string lowered = ascii_lower(search);
    std::vector<CharacterRow> shown;
    // Export names are filled in before the filter runs, because the filter also looks at them.
    // This scans the exports once per character; a character without an export keeps an empty name
    // and can be found by its digits only.
    for (CharacterRow& row : rows) {
        // The latest export of the id names it.
        for (auto it = exports.rbegin(); it != exports.rend(); ++it) {
            if (it->second == row.id) {
                row.export_name = it->first.to_utf8();
                break;
            }
        }
        // Both tests are substring matches, so "1" finds ids 1, 10 and 21, and an empty search
        // keeps every row. Kept rows are moved out, which leaves their entries in `rows` spent.
        if (lowered.empty() || std::to_string(row.id).find(lowered) != std::string::npos ||
            ascii_lower(row.export_name).find(lowered) != std::string::npos)
            shown.push_back(std::move(row));
    }
    return shown;
}

std::string safe_file_name(std::string_view segment) {
    // Decoding has to come before the replacement and the dot check, so that encoded forms are
    // caught too: "a%2Fb.swf" becomes "a_b.swf", and "%2E%2E" ends up as an empty name.
    std::string name = url::percent_decode(segment);
    // One name, no folders: separators and control bytes become "_".
    for (char& c : name) {
        // Where char is signed, the bytes of a non-ASCII UTF-8 character are negative and would
        // pass for control bytes without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
    }
    if (name == "." || name == "..") return {};
    return name;
}

std::string suggested_swf_name(const common::SwfMovie& movie) {
    if (auto u = url::Url::parse(movie->url()); u && !u->has_opaque_path()) {
        const std::string path = u->path();
        if (!path.empty() && path.front() == '/') {
            // The path is known to start with "/", so rfind always succeeds and the offset stays
            // in range. "/games/a.swf" gives "a.swf"; "/games/" gives an empty segment and falls
            // through to the address.
            std::string name = safe_file_name(std::string_view(path).substr(path.rfind('/') + 1));
            if (!name.empty()) return name;
        }
    }
    return pointer_text(movie.repr().get()) + ".swf";
}

// Writes the body first, since the header in front of it needs its size. The body is the stage
// rectangle, frame rate, frame count and then the movie's data, in the order the SWF format
// requires.
std::expected<std::vector<uint8_t>, std::string> swf_bytes(const common::SwfMovie& movie) {
    const auto& h = movie->header();
    swf::Writer body(h.version);
    if (auto r = body.write_rectangle(h.stage_rect); !r)
        return std::unexpected(std::string(r.error().text()));
    body.write_u16(h.frame_rate);
    body.write_u16(h.frame_count);
    body.write_bytes(movie->data());
    const std::vector<uint8_t>& b = body.output();

    swf::VecOutput out;
    char sig = 'F';
    if (h.compression == swf::Compression::Zlib) sig = 'C';
    if (h.compression == swf::Compression::Lzma) sig = 'Z';
    // The stored length counts the uncompressed body plus the 8 header bytes, whichever
    // compression is used, and is written low byte first. A body of 1000 bytes stores 1008, as F0
    // 03 00 00.
    const uint32_t length = static_cast<uint32_t>(b.size() + 8);  // wrapping
    out.data = {static_cast<uint8_t>(sig),
                'W',
                'S',
                h.version,
                static_cast<uint8_t>(length),
                static_cast<uint8_t>(length >> 8),
                static_cast<uint8_t>(length >> 16),
                static_cast<uint8_t>(length >> 24)};
    // The 8 bytes already in `out` stay uncompressed in every variant; only what follows them
    // depends on the signature chosen above, so the two choices must agree.
    switch (h.compression) {
        case swf::Compression::None: out.data.insert(out.data.end(), b.begin(), b.end()); break;
        case swf::Compression::Zlib:
            if (auto r = swf::write_zlib_swf(out, b); !r) return std::unexpected(r.error().to_string());
            break;
        case swf::Compression::Lzma:
            if (auto r = swf::write_lzma_swf(out, b); !r) return std::unexpected(r.error().to_string());
            break;
    }
    // A member of a local is not moved implicitly on return, so without std::move the whole file
    // would be copied.
    return std::move(out.data);
}

namespace movie {
void save_swf(const common::SwfMovie& movie, Messages& messages) {
    auto bytes = swf_bytes(movie);
    if (!bytes) {
        logger("vindle_core::debug_ui::movie")->error("Couldn't write swf: {}", bytes.error());
        return;
    }
    messages.push_back(Message::save_file(SaveRequest{suggested_swf_name(movie), std::move(*bytes)}));
}
}  // namespace movie

void open_movie_button(UpdateContext& context, const common::SwfMovie& movie, Messages& messages) {
    const std::string label = movie_label(movie);
    ImGui::PushID(movie.repr().get());
    // The handle roots the movie, which keeps it alive while the message waits to be carried out.
    if (ImGui::Button(label.c_str())) messages.push_back(Message::open(MovieHandle(context.gc(), movie)));
    ImGui::PopID();
}

void MovieWindow::show(UpdateContext& context, const common::SwfMovie& movie, Messages& messages) {
    const bool characters = offers_characters(context, movie);
    if (ImGui::Selectable("Information", open_panel == Panel::Information, 0, ImVec2(0, 0)))
        open_panel = Panel::Information;
    if (characters) {
        ImGui::SameLine();
        if (ImGui::Selectable("Characters", open_panel == Panel::Characters, 0,
                              ImGui::CalcTextSize("Characters")))
            open_panel = Panel::Characters;
    }
    ImGui::Separator();
    if (open_panel != Panel::Characters) {
        // The button is left out for a movie without data, where the rebuilt file would hold a
        // header and no tags.
        if (!movie->data().empty() && ImGui::Button("Save File...")) movie::save_swf(movie, messages);
        if (ImGui::BeginTable("info", 2)) {
            for (const auto& [label, value] : movie_information(movie)) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                label_text(label);
                ImGui::TableNextColumn();
                label_text(value);
            }
            ImGui::EndTable();
        }
        const auto& params = movie->parameters();
        if (!params.empty() && ImGui::CollapsingHeader("Parameters")) {
            if (ImGui::BeginTable("parameters", 2)) {
                int i = 0;
                for (const auto& [name, value] : params) {
                    // The field labels repeat on each row, so the row number is what gives every
                    // input its own ImGui ID.
                    ImGui::PushID(i++);
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    // InputText takes a writable buffer even when read-only, hence the copies. The
                    // size passed includes the terminator that std::string keeps after its last
                    // character.
                    std::string n = name, v = value;
                    ImGui::InputText("##name", n.data(), n.size() + 1, ImGuiInputTextFlags_ReadOnly);
                    ImGui::TableNextColumn();
                    ImGui::InputText("##value", v.data(), v.size() + 1, ImGuiInputTextFlags_ReadOnly);
                    ImGui::PopID();
                }
                ImGui::EndTable();
            }
        }
        return;
    }
    // string::copy adds no terminator; the zeroed array and the byte held back supply it. The
    // search is reassigned only on an edit and can hold at most 255 bytes when typed here.
    char buf[256] = {};
    search.copy(buf, sizeof buf - 1);
    if (ImGui::InputTextWithHint("##search", "Search for name or ID", buf, sizeof buf)) search = buf;
    if (ImGui::BeginTable("characters", 3)) {
        for (const CharacterRow& row : character_rows(context, movie, search)) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            label_text(std::to_string(row.id));
            ImGui::TableNextColumn();
            label_text(row.kind);
            ImGui::TableNextColumn();
            label_text(row.export_name);
        }
        ImGui::EndTable();
    }
}

}  // namespace vindle::debug_ui
