#pragma once

#include <functional>
#include <memory>
#include <string>

namespace orvane {

// The tray icon object as the rest of the program sees it. The tray shell's icon implements it.
class IconProtocol {
 public:
  virtual ~IconProtocol() = default;
  // Replaces the icon's image with the icon file at `path`; throws when the file cannot be loaded.
  virtual void set_image(const std::string& path) = 0;
  virtual void set_title(const std::string& title) = 0;
  // Shows the icon and runs its event loop on the calling thread until stop().
  virtual void run() = 0;
  virtual void stop() = 0;
};

// Shared tray state: reachable from every unit, filled by the start-up sequence. Every read and
// write is atomic.
namespace state {

std::shared_ptr<IconProtocol> icon();
void set_icon(std::shared_ptr<IconProtocol> icon);

// Installs the tray shell's refresh. update_menu() before that throws std::logic_error.
void install_update_menu(std::function<void()> update);
void update_menu();

// The tray's signed-out look: the themed "Cross" image on the shared tray icon, then the shared
// update_menu. Throws when the icon does not exist yet or either step fails.
void show_signed_out_tray();

// The callback for the end of tracking; absent until installed.
void install_on_tracking_stopped(std::function<void()> callback);
std::function<void()> on_tracking_stopped();

}  // namespace state
}  // namespace orvane
