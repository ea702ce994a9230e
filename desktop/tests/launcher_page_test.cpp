// The launcher when its page view cannot be made: the line on standard error,
// the hidden window, the message box and its two answers, the tracker opened
// only on Yes, and the exit status. Needs an X display (desktop.launcher_page
// runs it under a virtual one); the box is read and answered from inside the
// process, through GTK, while it waits for an answer.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "desktop/launcher/launcher.hpp"

namespace fs = std::filesystem;
namespace launcher = vindle::desktop::launcher;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Answer {
    fs::path record;
    int response;
};

// Finds the message box among the top-level windows, writes what it shows and
// whether the launcher's window is still visible, then answers it.
gboolean answer_box(gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    GList* all = gtk_window_list_toplevels();
    GtkWidget* box = nullptr;
    bool main_visible = false;
    for (GList* l = all; l; l = l->next) {
        auto* w = GTK_WIDGET(l->data);
        if (GTK_IS_MESSAGE_DIALOG(w))
            box = w;
        else if (std::string(gtk_window_get_title(GTK_WINDOW(w))
                                 ? gtk_window_get_title(GTK_WINDOW(w))
                                 : "") == "Kelmo Games Launcher · Vindle v9.8.7")
            main_visible = main_visible || gtk_widget_get_visible(w);
    }
    g_list_free(all);
    if (!box || !gtk_widget_get_visible(box)) return G_SOURCE_CONTINUE;
    gchar* text = nullptr;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(box, "text", &text, "message-type", &type, nullptr);
    // The buttons: Yes and No, and no other answer.
    const bool yes_no = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_YES) &&
                        gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_NO) &&
                        !gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK) &&
                        !gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL) &&
                        !gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_CLOSE);
    std::ofstream out(answer->record, std::ios::binary);
    out << "title=" << gtk_window_get_title(GTK_WINDOW(box)) << "\n"
        << "error=" << (type == GTK_MESSAGE_ERROR) << " yes_no=" << yes_no
        << " modal=" << gtk_window_get_modal(GTK_WINDOW(box)) << " main_visible=" << main_visible << "\n"
        << "text=" << (text ? text : "") << "\n";
    out.close();
    g_free(text);
    gtk_dialog_response(GTK_DIALOG(box), answer->response);
    return G_SOURCE_REMOVE;
}

// The child's side: a window like the launcher's, then the failure.
[[noreturn]] void fail_with_window(Answer* answer) {
    if (!gtk_init_check(nullptr, nullptr)) std::_Exit(3);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Kelmo Games Launcher · Vindle v9.8.7");
    gtk_widget_show(window);
    while (gtk_events_pending()) gtk_main_iteration();
    g_timeout_add(20, answer_box, answer);
    launcher::page_unavailable(window, "the web view could not be made");
}

// A death test's child runs the test again from its start, in a new process:
// the folder is named once, by the parent, and handed down in the environment.
class LauncherPage : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* given = std::getenv("VINDLE_LAUNCHER_PAGE_TEST_DIR")) {
            dir = given;
            return;
        }
        dir = fs::temp_directory_path() / ("vindle-launcher-page-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        owner = true;
        ::setenv("VINDLE_LAUNCHER_PAGE_TEST_DIR", dir.c_str(), 1);
        // The browser: a stand-in xdg-open that records the address it was given.
        const fs::path opener = dir / "bin" / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (dir / "opened.tmp").string()
                              << "\" && mv \"" << (dir / "opened.tmp").string() << "\" \""
                              << (dir / "opened").string() << "\"\n";
        fs::permissions(opener, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        ::setenv("PATH", ((dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    }
    void TearDown() override {
        if (!owner) return;
        ::unsetenv("VINDLE_LAUNCHER_PAGE_TEST_DIR");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Runs the failure in a child that answers the box with `response`, and
    // checks the child's end and what the box showed.
    void fail_and_answer(int response) {
        Answer answer{dir / "box", response};
        EXPECT_EXIT(fail_with_window(&answer), ::testing::ExitedWithCode(70),
                    "Couldn't show the launcher page: the web view could not be made\n");
        EXPECT_EQ(
            read_file(dir / "box"),
            "title=Kelmo Games Launcher · Vindle v9.8.7\n"
            "error=1 yes_no=1 modal=1 main_visible=0\n"
            "text=Kelmo Games Launcher · Vindle couldn't show its page.\n\nthe web view could not be made\n\n"
            "Please report this so that we can fix it. Thank you!\n"
            "Pressing Yes will open the bug tracker in a browser window.\n");
    }

    fs::path dir;
    bool owner = false;
};

TEST_F(LauncherPage, YesOpensTheTrackerAndEndsWithStatus70) {
    fail_and_answer(GTK_RESPONSE_YES);
    // The browser is started and not waited for: wait for its record.
    for (int i = 0; i < 500 && !fs::exists(dir / "opened"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_file(dir / "opened"),
              std::string("https://") + VINDLE_BUG_TRACKER_HOST + "/tracker/category?appID=6");
}

TEST_F(LauncherPage, NoEndsWithStatus70AndOpensNothing) {
    fail_and_answer(GTK_RESPONSE_NO);
    // A browser started by mistake would not be waited for either: give it the
    // time the Yes case's browser takes many times over before looking.
    for (int i = 0; i < 50 && !fs::exists(dir / "opened"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fs::exists(dir / "opened"));
}

}  // namespace
