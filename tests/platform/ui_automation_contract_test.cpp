// The UI Automation contract (tests/contract/) on the stand-in session: windows and their Edit
// controls are written to the session's desktop, and searches wait on virtual time.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "contract/ui_automation_contract.h"
#include "platform/standin/ui_automation_standin.h"
#include "support/fake_clock.h"
#include "support/standin_session.h"

namespace orvane::contract {
namespace {

// Virtual time that runs an action the first time someone sleeps on it, as if it happened while a
// search was waiting.
class ActionClock final : public Clock {
 public:
  SysTime now() const override { return inner_.now(); }
  void sleep_for(Seconds d) override {
    inner_.sleep_for(d);
    if (on_first_sleep) std::exchange(on_first_sleep, nullptr)();
  }
  std::function<void()> on_first_sleep;

 private:
  test::FakeClock inner_;
};

struct StandinUiaBackend {
  test::StandinSession session;
  ActionClock clock;

  static const char* client_missing() { return nullptr; }
  std::unique_ptr<platform::UiAutomationPort> make() {
    return std::make_unique<standin::StandinUiAutomation>(session.dir(), clock);
  }
  platform::WindowHandle open_window(const std::vector<UiaControl>& controls) {
    const auto window = session.open_window(1, "firefox.exe", "t");
    for (const auto& control : controls) add_control(window, control);
    return window;
  }
  // The stand-in's tree holds a window's Edit controls only: another control is not in it.
  void add_control(platform::WindowHandle window, const UiaControl& control) {
    if (control.type != UiaControl::Type::edit) return;
    session.window(window).edits.push_back({control.name, control.value});
    session.save();
  }
  void set_edit(platform::WindowHandle window, const std::string& name, const std::string& value) {
    session.set_edit(window, name, value);
  }
  void close_window(platform::WindowHandle window) { session.remove_window(window); }
  void while_next_search_waits(std::function<void()> action) {
    clock.on_first_sleep = std::move(action);
  }
  std::chrono::nanoseconds now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now().time_since_epoch());
  }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Standin, UiAutomationContract, StandinUiaBackend);

}  // namespace orvane::contract
