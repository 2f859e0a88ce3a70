#include "platform/standin/ui_automation_standin.h"

#include <algorithm>
#include <stdexcept>

#include "platform/standin/desktop_state.h"

namespace orvane::standin {
namespace {

// COM's per-thread initialisation count.
thread_local int thread_preparations = 0;

void require_prepared_thread() {
  if (thread_preparations <= 0) throw std::runtime_error("CoInitialize has not been called.");
}

// The messages the automation client gives for the same situations.
[[noreturn]] void element_not_available() {
  throw std::runtime_error("The element is not available.");
}

const DesktopWindow& live_window(const DesktopState& state, platform::WindowHandle handle) {
  const DesktopWindow* w = state.find_window(handle);
  if (!w) element_not_available();
  if (w->uia_error) throw std::runtime_error(*w->uia_error);
  return *w;
}

class ThreadScope final : public platform::UiaThreadScope {
 public:
  ThreadScope() { ++thread_preparations; }
  ~ThreadScope() override { --thread_preparations; }
};

class EditElement final : public platform::UiaElement {
 public:
  EditElement(std::filesystem::path session, platform::WindowHandle window, std::size_t index,
              std::string name)
      : session_(std::move(session)), window_(window), index_(index), name_(std::move(name)) {}

  // An Edit control has no descendants.
  std::unique_ptr<platform::UiaElement> find_first_edit(std::string_view,
                                                        std::chrono::milliseconds) override {
    require_prepared_thread();
    return nullptr;
  }

  std::string value() override {
    require_prepared_thread();
    auto state = load_desktop(session_);
    const DesktopWindow& w = live_window(state, window_);
    if (index_ >= w.edits.size() || w.edits[index_].name != name_) element_not_available();
    return w.edits[index_].value;
  }

 private:
  std::filesystem::path session_;
  platform::WindowHandle window_;
  std::size_t index_;
  std::string name_;
};

class WindowElement final : public platform::UiaElement {
 public:
  WindowElement(std::filesystem::path session, Clock& clock, platform::WindowHandle window)
      : session_(std::move(session)), clock_(clock), window_(window) {}

  std::unique_ptr<platform::UiaElement> find_first_edit(std::string_view name,
                                                        std::chrono::milliseconds limit) override {
    require_prepared_thread();
    const SysTime deadline = clock_.now() + limit;
    int delay_ms = live_window(load_desktop(session_), window_).uia_delay_ms;
    if (delay_ms > 0) {
      // A tree that answers only after the limit has found nothing within it.
      if (std::chrono::milliseconds(delay_ms) >= limit) {
        clock_.sleep_for(limit);
        return nullptr;
      }
      clock_.sleep_for(std::chrono::milliseconds(delay_ms));
    }
    for (;;) {
      auto state = load_desktop(session_);
      const DesktopWindow& w = live_window(state, window_);
      for (std::size_t i = 0; i < w.edits.size(); ++i) {
        if (w.edits[i].name == name) {
          return std::make_unique<EditElement>(session_, window_, i, w.edits[i].name);
        }
      }
      const auto remaining = deadline - clock_.now();
      if (remaining <= SysTime::duration::zero()) return nullptr;
      clock_.sleep_for(std::min<Seconds>(remaining, StandinUiAutomation::SEARCH_POLL_INTERVAL));
    }
  }

  std::string value() override {
    require_prepared_thread();
    live_window(load_desktop(session_), window_);
    throw std::runtime_error("The requested pattern is not supported by the element.");
  }

 private:
  std::filesystem::path session_;
  Clock& clock_;
  platform::WindowHandle window_;
};

}  // namespace

StandinUiAutomation::StandinUiAutomation(std::filesystem::path session, Clock& clock)
    : session_(std::move(session)), clock_(clock) {}

std::unique_ptr<platform::UiaThreadScope> StandinUiAutomation::prepare_thread() {
  return std::make_unique<ThreadScope>();
}

std::unique_ptr<platform::UiaElement> StandinUiAutomation::element_from_window(
    platform::WindowHandle window) {
  require_prepared_thread();
  auto state = load_desktop(session_);
  const DesktopWindow* w = state.find_window(window);
  if (!w) throw std::runtime_error("The parameter is incorrect.");
  if (w->uia_error) throw std::runtime_error(*w->uia_error);
  if (!w->uia_element) return nullptr;
  return std::make_unique<WindowElement>(session_, clock_, window);
}

bool StandinUiAutomation::thread_prepared() {
  return thread_preparations > 0;
}

}  // namespace orvane::standin
