#pragma once

#include <string>

namespace orvane::platform {

enum class MessageBoxKind { error, warning };

// Standard message boxes with an OK button and no owner window.
class MessageBoxPort {
 public:
  virtual ~MessageBoxPort() = default;

  // Shows the box and blocks the calling thread, and only it, until the user closes the box. Lines
  // of `text` are separated by "\n". Throws std::runtime_error when no box can be shown.
  virtual void show(MessageBoxKind kind, const std::string& title, const std::string& text) = 0;
};

}  // namespace orvane::platform
