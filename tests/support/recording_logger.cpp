#include "support/recording_logger.h"

#include <algorithm>
#include <utility>

namespace orvane::test {

void RecordingLogger::log(LogLevel level, std::string message, std::exception_ptr exception) {
  std::lock_guard lock(mutex_);
  records_.push_back({level, std::move(message), exception != nullptr});
}

std::vector<RecordingLogger::Record> RecordingLogger::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> RecordingLogger::messages() const {
  std::vector<std::string> out;
  for (auto& r : records()) out.push_back(std::move(r.message));
  return out;
}

std::vector<std::string> RecordingLogger::lines_at(LogLevel level) const {
  std::vector<std::string> out;
  for (auto& r : records())
    if (r.level == level) out.push_back(std::move(r.message));
  return out;
}

std::vector<std::string> RecordingLogger::lines() const {
  std::vector<std::string> out;
  for (const auto& r : records()) out.push_back(std::string(level_name(r.level)) + " " + r.message);
  return out;
}

std::size_t RecordingLogger::count(const std::string& message) const {
  const auto all = messages();
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), message));
}

std::size_t RecordingLogger::count_starting(const std::string& prefix) const {
  const auto all = messages();
  return static_cast<std::size_t>(
      std::count_if(all.begin(), all.end(), [&](const auto& m) { return m.starts_with(prefix); }));
}

bool RecordingLogger::has(LogLevel level, const std::string& message) const {
  const auto all = records();
  return std::any_of(all.begin(), all.end(),
                     [&](const auto& r) { return r.level == level && r.message == message; });
}

bool RecordingLogger::contains(const std::string& text) const {
  const auto all = messages();
  return std::any_of(all.begin(), all.end(),
                     [&](const auto& m) { return m.find(text) != std::string::npos; });
}

}  // namespace orvane::test
