#include "platform/standin/launcher_standin.h"

#include <unistd.h>

#include <stdexcept>
#include <system_error>

#include "platform/standin/journal.h"
#include "platform/standin/session.h"

namespace orvane::standin {

StandinLauncher::StandinLauncher(std::filesystem::path session) : session_(std::move(session)) {}

void StandinLauncher::start_program(const std::string& path, const std::vector<std::string>& args) {
  check_fault("start_program");
  append_journal_line(session_ / LAUNCHER_FILE, Json{{"version", LAUNCHER_FORMAT_VERSION},
                                                     {"kind", "program"},
                                                     {"path", path},
                                                     {"args", args},
                                                     {"pid", ::getpid()}});
}

void StandinLauncher::open_url(const std::string& url) {
  check_fault("open_url");
  append_journal_line(session_ / LAUNCHER_FILE, Json{{"version", LAUNCHER_FORMAT_VERSION},
                                                     {"kind", "url"},
                                                     {"url", url},
                                                     {"pid", ::getpid()}});
}

bool StandinLauncher::file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

void StandinLauncher::check_fault(const char* operation) const {
  const auto file = session_ / LAUNCHER_FAULTS_FILE;
  auto faults = read_state(file);
  if (!faults) return;
  if (!faults->is_object() || faults->value("version", 0) != LAUNCHER_FORMAT_VERSION) {
    throw std::runtime_error(std::string(LAUNCHER_FAULTS_FILE) + ": unsupported \"version\"");
  }
  auto fault = faults->find(operation);
  if (fault != faults->end() && fault->is_string())
    throw std::runtime_error(fault->get<std::string>());
}

}  // namespace orvane::standin
