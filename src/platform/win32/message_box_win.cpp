// Standard message boxes (MessageBoxW), without an owner window.
#include <windows.h>

#include <stdexcept>

#include "platform/win32/system_message_win.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"

namespace orvane::win32 {
namespace {

class Win32MessageBoxes final : public platform::MessageBoxPort {
 public:
  void show(platform::MessageBoxKind kind, const std::string& title,
            const std::string& text) override {
    const UINT icon = kind == platform::MessageBoxKind::error ? MB_ICONERROR : MB_ICONWARNING;
    // Without an owner the box would open behind the window in front; MB_SETFOREGROUND brings it
    // forward. MB_TASKMODAL blocks nothing but this thread's own windows.
    const int answer = ::MessageBoxW(nullptr, to_wide(text).c_str(), to_wide(title).c_str(),
                                     MB_OK | icon | MB_SETFOREGROUND | MB_TASKMODAL);
    if (answer == 0) throw std::runtime_error("MessageBoxW: " + last_error_message());
  }
};

}  // namespace

std::unique_ptr<platform::MessageBoxPort> make_message_boxes() {
  return std::make_unique<Win32MessageBoxes>();
}

}  // namespace orvane::win32
