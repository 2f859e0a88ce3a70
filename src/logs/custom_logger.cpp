// Temporary console-only loggers; the full logging unit replaces this file.
#include "logs/custom_logger.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>

namespace orvane {
namespace {

std::mutex user_mutex;
std::string user_id = "unknown";

class ConsoleLogger final : public Logger {
 public:
  explicit ConsoleLogger(std::string name) : name_(std::move(name)) {
    const char* d = std::getenv("ORVANE_DEBUG");
    debug_ = d && *d;
  }
  const std::string& name() const override { return name_; }
  bool enabled(LogLevel level) const override { return debug_ || level >= LogLevel::info; }
  void log(LogLevel level, std::string message, std::exception_ptr) override {
    static std::mutex out;
    std::lock_guard lock(out);
    const char* names[] = {"DEBUG", "INFO", "WARNING", "ERROR"};
    std::cout << names[static_cast<int>(level) / 10 - 1] << " - " << name_ << " - " << message
              << std::endl;
  }

 private:
  std::string name_;
  bool debug_ = false;
};

}  // namespace

Logger& logger() {
  static ConsoleLogger l("app");
  return l;
}
Logger& com_logger() {
  static ConsoleLogger l("com_handler");
  return l;
}
void set_user_id(const std::string& id) {
  std::lock_guard lock(user_mutex);
  user_id = id;
}
std::string current_user_id() {
  std::lock_guard lock(user_mutex);
  return user_id;
}

}  // namespace orvane
