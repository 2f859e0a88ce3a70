#include <sys/stat.h>

#include "platform/file_version.h"

namespace orvane::platform {
namespace {

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

std::optional<FileVersion> file_version(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileVersion version;
  version.device = static_cast<std::uint64_t>(st.st_dev);
  version.file_id = static_cast<std::uint64_t>(st.st_ino);
  version.size = static_cast<std::uint64_t>(st.st_size);
  version.modified_ns = nanoseconds(st.st_mtim);
  version.changed_ns = nanoseconds(st.st_ctim);
  return version;
}

}  // namespace orvane::platform
