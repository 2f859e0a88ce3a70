#include "platform/standin/message_box_standin.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/standin/session.h"

namespace orvane::standin {
namespace {

constexpr const char* ID_LOCK_FILE = ".lock";

// Holds the session's id lock (an flock, so it also excludes other processes and other threads of
// this one) for the life of the scope.
class IdLock {
 public:
  explicit IdLock(const std::filesystem::path& folder) {
    const auto file = folder / ID_LOCK_FILE;
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
      const int err = errno;
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("cannot lock " + file.string() + ": " + std::strerror(err));
    }
  }
  ~IdLock() { ::close(fd_); }
  IdLock(const IdLock&) = delete;
  IdLock& operator=(const IdLock&) = delete;

 private:
  int fd_ = -1;
};

// The highest id of a box file in the folder, 0 when there is none.
int highest_id(const std::filesystem::path& folder) {
  int highest = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto name = it->path().filename().string();
    int id = 0;
    char rest[8] = {};
    if (std::sscanf(name.c_str(), "%d%7s", &id, rest) == 2 && std::strcmp(rest, ".json") == 0) {
      highest = std::max(highest, id);
    }
  }
  return highest;
}

const char* kind_name(platform::MessageBoxKind kind) {
  return kind == platform::MessageBoxKind::error ? "error" : "warning";
}

}  // namespace

std::string message_box_file_name(int id) {
  char name[32];
  std::snprintf(name, sizeof name, "%06d.json", id);
  return name;
}

StandinMessageBoxes::StandinMessageBoxes(std::filesystem::path session, Clock& clock,
                                         std::chrono::milliseconds poll)
    : folder_(std::move(session) / MESSAGE_BOX_DIR), clock_(clock), poll_(poll) {}

void StandinMessageBoxes::show(platform::MessageBoxKind kind, const std::string& title,
                               const std::string& text) {
  const auto file = record_open_box(kind, title, text);
  while (!closed(file)) clock_.sleep_for(poll_);
}

std::filesystem::path StandinMessageBoxes::record_open_box(platform::MessageBoxKind kind,
                                                           const std::string& title,
                                                           const std::string& text) {
  std::filesystem::create_directories(folder_);
  IdLock lock(folder_);
  const int id = highest_id(folder_) + 1;
  const auto file = folder_ / message_box_file_name(id);
  write_state(file, Json{{"version", MESSAGE_BOX_FORMAT_VERSION},
                         {"id", id},
                         {"kind", kind_name(kind)},
                         {"title", title},
                         {"text", text},
                         {"state", "open"},
                         {"pid", ::getpid()}});
  return file;
}

bool StandinMessageBoxes::closed(const std::filesystem::path& file) const {
  try {
    auto box = read_state(file);
    if (!box) return true;  // the whole record was taken away
    return box->is_object() && box->value("state", "") == "closed";
  } catch (const std::exception&) {
    return false;  // a file being rewritten by hand: look again
  }
}

}  // namespace orvane::standin
