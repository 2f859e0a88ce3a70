// The user's last input through GetLastInputInfo.
#include <windows.h>

#include <stdexcept>

#include "platform/win32/system_message_win.h"
#include "platform/win32/win32_backends.h"

namespace orvane::win32 {
namespace {

class Win32Input final : public platform::InputPort {
 public:
  std::optional<std::chrono::milliseconds> time_since_last_input() override {
    LASTINPUTINFO info{};
    info.cbSize = sizeof(info);
    if (!::GetLastInputInfo(&info))
      throw std::runtime_error("GetLastInputInfo: " + last_error_message());
    // Both counts are the low 32 bits of the milliseconds since boot: the unsigned difference
    // stays right across their wrap every 49.7 days.
    const DWORD since = ::GetTickCount() - info.dwTime;
    return std::chrono::milliseconds(since);
  }
};

}  // namespace

std::unique_ptr<platform::InputPort> make_input_port() {
  return std::make_unique<Win32Input>();
}

}  // namespace orvane::win32
