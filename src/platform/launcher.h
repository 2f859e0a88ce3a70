#pragma once

#include <string>
#include <vector>

namespace orvane::platform {

// Starting other programs on the user's behalf.
class LauncherPort {
 public:
  virtual ~LauncherPort() = default;

  // Starts the program without a console window and without waiting for it; it inherits this
  // process's environment. Arguments are UTF-8. Throws std::runtime_error with the system's message
  // when it cannot be started.
  virtual void start_program(const std::string& path, const std::vector<std::string>& args) = 0;
  // Opens the URL in the user's default browser, without waiting. Throws std::runtime_error when no
  // browser can be started.
  virtual void open_url(const std::string& url) = 0;
  // Whether a file exists at the path.
  virtual bool file_exists(const std::string& path) = 0;
};

}  // namespace orvane::platform
