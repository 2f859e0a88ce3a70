#pragma once

// The notification-area icon. The icon belongs to one thread, the one that runs its loop (on
// Windows a hidden window's message loop); every other thread describes a change and posts it, and
// the tray's own thread applies it, in the order in which the changes were posted.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

// An image loaded from an icon file, ready to be shown.
class TrayImage {
 public:
  virtual ~TrayImage() = default;
  // The file it was loaded from.
  virtual const std::string& path() const = 0;
};
using TrayImagePtr = std::shared_ptr<const TrayImage>;

// One entry of the icon's context menu.
struct TrayMenuItem {
  std::string text{};
  bool enabled = true;
  // Shown in bold; run when the user clicks the icon itself. At most one item should be default.
  bool is_default = false;
  // Run on the tray's thread when the user picks the item; empty: the item does nothing.
  std::function<void()> action{};
};

// A change of what the icon shows; absent members stay as they are.
struct TrayChange {
  std::optional<TrayImagePtr> image{};
  // The tooltip text.
  std::optional<std::string> title{};
  std::optional<std::vector<TrayMenuItem>> menu{};
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;

  // Shows the icon and runs its loop on the calling thread, which becomes the tray's thread, until
  // stop() is called; menu actions run inside it. Changes posted before are applied first. Runs
  // once.
  virtual void run() = 0;
  // Ends the loop and removes the icon. From any thread, also from a menu action; changes posted
  // before it are still applied, later ones are dropped.
  virtual void stop() = 0;
  // Posts a change to the tray's thread and returns at once; from any thread, also before run().
  virtual void update(TrayChange change) = 0;
};

// The notification area of the logon session.
class TrayPort {
 public:
  virtual ~TrayPort() = default;

  // Loads an icon file. Throws std::runtime_error, naming the file, when it cannot be loaded.
  virtual TrayImagePtr load_image(const std::string& path) = 0;
  // A new icon, not shown until its run(); its title is the name until a change sets one, and its
  // menu is empty. Throws std::runtime_error when the system has no notification area.
  virtual std::unique_ptr<TrayIcon> create_icon(const std::string& name, TrayImagePtr image) = 0;
};

}  // namespace orvane::platform
