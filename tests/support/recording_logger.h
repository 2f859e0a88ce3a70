#pragma once

#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "logs/custom_logger.h"
#include "logs/log_record.h"

namespace orvane::test {

// A Logger for tests: enabled at every level, it keeps every record in order with its level,
// its message and whether an exception was attached. Safe to use from several threads; every
// query returns a copy taken under the lock.
class RecordingLogger final : public Logger {
 public:
  struct Record {
    LogLevel level;
    std::string message;
    bool has_exception;
  };

  explicit RecordingLogger(std::string name = "app") : name_(std::move(name)) {}

  const std::string& name() const override { return name_; }
  bool enabled(LogLevel) const override { return true; }
  void log(LogLevel level, std::string message, std::exception_ptr exception = nullptr) override;

  std::vector<Record> records() const;
  // Every message, in order.
  std::vector<std::string> messages() const;
  // Every message of the level, in order.
  std::vector<std::string> lines_at(LogLevel level) const;
  // Every record as "LEVEL message" ("ERROR Error in tracker ..."), in order.
  std::vector<std::string> lines() const;

  // How many messages are exactly `message`.
  std::size_t count(const std::string& message) const;
  // How many messages begin with `prefix`.
  std::size_t count_starting(const std::string& prefix) const;
  // Whether a message of the level is exactly `message`.
  bool has(LogLevel level, const std::string& message) const;
  // Whether any message, at any level, contains `text`.
  bool contains(const std::string& text) const;

 private:
  const std::string name_;
  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

}  // namespace orvane::test
