#include "desktop/launcher/tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <fstream>

#include "desktop/launcher/launcher.hpp"
#include "desktop/launcher/protocol.hpp"

namespace vindle::desktop {
extern const unsigned char ICON_PNG[];
extern const size_t ICON_PNG_SIZE;
}  // namespace vindle::desktop

namespace vindle::desktop::launcher {

struct Tray::Impl {
    ~Impl() {
        if (bus) g_object_unref(bus);
    }
    EventProxy proxy;
    // The session bus, held while the icon lives: the indicator library gets
    // the process's shared connection again on its own (asynchronously), and
    // a shared connection whose last holder lets go is closed and made anew,
    // which the library's later get could meet half-way.
    GDBusConnection* bus = nullptr;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    GtkWidget* smooth = nullptr;
    std::vector<GtkWidget*> games;
    GtkWidget* games_separator = nullptr;
    GFileMonitor* monitor = nullptr;
    bool connected = false;
    std::vector<std::unique_ptr<std::string>> game_keys;
};

namespace {
constexpr int FIRST_GAME_POSITION = 4;

void send(Tray::Impl* t, LauncherEvent e) { t->proxy.send(std::move(e)); }

void on_show(GtkMenuItem*, gpointer d) {
    send(static_cast<Tray::Impl*>(d), LauncherEvent::of(LauncherEvent::Kind::Show));
}
void on_clear(GtkMenuItem*, gpointer d) {
    send(static_cast<Tray::Impl*>(d), LauncherEvent::of(LauncherEvent::Kind::Clear));
}
void on_smooth(GtkMenuItem*, gpointer d) {
    // The saved choice is switched, whatever the check mark showed.
    LauncherEvent e = LauncherEvent::of(LauncherEvent::Kind::SmoothMotion);
    e.flag = !smooth_motion();
    send(static_cast<Tray::Impl*>(d), std::move(e));
}
void on_quit(GtkMenuItem*, gpointer d) {
    send(static_cast<Tray::Impl*>(d), LauncherEvent::of(LauncherEvent::Kind::Quit));
}
void on_game(GtkMenuItem* item, gpointer d) {
    auto* key = static_cast<const std::string*>(g_object_get_data(G_OBJECT(item), "vindle-game-key"));
    if (key)
        send(static_cast<Tray::Impl*>(d), LauncherEvent::with_text(LauncherEvent::Kind::LaunchGame, *key));
}
void on_connection(AppIndicator*, gboolean connected, gpointer d) {
    auto* t = static_cast<Tray::Impl*>(d);
    t->connected = connected;
    std::fprintf(stderr, connected ? "Tray: icon shown\n" : "Tray: no status area shows the icon\n");
}
void on_prefs_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer d) {
    // A player or another launcher may have switched Smooth Motion.
    send(static_cast<Tray::Impl*>(d), LauncherEvent::of(LauncherEvent::Kind::SmoothMotion));
}

GtkWidget* item(const char* label, GCallback cb, Tray::Impl* t) {
    GtkWidget* w = gtk_menu_item_new_with_label(label);
    g_signal_connect(w, "activate", cb, t);
    return w;
}
}  // namespace

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tray::~Tray() = default;  // the icon lives as long as the launcher

bool Tray::connected() const { return impl_->connected; }

