#pragma once

// Files that are replaced as a whole: written under a fresh temporary name beside them, flushed to
// the disk, then moved over the old file in one step, so that a reader (or the next start after a
// crash) sees the old file or the new one, never a part.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace orvane::platform {

// Replaces `path` with a file holding `text`. The temporary file gets a unique name
// ("<name>.tmp-<random>") and is created new, never opened through an existing file or link
// (POSIX O_CREAT | O_EXCL | O_NOFOLLOW, Windows CREATE_NEW), so a link planted beside the file
// redirects nothing. The file is the user's own: on POSIX mode 0600 whatever the umask (on
// Windows the profile folder's permissions apply). After a failure the temporary file is
// removed and `path` is as it was. Returns the system's error, or a cleared code.
std::error_code replace_file_contents(const std::filesystem::path& path, std::string_view text);

}  // namespace orvane::platform
