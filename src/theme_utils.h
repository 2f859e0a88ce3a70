#pragma once

#include <filesystem>
#include <string>

#include "logs/custom_logger.h"
#include "platform/registry_port.h"

namespace orvane {

// Where Windows keeps the per-user app theme, and the value that says "light".
inline constexpr const char* PERSONALIZE_KEY =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr const char* APPS_USE_LIGHT_THEME = "AppsUseLightTheme";

// True when Windows apps use the dark theme (AppsUseLightTheme is 0). An unreadable setting counts
// as dark and is logged as a warning.
bool is_windows_dark_mode();
bool is_windows_dark_mode(platform::RegistryPort& registry, Logger& log);

// The folder that resource paths are relative to: the `_internal` folder beside the executable in
// the packaged build, the source folder's src/ in a development run. Always absolute.
std::filesystem::path resource_root();
// The packaged build's resource folder for an executable at `executable`.
std::filesystem::path packaged_resource_root(const std::filesystem::path& executable);

// The absolute path of a resource file or folder given relative to resource_root()
// ("static/Check.ico", "templates").
std::string get_resource_path(const std::string& relative_path);

// The icon file for "Check" or "Cross" that suits the current app theme: static/<name>White.ico in
// the dark theme, static/<name>.ico in the light one. The theme is read at every call.
std::string get_themed_icon_path(const std::string& icon_name);
std::string get_themed_icon_path(const std::string& icon_name, platform::RegistryPort& registry,
                                 Logger& log);

}  // namespace orvane