std::unique_ptr<Tray> Tray::make(EventProxy proxy, const std::string& tooltip) {
    // Without a session bus there is no status area to show the icon (and the
    // indicator library would fail later, on its own).
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "Tray: couldn't make the icon (%s); running without it\n",
                     error ? error->message : "no session bus");
        if (error) g_error_free(error);
        return nullptr;
    }
    auto t = std::make_unique<Impl>();
    t->bus = bus;
    t->proxy = std::move(proxy);
    // The icon's image goes to a file of its own for the status area to read.
    std::filesystem::path folder;
    if (auto base = launcher_folder()) folder = *base / "tray";
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (!folder.empty() && !ec) {
        std::ofstream out(folder / "vindle-launcher.png", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(ICON_PNG), static_cast<std::streamsize>(ICON_PNG_SIZE));
    }
    t->indicator = app_indicator_new("com.kelmo.GamesLauncher", "vindle-launcher",
                                     APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!t->indicator) {
        std::fprintf(stderr, "Tray: couldn't make the icon (no indicator); running without it\n");
        return nullptr;
    }
    if (!folder.empty()) app_indicator_set_icon_theme_path(t->indicator, folder.c_str());
    app_indicator_set_title(t->indicator, tooltip.c_str());
    // Ours for good: handing the menu to the indicator again must not free it.
    t->menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
    Impl* raw = t.get();
    gtk_menu_shell_append(GTK_MENU_SHELL(t->menu), item("Show Launcher", G_CALLBACK(on_show), raw));
    gtk_menu_shell_append(GTK_MENU_SHELL(t->menu), item("Clear Cache", G_CALLBACK(on_clear), raw));
    t->smooth = gtk_check_menu_item_new_with_label("Smooth Motion");
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(t->smooth), smooth_motion());
    g_signal_connect(t->smooth, "activate", G_CALLBACK(on_smooth), raw);
    gtk_menu_shell_append(GTK_MENU_SHELL(t->menu), t->smooth);
    gtk_menu_shell_append(GTK_MENU_SHELL(t->menu), gtk_separator_menu_item_new());
    gtk_menu_shell_append(GTK_MENU_SHELL(t->menu), item("Quit", G_CALLBACK(on_quit), raw));
    gtk_widget_show_all(t->menu);
    app_indicator_set_menu(t->indicator, GTK_MENU(t->menu));
    // "Show Launcher" is what a plain click on the icon does.
    GList* children = gtk_container_get_children(GTK_CONTAINER(t->menu));
    app_indicator_set_secondary_activate_target(t->indicator, GTK_WIDGET(children->data));
    g_list_free(children);
    g_signal_connect(t->indicator, "connection-changed", G_CALLBACK(on_connection), raw);
    app_indicator_set_status(t->indicator, APP_INDICATOR_STATUS_ACTIVE);
    if (auto prefs = player_preferences_path()) {
        GFile* file = g_file_new_for_path(prefs->c_str());
        t->monitor = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
        g_object_unref(file);
        if (t->monitor) g_signal_connect(t->monitor, "changed", G_CALLBACK(on_prefs_changed), raw);
    }
    return std::unique_ptr<Tray>(new Tray(std::move(t)));
}

void Tray::set_smooth_motion(bool on) {
    g_signal_handlers_block_by_func(impl_->smooth, reinterpret_cast<gpointer>(on_smooth), impl_.get());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(impl_->smooth), on);
    g_signal_handlers_unblock_by_func(impl_->smooth, reinterpret_cast<gpointer>(on_smooth), impl_.get());
}

void Tray::set_games(const std::vector<std::pair<std::string, std::string>>& games) {
    for (GtkWidget* w : impl_->games) gtk_widget_destroy(w);
    impl_->games.clear();
    impl_->game_keys.clear();
    if (impl_->games_separator) gtk_widget_destroy(impl_->games_separator);
    impl_->games_separator = nullptr;
    int i = 0;
    for (const auto& [key, name] : games) {
        // GTK labels without mnemonics show "&" as it is.
        GtkWidget* w = gtk_menu_item_new_with_label(name.c_str());
        impl_->game_keys.push_back(std::make_unique<std::string>(key));
        g_object_set_data(G_OBJECT(w), "vindle-game-key", impl_->game_keys.back().get());
        g_signal_connect(w, "activate", G_CALLBACK(on_game), impl_.get());
        gtk_menu_shell_insert(GTK_MENU_SHELL(impl_->menu), w, FIRST_GAME_POSITION + i++);
        gtk_widget_show(w);
        impl_->games.push_back(w);
    }
    if (i > 0) {
        impl_->games_separator = gtk_separator_menu_item_new();
        gtk_menu_shell_insert(GTK_MENU_SHELL(impl_->menu), impl_->games_separator, FIRST_GAME_POSITION + i);
        gtk_widget_show(impl_->games_separator);
    }
    app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->menu));
}

}  // namespace vindle::desktop::launcher
