#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/windows_port.h"

namespace orvane::platform {

// One element of the UI Automation tree (an IUIAutomationElement on Windows). Failures of the
// automation client are reported as std::runtime_error with its message.
class UiaElement {
 public:
  virtual ~UiaElement() = default;

  // The first element among this one's descendants, at any depth and in tree order, whose control
  // type is Edit and whose Name equals `name` exactly. Waits up to `limit` for one to appear;
  // returns null when none appeared within it.
  virtual std::unique_ptr<UiaElement> find_first_edit(std::string_view name,
                                                      std::chrono::milliseconds limit) = 0;

  // The current Value of the element's Value pattern (empty text when it has none). Throws when the
  // element no longer exists or does not support the pattern.
  virtual std::string value() = 0;
};

// Preparation of one thread for UI Automation (COM initialised, automation client created). The
// thread stays prepared until the object is destroyed, which must happen on the same thread.
class UiaThreadScope {
 public:
  virtual ~UiaThreadScope() = default;
};

// The UI Automation client.
class UiAutomationPort {
 public:
  virtual ~UiAutomationPort() = default;

  // Prepares the calling thread; calls nest. Throws when COM cannot be initialised.
  virtual std::unique_ptr<UiaThreadScope> prepare_thread() = 0;

  // The element of a window (ElementFromHandle); null when the window has none. The calling thread
  // must be prepared; throws otherwise and on any failure of the client.
  virtual std::unique_ptr<UiaElement> element_from_window(WindowHandle window) = 0;
};

}  // namespace orvane::platform
