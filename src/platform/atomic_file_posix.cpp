#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_file.h"

namespace orvane::platform {
namespace {

std::error_code last_error() {
  return std::error_code(errno, std::generic_category());
}

// Makes a rename in `dir` durable. Failure only weakens durability; it is not reported.
void sync_directory(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::error_code write_private_file(const std::filesystem::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return last_error();
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto error = last_error();
      ::close(fd);
      return error;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const auto error = last_error();
    ::close(fd);
    return error;
  }
  if (::close(fd) != 0) return last_error();
  return {};
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  sync_directory(to.has_parent_path() ? to.parent_path() : std::filesystem::path("."));
  return {};
}

}  // namespace orvane::platform
