#include "theme_utils.h"

#include <exception>
#include <stdexcept>

#include "platform/platform.h"
#include "platform/process_info.h"

namespace orvane {

bool is_windows_dark_mode() {
  return is_windows_dark_mode(platform::registry_port(), logger());
}

bool is_windows_dark_mode(platform::RegistryPort& registry, Logger& log) {
  try {
    return registry.read_current_user_dword(PERSONALIZE_KEY, APPS_USE_LIGHT_THEME) == 0;
  } catch (const std::exception& e) {
    log.warning("Failed to detect Windows theme, defaulting to dark mode: %s", e.what());
    return true;
  }
}

std::filesystem::path packaged_resource_root(const std::filesystem::path& executable) {
  return executable.parent_path() / "_internal";
}

std::filesystem::path resource_root() {
#if defined(ORVANE_PACKAGED) && ORVANE_PACKAGED
  return packaged_resource_root(platform::executable_path());
#else
  return std::filesystem::absolute(std::filesystem::path(ORVANE_SOURCE_DIR) / "src");
#endif
}

std::string get_resource_path(const std::string& relative_path) {
  return std::filesystem::absolute(resource_root() / relative_path).lexically_normal().string();
}

std::string get_themed_icon_path(const std::string& icon_name) {
  return get_themed_icon_path(icon_name, platform::registry_port(), logger());
}

std::string get_themed_icon_path(const std::string& icon_name, platform::RegistryPort& registry,
                                 Logger& log) {
  const bool dark = is_windows_dark_mode(registry, log);
  return get_resource_path("static/" + icon_name + (dark ? "White" : "") + ".ico");
}

}  // namespace orvane
