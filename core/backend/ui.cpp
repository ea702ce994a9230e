/*
 * Supplies default behaviour for file dialogs: splitting a filter's pattern text, saving by way of
 * memory, and dialogs that finish with nothing chosen. A writer from the default begin_write only
 * gathers bytes until commit passes them all to write_and_refresh. It keeps a plain reference to
 * its selection, so the selection has to outlive it.
 */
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
        // Without a further semicolon semi is npos and substr takes the whole rest. Blanks go
        // first, or the prefix test below would miss the second part of "*.jpg; *.png".
        std::string_view part = trim_blanks(rest.substr(0, semi));
        if (part.starts_with("*.")) part.remove_prefix(2);
        if (!part.empty()) out.emplace_back(part);
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    return out;
}

namespace {

class BufferedWriter final : public FileDialogWriter {
public:
    explicit BufferedWriter(FileDialogSelection& selection) : selection_(selection) {}
    std::expected<void, std::error_code> write(std::span<const uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return {};
    }
    std::expected<void, std::error_code> commit() override {
        selection_.write_and_refresh(bytes_);
        return {};
    }

private:
    FileDialogSelection& selection_;
    std::vector<uint8_t> bytes_;
};

// Closing without a choice is a successful result holding a null pointer, not an error. The
// optional around the task is left to say that no dialog could open.
Task<FileDialogResult> nothing_chosen() { co_return FileDialogResult(nullptr); }
Task<MultiFileDialogResult> no_files_chosen() { co_return MultiFileDialogResult(std::nullopt); }

}  // namespace

std::vector<uint8_t> FileDialogSelection::take_contents() {
    const auto bytes = contents();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::expected<std::unique_ptr<FileDialogWriter>, std::error_code> FileDialogSelection::begin_write() {
    return std::make_unique<BufferedWriter>(*this);
}

std::optional<DialogFuture<FileDialogResult>> NullUiBackend::display_file_open_dialog(
    const std::vector<FileFilter>&) {
    return nothing_chosen();
}

std::optional<DialogFuture<MultiFileDialogResult>> NullUiBackend::display_file_open_dialog_multiple(
    const std::vector<FileFilter>&) {
    return no_files_chosen();
}

}  // namespace vindle
