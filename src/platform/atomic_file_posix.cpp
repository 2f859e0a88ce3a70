#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/atomic_file.h"
#include "platform/temporary_name.h"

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

// Creates a new file that nothing else has opened: an existing name, a link included, fails.
int create_new_file(const std::filesystem::path& path, std::filesystem::path& created) {
  for (int tries = 0; tries < 8; ++tries) {
    created = unique_temporary_path(path);
    const int fd =
        ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

std::error_code write_all(int fd, std::string_view text) {
  // The creation mode is filtered by the umask; the owner-only mode is set outright.
  if (::fchmod(fd, 0600) != 0) return last_error();
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return last_error();
  return {};
}

}  // namespace

std::error_code replace_file_contents(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path tmp;
  const int fd = create_new_file(path, tmp);
  if (fd < 0) return last_error();
  std::error_code error = write_all(fd, text);
  if (::close(fd) != 0 && !error) error = last_error();
  if (!error && ::rename(tmp.c_str(), path.c_str()) != 0) error = last_error();
  if (error) {
    ::unlink(tmp.c_str());
    return error;
  }
  sync_directory(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
  return {};
}

}  // namespace orvane::platform
