/*
 * Turns an interface language into an ordered list of font files mapped into memory.
 * register_gui_fonts takes the entries from gui_font_fallbacks, and for each one load_system_font
 * picks a face out of the font database and has mmap_system_font map its file. An entry that
 * yields no font is logged and skipped, so the result may be shorter than the entry list but keeps
 * its order. The mappings are not released, so the bytes stay valid until the process ends.
 */
#include "desktop/gui/fonts.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "base/log.hpp"

namespace vindle::desktop {

namespace {

auto fonts_log() { return vindle::logger("vindle_desktop::gui::fonts"); }

std::string fonts_quoted(const std::filesystem::path& p) {
    std::ostringstream s;
    s << std::quoted(p.string());
    return s.str();
}

bool same_family(std::string_view a, std::string_view b) {
    // The casts are needed because std::tolower is undefined for negative values, which a signed
    // char gives for bytes above 127.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// How regular a face's file looks: regular faces first, then ones with no style.
int regularity(const FontFace& f) {
    std::string stem = f.file.stem().string();
    // Tested before the styles, so "NotoSansMono-Regular" ranks 0 although it also holds "Mono".
    // "Tahoma" ranks 1 and "Arial Bold" ranks 2; the search is case-sensitive.
    if (stem.find("Regular") != std::string::npos) return 0;
    for (auto style : {"Bold", "Italic", "Light", "Thin", "Black", "Medium", "Oblique", "Heavy", "Mono"})
        if (stem.find(style) != std::string::npos) return 2;
    return 1;
}

}  // namespace

std::vector<FontFallback> gui_font_fallbacks(std::string_view language) {
    // "ko-KR" gives "ko"; without a hyphen, find returns npos and the whole identifier is kept.
    std::string_view lang = language.substr(0, language.find('-'));
    struct Entry {
        FontFallback fallback;
        int key;
    };
    // Simplified Chinese leads for exactly "zh-CN"; "zh" and "zh-TW" put Traditional Chinese
    // first.
    bool zh = lang == "zh";
    std::vector<Entry> entries{
        {{"sans-serif", {""}}, 1},
        {{"CJK", {"Noto Sans CJK", "Source Han Sans", "WenQuanYi Zen Hei", "Arial Unicode MS"}}, 2},
        {{"Korean", {"Noto Sans CJK KR", "Malgun Gothic"}}, lang == "ko" ? 3 : 4},
        {{"Japanese", {"Noto Sans CJK JP", "MS UI Gothic"}}, lang == "ja" ? 3 : 4},
        {{"Simplified Chinese", {"Noto Sans CJK SC", "Microsoft YaHei"}}, language == "zh-CN" ? 3 : 4},
        {{"Traditional Chinese", {"Noto Sans CJK TC", "Microsoft JhengHei"}},
         zh && language != "zh-CN" ? 3 : 4},
        {{"Hebrew", {"Noto Sans Hebrew", "Tahoma"}}, 4},
        {{"Arabic", {"Noto Sans Arabic", "Tahoma"}}, 5},
        {{"Thai", {"Noto Sans Thai", "Tahoma"}}, 6},
    };
    // For "ja", Japanese has key 3 and moves ahead of Korean and both Chinese entries at 4. The
    // sort must be stable: entries with equal keys keep their listed order, which also holds
    // Hebrew, at 4 too, behind them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });
    std::vector<FontFallback> out;
    for (auto& e : entries) out.push_back(std::move(e.fallback));
    return out;
}

std::expected<std::shared_ptr<const MappedFont>, std::string> mmap_system_font(
    const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected("Couldn't open font file at " + fonts_quoted(path) + ": " +
                               std::strerror(errno));
    struct stat st {};
    size_t size = ::fstat(fd, &st) == 0 ? size_t(st.st_size) : 0;
    // An empty file is mapped with one byte, as a mapping cannot be empty.
    size_t length = size == 0 ? 1 : size;
    void* p = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    // Saved before close, which may overwrite errno; the mapping itself outlives the descriptor.
    int err = errno;
    ::close(fd);
    if (p == MAP_FAILED)
        return std::unexpected("Failed to mmap font file at " + fonts_quoted(path) + ": " +
                               std::strerror(err));
    auto m = std::make_shared<MappedFont>();
    m->data = static_cast<const uint8_t*>(p);
    // The file's size, not the mapped length, so an empty file gives an empty span.
    m->size = size;
    // Kept for the life of the process: the GUI draws from these bytes.
    static auto* kept = new std::vector<std::shared_ptr<const MappedFont>>();
    kept->push_back(m);
    return std::shared_ptr<const MappedFont>(m);
}

std::expected<LoadedFont, std::string> load_system_font(const FontDatabase& db,
                                                        std::span<const std::string> families) {
    for (const auto& asked : families) {
        std::string family = asked.empty() ? db.generic[1] : asked;
        const FontFace* best = nullptr;
        for (const auto& f : db.faces) {
            if (!same_family(f.family, family)) continue;
            // The strict comparison keeps the first face in database order when several rank the
            // same, as the faces of one collection file do.
            if (!best || regularity(f) < regularity(*best)) best = &f;
        }
        if (!best) continue;
        auto mapped = mmap_system_font(best->file);
        // A chosen file that cannot be mapped ends the search with its error; later families are
        // tried only when no face matches.
        if (!mapped) return std::unexpected(mapped.error());
        std::string name = best->file.stem().string();
        // Faces of a collection share one stem, so index 2 of "NotoSansCJK-Regular" is named
        // "NotoSansCJK-Regular#2".
        if (best->index != 0) name += "#" + std::to_string(best->index);
        return LoadedFont{name, *mapped, best->index, best->file};
    }
    return std::unexpected(std::string("no unicode fonts found!"));
}

std::vector<LoadedFont> register_gui_fonts(const FontDatabase& db, std::string_view language) {
    std::vector<LoadedFont> out;
    for (const auto& entry : gui_font_fallbacks(language)) {
        auto font = load_system_font(db, entry.families);
        if (!font) {
            std::string list;
            for (const auto& f : entry.families)
                list += (list.empty() ? "" : ", ") + (f.empty() ? db.generic[1] : f);
            fonts_log()->warn("Failed to register [{}] as Proportional: {}", list, font.error());
            continue;
        }
        fonts_log()->debug("Registering font {} as Proportional", font->name);
        out.push_back(std::move(*font));
    }
    return out;
}

}  // namespace vindle::desktop
