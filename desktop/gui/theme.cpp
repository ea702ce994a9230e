/*
 * Reads the desktop's colour scheme from the settings portal over D-Bus, once on request or as
 * change signals arrive, and turns it into a dark flag handed to a callback. The one-shot read and
 * the signal handler decode the value with the same helper, so both agree on what counts as dark.
 * The watcher runs a GLib main loop on its own thread and shares its state with that thread. The
 * controller keeps the last applied preference and dark flag under a mutex, because a change of
 * the system's theme may be reported from another thread than the one that sets the preference.
 */
#include "desktop/gui/theme.hpp"

#include <gio/gio.h>

#include <pthread.h>
#include <atomic>
#include <condition_variable>

#include "base/log.hpp"

namespace vindle::desktop {

namespace {

auto theme_log() { return vindle::logger("vindle_desktop::gui::theme"); }

constexpr const char* PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS = "org.freedesktop.portal.Settings";

// Borrows `value` and works on a reference of its own, swapping it for the inner value at each
// unwrapping. A variant in a variant around the uint32 1 is unwrapped twice and gives Dark; 0 or 2
// gives Light, and a value of another type, such as a string, gives none.
std::optional<SystemTheme> theme_of(GVariant* value) {
    // The value may come wrapped in variants.
    GVariant* v = g_variant_ref(value);
    while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    std::optional<SystemTheme> out;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32))
        out = g_variant_get_uint32(v) == 1 ? SystemTheme::Dark : SystemTheme::Light;
    g_variant_unref(v);
    return out;
}

}  // namespace

std::optional<SystemTheme> read_portal_theme() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    // Blocks the caller for at most 1000 ms, and does not start a portal that is not running. A
    // reply of another type than (v) comes back as an error, so the child read below is there.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, PORTAL, PORTAL_PATH, SETTINGS, "Read",
        g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    GVariant* value = g_variant_get_child_value(reply, 0);
    auto out = theme_of(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
}

// Held by both the watcher and its thread's lambda, so the bare pointer given to the signal
// subscription stays valid while the thread runs. `watching` is atomic because the thread writes
// it and other threads read it.
struct PortalThemeWatcher::State {
    std::function<void(SystemTheme)> changed;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::atomic<bool> watching{false};
};

namespace {

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* params, gpointer user) {
    auto* state = static_cast<PortalThemeWatcher::State*>(user);
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The two strings point into `params` and are not freed; `value` is a new reference and is
    // dropped at the end.
    g_variant_get(params, "(&s&sv)", &ns, &key, &value);
    // The subscription does not filter by setting, so changes of other settings arrive here too
    // and are skipped.
    if (ns && key && std::string_view(ns) == "org.freedesktop.appearance" &&
        std::string_view(key) == "color-scheme") {
        if (auto theme = theme_of(value)) state->changed(*theme);
    }
    if (value) g_variant_unref(value);
}

}  // namespace

PortalThemeWatcher::PortalThemeWatcher(std::function<void(SystemTheme)> changed)
    : state_(std::make_shared<State>()) {
    state_->changed = std::move(changed);
    state_->context = g_main_context_new();
    state_->loop = g_main_loop_new(state_->context, FALSE);
    std::mutex ready_mu;
    std::condition_variable ready;
    bool started = false;
    thread_ = std::thread([state = state_, &ready_mu, &ready, &started] {
        pthread_setname_np(pthread_self(), "theme watcher");
        // GDBus delivers a signal to the context that was the thread's default when it was
        // subscribed, so this must come before the subscription for the loop below to run the
        // handler.
        g_main_context_push_thread_default(state->context);
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        guint id = 0;
        if (bus) {
            id = g_dbus_connection_signal_subscribe(bus, PORTAL, SETTINGS, "SettingChanged", PORTAL_PATH,
                                                    nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed,
                                                    state.get(), nullptr);
            state->watching = true;
        }
        {
            std::lock_guard lock(ready_mu);
            started = true;
        }
        ready.notify_one();
        g_main_loop_run(state->loop);
        if (bus) {
            g_dbus_connection_signal_unsubscribe(bus, id);
            g_object_unref(bus);
        }
        g_main_context_pop_thread_default(state->context);
    });
    // Waits until the thread has tried to subscribe, so watching() has its final answer once the
    // constructor returns.
    std::unique_lock lock(ready_mu);
    ready.wait(lock, [&] { return started; });
}

PortalThemeWatcher::~PortalThemeWatcher() {
    g_main_loop_quit(state_->loop);
    g_main_context_wakeup(state_->context);
    if (thread_.joinable()) thread_.join();
    // Released only after the join, since the thread uses the loop and the context to its end.
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
}

bool PortalThemeWatcher::watching() const { return state_->watching; }

ThemeController::ThemeController(Apply apply, Read read_system)
    : apply_(std::move(apply)), read_(std::move(read_system)) {}

void ThemeController::set_theme_preference(ThemePreference preference) {
    bool dark = false;
    switch (preference) {
        case ThemePreference::Light: dark = false; break;
        case ThemePreference::Dark: dark = true; break;
        case ThemePreference::System: {
            // Read before the mutex is taken, since a portal read can block. When it fails, the
            // earlier preference and dark flag both stay.
            auto theme = read_ ? read_() : std::nullopt;
            if (!theme) {
                theme_log()->warn("Unable to read system theme: Unsupported operation");
                return;
            }
            dark = *theme == SystemTheme::Dark;
            break;
        }
    }
    std::lock_guard lock(mu_);
    preference_ = preference;
    dark_ = dark;
    // Called with `mu_` held, so `apply_` must not call back into this controller: the mutex is
    // not recursive.
    if (apply_) apply_(dark);
}

void ThemeController::system_theme_changed(SystemTheme theme) {
    std::lock_guard lock(mu_);
    if (preference_ != ThemePreference::System) return;
    dark_ = theme == SystemTheme::Dark;
    if (apply_) apply_(*dark_);
}

ThemePreference ThemeController::preference() const {
    std::lock_guard lock(mu_);
    return preference_;
}

// None until a preference or a system change has been applied.
std::optional<bool> ThemeController::dark() const {
    std::lock_guard lock(mu_);
    return dark_;
}

}  // namespace vindle::desktop
