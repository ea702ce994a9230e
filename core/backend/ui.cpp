#include "core/backend/ui.hpp"

namespace vindle {

namespace {

std::string_view trim_blanks(std::string_view s) {
    constexpr std::string_view BLANKS = " \t\r\n";
    size_t first = s.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return {};
    size_t last = s.find_last_not_of(BLANKS);
    return s.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> FileFilter::extensions_for_dialog() const {
    std::vector<std::string> out;
    std::string_view rest = extensions;
    while (true) {
        size_t semi = rest.find(';');
        std::string_view part = trim_blanks(rest.substr(0, semi));
        if (part.starts_with("*.")) part.remove_prefix(2);
        if (!part.empty()) out.emplace_back(part);
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    return out;
}

std::optional<DialogFuture<FileDialogResult>> NullUiBackend::display_file_open_dialog(const std::vector<FileFilter>&) {
    return DialogFuture<FileDialogResult>([] { return FileDialogResult(nullptr); });
}

std::optional<DialogFuture<MultiFileDialogResult>> NullUiBackend::display_file_open_dialog_multiple(
    const std::vector<FileFilter>&) {
    return DialogFuture<MultiFileDialogResult>([] { return MultiFileDialogResult(std::nullopt); });
}

}  // namespace vindle
