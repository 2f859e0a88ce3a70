// The tray contract (tests/contract/tray_contract.h) on the stand-in session: what the icon shows
// is the session's tray.json, and the clicks are requests in its inbox.
#include "contract/tray_contract.h"

#include "platform/standin/tray_standin.h"
#include "support/standin_session.h"

namespace orvane::contract {
namespace {

struct StandinTrayBackend {
  // No text of a menu in the contract: a click request behind the test's own, taken once the
  // tray has handled the one before it.
  static constexpr const char* FOLLOWER = "(no item has this text)";

  test::StandinSession session;

  std::unique_ptr<platform::TrayPort> make() {
    return std::make_unique<standin::StandinTray>(session.dir(), std::chrono::milliseconds(2));
  }
  std::string icon_name() { return "Orvane"; }
  std::string icon_file() { return session.write_file("Check.ico", "check").string(); }
  std::filesystem::path folder() { return session.dir(); }

  bool showing() {
    const auto shown = session.tray();
    return shown && shown->visible;
  }
  std::optional<std::string> title() {
    const auto shown = session.tray();
    return shown ? std::optional(shown->title) : std::nullopt;
  }
  std::vector<TrayShownItem> menu() {
    std::vector<TrayShownItem> out;
    if (const auto shown = session.tray()) {
      for (const auto& item : shown->menu)
        out.push_back({item.text, item.enabled, item.is_default});
    }
    return out;
  }

  void click_icon() {
    const auto taken = session.tray_clicks().size();
    session.click_tray_icon();
    wait_until_handled(taken);
  }
  void pick(const std::string& text) {
    const auto taken = session.tray_clicks().size();
    session.click_menu_item(text);
    wait_until_handled(taken);
  }

 private:
  // The tray takes one click at a time: once it took the follower, the click before it and its
  // action are done. A loop that the action ended takes nothing more.
  void wait_until_handled(std::size_t taken_before) {
    session.click_menu_item(FOLLOWER);
    EXPECT_TRUE(test::wait_until([&] {
      const auto clicks = session.tray_clicks();
      for (std::size_t i = taken_before; i < clicks.size(); ++i)
        if (clicks[i].text == FOLLOWER) return true;
      return !showing();
    })) << "the tray did not take the click";
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Standin, TrayContract, StandinTrayBackend);

}  // namespace
}  // namespace orvane::contract
