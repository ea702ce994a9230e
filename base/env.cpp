/*
 * Reads environment variables through a process-wide cache and turns their text into on, off or
 * unset; env_switch passes what env_value finds to parse_switch, which touches no shared state.
 */
#include "base/env.hpp"

#include <cstdlib>
#include <map>
#include <mutex>

namespace vindle {

std::optional<bool> parse_switch(std::string_view text) {
    std::string lower;
    lower.reserve(text.size());
    // Folds ASCII letters only, whatever the locale.
    for (char c : text) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    if (lower == "on" || lower == "true" || lower == "1") return true;
    if (lower == "off" || lower == "false" || lower == "0") return false;
    return std::nullopt;
}

std::optional<std::string> env_value(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, std::optional<std::string>, std::less<>> cache;
    std::lock_guard lock(mutex);
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    std::string key(name);
    std::optional<std::string> value;
    if (const char* raw = std::getenv(key.c_str())) value = std::string(raw);
    // Unset variables are cached as nullopt too, so setting one after its first lookup has no
    // effect.
    cache.emplace(std::move(key), value);
    return value;
}

std::optional<bool> env_switch(std::string_view name) {
    auto value = env_value(name);
    if (!value) return std::nullopt;
    return parse_switch(*value);
}

}  // namespace vindle
