#include "platform/standin/automation_state_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace orvane::standin {
namespace {

std::int64_t nanoseconds_of(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Closes a descriptor on every path out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::shared_ptr<const Json> StateFileCache::read(const std::filesystem::path& file) {
  const auto version_of = [](const struct stat& st) {
    return FileVersion{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::int64_t>(st.st_size), nanoseconds_of(st.st_mtim),
                       nanoseconds_of(st.st_ctim)};
  };
  const auto unreadable = [&] { return std::runtime_error("cannot read " + file.string()); };

  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) throw unreadable();
    std::lock_guard lock(mutex_);
    entries_.erase(file);
    return nullptr;
  }
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(file);
    if (it != entries_.end() && it->second.trusted && it->second.version == version_of(st))
      return it->second.value;
  }

  // Taken before the bytes are read: a write after it stamps a change time no older than this,
  // less one tick of the file system's clock.
  const std::int64_t read_at_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
  Descriptor in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) {
    if (errno != ENOENT) throw unreadable();
    std::lock_guard lock(mutex_);
    entries_.erase(file);
    return nullptr;
  }
  std::string content;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw unreadable();
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  // The version of the file just read (the path may name a newer one by now); a write during the
  // read shows in its change time.
  if (::fstat(in.fd, &st) != 0) throw unreadable();
  const FileVersion version = version_of(st);
  const bool trusted = version.changed_ns < read_at_ns - racy_margin_.count();
  return remember(file, std::move(content), version, trusted);
}

}  // namespace orvane::standin
