#pragma once

// Files that are replaced as a whole: written under a temporary name, flushed to the disk, then
// moved over the old file in one step, so that a reader (or the next start after a crash) sees the
// old file or the new one, never a part.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace orvane::platform {

// Creates or truncates `path`, writes `text` and flushes it to the disk before returning. The file
// is the user's own: on POSIX mode 0600 (on Windows the profile folder's permissions apply).
// Returns the system's error, or a cleared code.
std::error_code write_private_file(const std::filesystem::path& path, std::string_view text);

// Moves `from` over `to` in one step and makes the move itself durable. Returns the system's
// error, or a cleared code.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace orvane::platform
