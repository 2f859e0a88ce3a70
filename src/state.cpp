#include "state.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "theme_utils.h"

namespace orvane::state {
namespace {

// One lock for the three members: they are written a handful of times at start-up and read from
// several threads afterwards. Callbacks are copied out and called without the lock held, so a
// callback may itself use the shared state.
struct Shared {
  std::mutex mutex;
  std::shared_ptr<IconProtocol> icon;
  std::function<void()> update_menu;
  std::function<void()> on_tracking_stopped;
};

Shared& shared() {
  // Never destroyed: threads that outlive main() may still read it.
  static Shared* s = new Shared;
  return *s;
}

}  // namespace

std::shared_ptr<IconProtocol> icon() {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  return s.icon;
}

void set_icon(std::shared_ptr<IconProtocol> icon) {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  s.icon = std::move(icon);
}

void install_update_menu(std::function<void()> update) {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  s.update_menu = std::move(update);
}

void update_menu() {
  std::function<void()> update;
  {
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    update = s.update_menu;
  }
  if (!update) throw std::logic_error("update_menu called before the tray installed it");
  update();
}

void install_on_tracking_stopped(std::function<void()> callback) {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  s.on_tracking_stopped = std::move(callback);
}

void show_signed_out_tray() {
  auto tray_icon = icon();
  if (!tray_icon) throw std::logic_error("the tray icon does not exist yet");
  tray_icon->set_image(get_themed_icon_path("Cross"));
  update_menu();
}

std::function<void()> on_tracking_stopped() {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  return s.on_tracking_stopped;
}

}  // namespace orvane::state
