/*
 * Turns a movie's font request into file bytes handed to a register callback, by two separate
 * routes. One matches the family name against a database already in memory and settles on a single
 * face by style. The other walks the list fontconfig sorted for the request, registers faces not
 * seen before and returns a query for each face it could offer. Both read through the same
 * size-capped loader, which returns its errors as text for the caller to log. The fontconfig
 * handle is shared by the process, while the set of registered faces belongs to the caller, who
 * must keep it between calls to avoid repeated loads.
 */
#include "desktop/backends/device_fonts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/log.hpp"
#include "desktop/fonts/fontconfig.hpp"

namespace vindle::desktop {
namespace {

auto device_fonts_log() { return vindle::logger("vindle_desktop::fonts"); }

// A quote or backslash inside the path gets a backslash in front, so the end of the path stays
// clear in a log line: a"b is shown as "a\"b".
std::string quoted(const std::filesystem::path& p) {
    std::string out = "\"";
    for (char c : p.string()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Folds byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which bytes of UTF-8 text would be where char is signed.
std::string device_fonts_lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// fontconfig with its default configuration loaded, made once; null without it.
const Fontconfig* fontconfig() {
    // The static initialiser runs once, even with several threads calling, and a failure is
    // remembered too: a process that got null here never tries again.
    static const Fontconfig* handle = []() -> const Fontconfig* {
        const Fontconfig* fc = Fontconfig::get();
        return fc != nullptr && fc->init() != FcFalse ? fc : nullptr;
    }();
    return handle;
}

}  // namespace

bool fontconfig_available() { return fontconfig() != nullptr; }

std::expected<FontDefinition, std::string> load_font_from_file(const std::filesystem::path& path,
                                                               std::string name, uint32_t index, bool is_bold,
                                                               bool is_italic) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(
            fmt::format("Couldn't open font file at {}: {}", quoted(path), std::strerror(errno)));
    // Closes the descriptor on each of the returns below, errors included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::unexpected(
            fmt::format("Failed to read font file at {}: {}", quoted(path), std::strerror(errno)));
    // Refuses by the reported size before anything is allocated; a file of exactly 268435456 bytes
    // still passes.
    if (uint64_t(st.st_size) > MAX_FONT_FILE)
        return std::unexpected(
            fmt::format("Failed to read font file at {}: larger than {} bytes", quoted(path), MAX_FONT_FILE));
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    bytes->reserve(size_t(st.st_size));
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before any data arrived, so the same read is tried
            // again.
            if (errno == EINTR) continue;
            return std::unexpected(
                fmt::format("Failed to read font file at {}: {}", quoted(path), std::strerror(errno)));
        }
        if (n == 0) break;
        // The reported size is only a hint, as the file can grow while it is read. Checking before
        // the insert keeps the buffer from ever exceeding the limit.
        if (bytes->size() + size_t(n) > MAX_FONT_FILE)
            return std::unexpected(fmt::format("Failed to read font file at {}: larger than {} bytes",
                                               quoted(path), MAX_FONT_FILE));
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    FontDefinition::FontFile file{std::move(name), is_bold, is_italic, std::move(bytes), index};
    return FontDefinition{std::move(file)};
}

void load_device_font(const FontDatabase& database, const FontQuery& query,
                      const RegisterFontCallback& register_font) {
    const std::string wanted = query.descriptor.lowercase_name.empty()
                                   ? device_fonts_lower(query.descriptor.name)
                                   : query.descriptor.lowercase_name;
    // The first face whose folded family name matches decides the exact spelling; the style search
    // below then compares against that spelling, case included.
    const FontFace* family = nullptr;
    for (const auto& face : database.faces)
        if (device_fonts_lower(face.family) == wanted) {
            family = &face;
            break;
        }
    if (family == nullptr) return;
    if (family->family != query.descriptor.name)
        device_fonts_log()->info("Device font \"{}\" matched case-insensitively to \"{}\"",
                                 query.descriptor.name, family->family);
    // The face of that family closest to the asked style: both matching, then
    // the weight, then any.
    const FontFace* best = nullptr;
    // Starts below the lowest score, 0, so the face found above always qualifies and `best` can't
    // stay null.
    int best_score = -1;
    for (const auto& face : database.faces) {
        if (face.family != family->family) continue;
        // Weight counts double, so a right weight beats a right slant. For a bold upright request,
        // regular scores 1, bold italic 2 and bold 3. On a tie the earlier face in the database
        // stays, because only a higher score replaces it.
        const int score = (face.bold() == query.descriptor.is_bold ? 2 : 0) +
                          (face.italic() == query.descriptor.is_italic ? 1 : 0);
        if (score > best_score) {
            best = &face;
            best_score = score;
        }
    }
    device_fonts_log()->info("Loading device font \"{}\" for \"{}\" (italic: {}, bold: {})",
                             best->postscript_name.empty() ? best->family : best->postscript_name,
                             query.descriptor.name, query.descriptor.is_italic, query.descriptor.is_bold);
    // Registered under the name the movie asked for, not the family's spelling, but with the style
    // flags of the face really chosen, which may differ from the request. A negative index becomes
    // face 0.
    auto definition = load_font_from_file(best->file, query.descriptor.name,
                                          uint32_t(std::max(best->index, 0)), best->bold(), best->italic());
    if (!definition) {
        device_fonts_log()->error("Failed to load a device font from the system font database: {}",
                                  definition.error());
        return;
    }
    register_font(std::move(*definition));
}

