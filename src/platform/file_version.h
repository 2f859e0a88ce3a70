#pragma once

// What identifies one version of a file, so that a reader can tell an unchanged file from one
// that was rewritten, replaced or deleted without opening it.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace orvane::platform {

// Where the system has them, the device (volume) and the file number; the size; the modification
// and status-change times in nanoseconds since the epoch (Windows has no status-change time: the
// last write time stands in for it).
struct FileVersion {
  std::uint64_t device = 0;
  std::uint64_t file_id = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const FileVersion&) const = default;
};

// The version of the regular file at `path` now, or nothing when it cannot be had (missing, no
// access, not a regular file).
std::optional<FileVersion> file_version(const std::filesystem::path& path);

}  // namespace orvane::platform
