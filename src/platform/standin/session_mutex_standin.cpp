#include "platform/standin/session_mutex_standin.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "utils/json_text.h"

namespace orvane::standin {
namespace {

using platform::MutexAcquisition;
using platform::MutexOutcome;

MutexAcquisition failed(const std::string& what, int err) {
  return {MutexOutcome::failed, what + ": " + std::strerror(err)};
}

// Who holds the mutex, for people and tests reading the session; the lock itself is what counts.
void write_holder(int fd, const std::string& name) {
  const std::string text =
      Json{{"version", MUTEX_FORMAT_VERSION}, {"name", name}, {"pid", ::getpid()}}.dump(
          -1, ' ', false, Json::error_handler_t::replace) +
      "\n";
  if (::ftruncate(fd, 0) != 0) return;
  [[maybe_unused]] auto written = ::pwrite(fd, text.data(), text.size(), 0);
}

}  // namespace

std::string mutex_file_name(const std::string& name) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
    }
  }
  return out + ".lock";
}

StandinSessionMutex::StandinSessionMutex(std::filesystem::path session)
    : folder_(std::move(session) / MUTEX_DIR) {}

MutexAcquisition StandinSessionMutex::acquire(const std::string& name) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) return {MutexOutcome::failed, "cannot create " + folder_.string() + ": " + ec.message()};
  const auto file = folder_ / mutex_file_name(name);
  // Close-on-exec: programs started from here must not keep the mutex alive after this process.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return failed("cannot open " + file.string(), errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return {MutexOutcome::already_existed, ""};
    return failed("cannot lock " + file.string(), err);
  }
  write_holder(fd, name);
  std::lock_guard lock(held_lock_);
  held_.push_back(fd);
  return {MutexOutcome::acquired, ""};
}

}  // namespace orvane::standin
