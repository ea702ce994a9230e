/*
 * Checks how a file filter's pattern text becomes a dialog's extension list, what makes two font
 * queries equal, and what the UI backend without a real interface answers. Its dialog calls give
 * either a task or nothing; the tests first check which of the two came back, then run the task on
 * a local executor to reach the dialog's own result.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/backend/ui.hpp"

using namespace vindle;

namespace {

// Runs a task on a local executor until it has finished.
template <class T>
T run_to_end(Task<T> task) {
    LocalExecutor executor;
    std::optional<T> out;
    // The lambda takes the task and the output slot as parameters and captures nothing: parameters
    // live on in the coroutine's frame, while captures would die with the temporary lambda.
    executor.spawn([](Task<T> t, std::optional<T>& o) -> Task<void> { o.emplace(co_await std::move(t)); }(
                                                          std::move(task), out));
    executor.run_until_idle();
    // The task must finish without outside events; one still waiting when the executor goes idle
    // would leave the slot empty.
    return std::move(*out);
}

}  // namespace

TEST(FileFilter, ExtensionsForDialog) {
    struct Case {
        const char* extensions;
        std::vector<std::string> expected;
    };
    // Entries are split at semicolons, trimmed, and lose one leading "*.": "*.*" leaves "*", "*."
    // leaves nothing and is skipped, and "**.x" does not begin with "*." and stays whole.
    const Case cases[] = {
        {"*.jpg;*.png", {"jpg", "png"}},
        {"*.jpg", {"jpg"}},
        {"*.jpg; *.gif ;*.png", {"jpg", "gif", "png"}},
        {"png;*.txt", {"png", "txt"}},
        {"*.tar.gz", {"tar.gz"}},
        {"*.*", {"*"}},
        {"*.jpg;;*.png;", {"jpg", "png"}},
        {"", {}},
        {";", {}},
        {"*.", {}},
        {"**.x", {"**.x"}},
    };
    for (const auto& c : cases) {
        FileFilter f{"Images", c.extensions, std::nullopt};
        EXPECT_EQ(f.extensions_for_dialog(), c.expected) << c.extensions;
    }
}

TEST(FontQuery, ComparesTypeLowerCaseNameAndStyle) {
    FontQuery a{FontType::Device, {"Arial", "arial", true, false}};
    // Only the name's original spelling differs here, and it takes no part in equality.
    FontQuery b{FontType::Device, {"ARIAL", "arial", true, false}};
    EXPECT_EQ(a, b);
    b.descriptor.is_italic = true;
    EXPECT_NE(a, b);
    FontQuery c{FontType::Embedded, {"Arial", "arial", true, false}};
    EXPECT_NE(a, c);
}

TEST(NullUiBackend, DocumentedAnswers) {
    NullUiBackend ui;
    EXPECT_TRUE(ui.mouse_visible());
    EXPECT_FALSE(ui.clipboard_available());
    EXPECT_EQ(ui.clipboard_content(), "");
    EXPECT_TRUE(ui.set_fullscreen(true).has_value());
    EXPECT_EQ(ui.language(), "en-US");
    EXPECT_FALSE(ui.device_fonts_as_on_windows());

    int registered = 0;
    // Counts fonts handed back, so an answer from either font call would be noticed.
    RegisterFontCallback count = [&](FontDefinition) { ++registered; };
    FontQuery q{FontType::Device, {"Arial", "arial", false, false}};
    ui.load_device_font(q, count);
    EXPECT_TRUE(ui.sort_device_fonts(q, count).empty());
    EXPECT_EQ(registered, 0);

    auto url = url::Url::parse("http://example.com/video.mp4");
    ASSERT_TRUE(url.has_value());
    ui.display_unsupported_video(*url);
    ui.set_mouse_cursor(MouseCursor::Hand);
    ui.message("hello");
    ui.close_file_dialog();
}

TEST(NullUiBackend, OpenDialogsAnswerNothingChosenSaveDialogsCannotOpen) {
    NullUiBackend ui;
    std::vector<FileFilter> filters{{"Images", "*.png", std::nullopt}};

    auto single = ui.display_file_open_dialog(filters);
    ASSERT_TRUE(single.has_value());
    FileDialogResult r = run_to_end(std::move(*single));
    ASSERT_TRUE(r.has_value());
    // A result that is present but holds null means that the dialog ended with no file chosen.
    EXPECT_EQ(*r, nullptr);

    auto multiple = ui.display_file_open_dialog_multiple(filters);
    ASSERT_TRUE(multiple.has_value());
    MultiFileDialogResult m = run_to_end(std::move(*multiple));
    ASSERT_TRUE(m.has_value());
    EXPECT_FALSE(m->has_value());

    EXPECT_FALSE(ui.display_file_save_dialog("save.txt", "Save").has_value());
}
