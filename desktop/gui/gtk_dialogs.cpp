/*
 * Shows the system's file dialogs through GTK 3 and hands the user's choice back as paths. Each
 * request builds a chooser, blocks in gtk_dialog_run until the user answers, copies the chosen
 * names out and then takes the dialog off the screen. gtk_dialog_host starts GTK once per process
 * and gives no host if that fails. The lazy host puts this start off until the first dialog is
 * requested, then forwards each call to the real host, or answers none if there is none.
 */
#include <gtk/gtk.h>

#include <mutex>

#include "desktop/gui/file_picker.hpp"

namespace vindle::desktop::gui {

namespace {

// Holds no state of its own: each call creates its dialog and destroys it before returning. GTK
// must have been started first, which gtk_dialog_host sees to.
class GtkDialogHost final : public DialogHost {
public:
    std::optional<fs::path> open_file(const std::string& title, const std::vector<Filter>& filters,
                                      const std::optional<fs::path>& start) override {
        GtkWidget* dialog =
            gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                        GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        add_filters(dialog, filters);
        return run(dialog, start);
    }

    // Does not go through run(), which reads a single name, so it sets the start folder, runs the
    // dialog and closes it itself.
    std::optional<std::vector<fs::path>> open_files(const std::string& title,
                                                    const std::vector<Filter>& filters,
                                                    const std::optional<fs::path>& start) override {
        GtkWidget* dialog =
            gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                        GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
        add_filters(dialog, filters);
        if (start) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());
        std::optional<std::vector<fs::path>> out;
        if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            // Set as soon as the user accepts, so an accepted dialog without any file names gives
            // an empty list, while a cancelled one gives none.
            out.emplace();
            GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* n = names; n != nullptr; n = n->next) {
                out->emplace_back(static_cast<const char*>(n->data));
                // Both the list and its strings belong to the caller. The path has copied the
                // characters by now, so each string is freed here and the list's nodes after the
                // loop.
                g_free(n->data);
            }
            g_slist_free(names);
        }
        close_dialog(dialog);
        return out;
    }

    std::optional<fs::path> open_folder(const std::string& title,
                                        const std::optional<fs::path>& start) override {
        GtkWidget* dialog = gtk_file_chooser_dialog_new(
            title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL,
            "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        return run(dialog, start);
    }

    std::optional<fs::path> save_file(const std::string& title, const std::string& suggested_name,
                                      const std::optional<fs::path>& start) override {
        GtkWidget* dialog =
            gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                        GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
        // GTK asks the user before it accepts the name of an existing file, so the caller gets
        // such a path only once the user has agreed to replace it.
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
        // Only fills in the name field; the file need not exist.
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggested_name.c_str());
        return run(dialog, start);
    }

private:
    // The dialog leaves the screen before this returns. It lies over the
    // movie's window (without a window manager both start at the screen's
    // corner), and GTK runs no loop of its own between our dialogs: a destroy
    // still waiting in the display's queue, or not yet handled by the server,
    // would leave the dialog's picture over the movie and take its clicks.
    static void close_dialog(GtkWidget* dialog) {
        gtk_widget_hide(dialog);
        gtk_widget_destroy(dialog);
        // The sync sends the queued requests and waits until the server has handled them. It comes
        // before the loop so that events caused by closing the dialog have arrived and can be
        // processed there.
        if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
        while (gtk_events_pending()) gtk_main_iteration();
    }

    static void add_filters(GtkWidget* dialog, const std::vector<Filter>& filters) {
        for (const auto& f : filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const auto& ext : f.extensions) {
                // "swf" becomes "*.swf". "*" is kept as it is, since "*.*" would leave out names
                // without a dot.
                std::string pattern = ext == "*" ? "*" : "*." + ext;
                gtk_file_filter_add_pattern(filter, pattern.c_str());
            }
            // The chooser takes over the new filter's floating reference, so the filter is not
            // released here.
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
        }
    }

    // Shared by the dialogs that return one path; it takes over the dialog and destroys it, so the
    // caller must not use the widget afterwards.
    static std::optional<fs::path> run(GtkWidget* dialog, const std::optional<fs::path>& start) {
        if (start) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());
        std::optional<fs::path> out;
        // Any other response, such as closing the window, counts as cancelled.
        if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            // GTK returns null when the choice has no local file name; the result is then none, as
            // for a cancelled dialog.
            if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                out = fs::path(name);
                g_free(name);
            }
        }
        // Must come after the name is read, because the chooser is gone once this returns.
        close_dialog(dialog);
        return out;
    }
};

}  // namespace

std::unique_ptr<DialogHost> gtk_dialog_host() {
    static std::once_flag once;
    static bool ready = false;
    // gtk_init_check reports failure where gtk_init would end the process. The outcome is kept in
    // `ready`, so after a failed start every later call returns null without trying again.
    std::call_once(once, [] { ready = gtk_init_check(nullptr, nullptr); });
    if (!ready) return nullptr;
    return std::make_unique<GtkDialogHost>();
}

namespace {

// A caller cannot tell a failed GTK start from a cancelled dialog: both come back as none.
class LazyHost final : public DialogHost {
public:
    std::optional<fs::path> open_file(const std::string& title, const std::vector<Filter>& filters,
                                      const std::optional<fs::path>& start) override {
        // host() has to run before host_ is used, since it is what fills host_ on the first call.
        return host() ? host_->open_file(title, filters, start) : std::nullopt;
    }
    // Overridden so that the real host's multiple selection is reached; the inherited default
    // would ask for one file through open_file.
    std::optional<std::vector<fs::path>> open_files(const std::string& title,
                                                    const std::vector<Filter>& filters,
                                                    const std::optional<fs::path>& start) override {
        return host() ? host_->open_files(title, filters, start) : std::nullopt;
    }
    std::optional<fs::path> open_folder(const std::string& title,
                                        const std::optional<fs::path>& start) override {
        return host() ? host_->open_folder(title, start) : std::nullopt;
    }
    std::optional<fs::path> save_file(const std::string& title, const std::string& name,
                                      const std::optional<fs::path>& start) override {
        return host() ? host_->save_file(title, name, start) : std::nullopt;
    }

private:
    DialogHost* host() {
        if (!tried_) {
            // Set whether or not the start succeeds, so a failure is remembered and not repeated
            // for each dialog. Neither member is locked, so the calls must stay on one thread.
            tried_ = true;
            host_ = gtk_dialog_host();
        }
        return host_.get();
    }
    bool tried_ = false;
    std::unique_ptr<DialogHost> host_;
};

}  // namespace

// Creating the host does not touch GTK, so this succeeds without a display too.
std::shared_ptr<DialogHost> lazy_gtk_dialog_host() { return std::make_shared<LazyHost>(); }

}  // namespace vindle::desktop::gui
