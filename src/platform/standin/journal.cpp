#include "platform/standin/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/standin/session.h"
#include "utils/json_parse.h"

namespace orvane::standin {

void append_journal_line(const std::filesystem::path& file, const Json& record) {
  std::filesystem::create_directories(file.parent_path());
  const std::string line = record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
  const auto written = ::write(fd, line.data(), line.size());
  const int err = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("cannot append to " + file.string() + ": " +
                             (written < 0 ? std::strerror(err) : "short write"));
  }
}

std::vector<Json> read_journal(const std::filesystem::path& file) {
  const auto read = read_session_file(file);
  if (!read) return {};
  const std::string& text = *read;
  std::vector<Json> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end == start) continue;
    try {
      out.push_back(parse_outside_json(text.substr(start, end - start), "stand-in journal line"));
    } catch (const std::exception& e) {
      throw std::runtime_error("cannot parse " + file.string() + ": " + e.what());
    }
  }
  return out;
}

}  // namespace orvane::standin