std::vector<FontQuery> sort_device_fonts(const FontQuery& query,
                                         std::set<std::pair<std::string, int>>& registered,
                                         const RegisterFontCallback& register_font) {
    const Fontconfig* fc = fontconfig();
    if (fc == nullptr) return {};
    // The name goes to fontconfig as a C string, which would end at an embedded NUL and quietly
    // ask for a different, shorter family.
    if (query.descriptor.name.find('\0') != std::string::npos) {
        device_fonts_log()->error("Cannot sort device fonts: Malformed font family");
        return {};
    }
    FcPattern* pattern = fc->pattern_create();
    const auto* family = reinterpret_cast<const FcChar8*>(query.descriptor.name.c_str());
    // Each step runs only if those before it succeeded, so one check afterwards handles all
    // failures, including a pattern that was never created.
    bool ok = pattern != nullptr && fc->add_string(pattern, FC_FAMILY, family);
    if (ok && query.descriptor.is_bold) ok = fc->add_integer(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    if (ok && query.descriptor.is_italic) ok = fc->add_integer(pattern, FC_SLANT, FC_SLANT_ITALIC);
    // Fontconfig expects the configuration's substitutions first, then the defaults, and both
    // before sorting; the defaults fill in only what is still unset.
    if (ok) ok = fc->config_substitute(nullptr, pattern, FcMatchPattern);
    if (!ok) {
        if (pattern != nullptr) fc->pattern_destroy(pattern);
        device_fonts_log()->error("Cannot sort device fonts: Internal fontconfig error: operation failed");
        return {};
    }
    fc->default_substitute(pattern);
    FcResult result = FcResultMatch;
    // FcFalse turns trimming off, so fonts that add no new characters over earlier ones stay in
    // the list.
    FcFontSet* set = fc->font_sort(nullptr, pattern, FcFalse, nullptr, &result);
    std::vector<FontQuery> out;
    if (set != nullptr) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* font = set->fonts[i];
            // Holds an extra reference while the font is examined, paired with the destroy at the
            // end of the loop body. A `continue` added in between would leak it.
            fc->pattern_reference(font);
            FcChar8* format = nullptr;
            FcChar8* fullname = nullptr;
            FcChar8* file = nullptr;
            // Fontconfig keeps the named instance of a variable font in the bits above the low 16
            // of the index, so 0x10000 is an instance of face 0. The upper bound below leaves such
            // entries out.
            int index = 0, weight = 0, slant = 0;
            const bool ttf = fc->get_string(font, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
                             std::strcmp(reinterpret_cast<const char*>(format), "TrueType") == 0;
            const bool has_name = fc->get_string(font, FC_FULLNAME, 0, &fullname) == FcResultMatch;
            if (!ttf) {
                if (has_name)
                    device_fonts_log()->debug(
                        "Skipping font '{}' because it's not a TTF (it doesn't have a name)",
                        reinterpret_cast<const char*>(fullname));
            } else if (has_name && fc->get_string(font, FC_FILE, 0, &file) == FcResultMatch &&
                       fc->get_integer(font, FC_INDEX, 0, &index) == FcResultMatch &&
                       fc->get_integer(font, FC_WEIGHT, 0, &weight) == FcResultMatch &&
                       fc->get_integer(font, FC_SLANT, 0, &slant) == FcResultMatch && index >= 0 &&
                       index <= 65535) {
                // The strings fontconfig returned belong to the pattern, so they are copied before
                // it is released.
                const std::string name = reinterpret_cast<const char*>(fullname);
                const std::string path = reinterpret_cast<const char*>(file);
                // The thresholds are inclusive and open upwards: black counts as bold and oblique
                // as italic, while semi-bold, below FC_WEIGHT_BOLD, does not count as bold.
                const bool bold = weight >= FC_WEIGHT_BOLD, italic = slant >= FC_SLANT_ITALIC;
                bool listed = true;
                // A collection file holds several faces under one path, hence the key of path and
                // index together.
                if (!registered.contains({path, index})) {
                    auto definition = load_font_from_file(path, name, uint32_t(index), bold, italic);
                    if (!definition) {
                        device_fonts_log()->error("Error loading font from fontconfig: {}",
                                                  definition.error());
                        listed = false;
                    } else {
                        register_font(std::move(*definition));
                        // Entered only after a successful load, so a file that failed is tried
                        // again on the next call.
                        registered.emplace(path, index);
                    }
                }
                // A face registered by an earlier call is still listed, since the result gives the
                // whole order and not just what is new. Only a failed load drops out, and the walk
                // goes on with the next font.
                if (listed) {
                    // Starts from the caller's query so that its other fields carry over; name and
                    // style become those of the face found.
                    FontQuery q = query;
                    q.descriptor.name = name;
                    q.descriptor.lowercase_name = device_fonts_lower(name);
                    q.descriptor.is_bold = bold;
                    q.descriptor.is_italic = italic;
                    out.push_back(std::move(q));
                }
            }
            fc->pattern_destroy(font);
        }
        fc->fontset_destroy(set);
    }
    fc->pattern_destroy(pattern);
    return out;
}

}  // namespace vindle::desktop
