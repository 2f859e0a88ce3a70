#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace orvane::standin {

// The stand-in session folder named by ORVANE_DESKTOP, or absent when the process is not on one.
// Inline: the system facilities that map Windows paths into a session ask it too, below the
// stand-in backend.
inline std::optional<std::filesystem::path> session_dir() {
  const char* dir = std::getenv("ORVANE_DESKTOP");
  if (!dir || !*dir) return std::nullopt;
  return std::filesystem::path(dir);
}

}  // namespace orvane::standin
