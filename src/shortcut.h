#pragma once

// The tray shell: the notification-area icon and its four menu states, the message boxes, the
// sign-in flow started from the menu (browser, a 120-second wait in 5-second steps, cancelling),
// starting tracking, signing out and quitting. Authentication events, which arrive on whatever
// thread raised them, only append to a locked list of pending user-interface actions; one thread
// drains it every 100 milliseconds and shows the boxes.
//
// The shell is built over its collaborators, so a test builds a fresh one; the program builds the
// process-wide one (tray_shell(), app/program.cpp).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "auth_manager.h"
#include "logs/custom_logger.h"
#include "platform/launcher.h"
#include "platform/message_box.h"
#include "platform/tray.h"
#include "state.h"
#include "utils/clock.h"
#include "utils/json_text.h"
#include "utils/manual_reset_event.h"

namespace orvane {

inline constexpr const char* TRAY_ICON_NAME = "Orvane";
inline constexpr const char* EDGE_EXECUTABLE_PATH =
    "C:/Program Files (x86)/Microsoft/Edge/Application/msedge.exe";
inline constexpr std::chrono::seconds LOGIN_WAIT_TIMEOUT{120};
inline constexpr std::chrono::seconds LOGIN_WAIT_STEP{5};
inline constexpr std::chrono::milliseconds UI_ACTION_INTERVAL{100};
inline constexpr std::chrono::seconds UI_ACTION_ERROR_PAUSE{1};

// The tray icon of the shell: the port's icon with the image loader beside it. Changes are posted
// to the tray's own thread; nothing here touches the icon from the caller's thread.
class ShellTrayIcon final : public IconProtocol {
 public:
  ShellTrayIcon(platform::TrayPort& port, std::unique_ptr<platform::TrayIcon> icon)
      : port_(port), icon_(std::move(icon)) {}

  // Throws when the icon file cannot be loaded; the image shown stays as it is then.
  void set_image(const std::string& path) override;
  void set_title(const std::string& title) override;
  void set_menu(std::vector<platform::TrayMenuItem> menu);
  // One change, applied by the tray as a whole.
  void post(platform::TrayChange change) { icon_->update(std::move(change)); }
  platform::TrayImagePtr load_image(const std::string& path) { return port_.load_image(path); }
  void run() override;
  void stop() override { icon_->stop(); }
  // Whether the caller is the thread that runs the icon's loop (a menu action).
  bool on_tray_thread() const;

 private:
  platform::TrayPort& port_;
  std::unique_ptr<platform::TrayIcon> icon_;
  std::atomic<std::thread::id> loop_thread_{};
};

// What the shell runs of the tracking lifecycle and the content broker.
struct ShellTracking {
  // Called on the thread that starts tracking, before the tracking thread exists (the lifecycle's
  // first use, which installs the signal handlers only on the main thread); may throw. Optional.
  std::function<void()> prepare;
  // The lifecycle's start_tracking: runs tracking until it ends, blocking the calling thread.
  std::function<void()> run;
  // The lifecycle's clean-up at Quit; may throw.
  std::function<void()> cleanup;
  // Kills the content worker when it exists and is still alive; may throw.
  std::function<void()> kill_worker;
};

// What the shell takes from the local server: the two sign-in signals and the authorisation URL
// for the server's port.
struct ShellServerLink {
  ManualResetEvent& login_completed;
  ManualResetEvent& login_cancelled;
  // get_vantrel_authorization_url of the auth manager for the server's port; may throw.
  std::function<std::string()> authorization_url;
};

// How the shell waits. Production: the signal's own wait and the real clock; tests: virtual time.
struct ShellWaits {
  // Waits up to `limit` for the signal; true when it is set.
  std::function<bool(ManualResetEvent&, Seconds limit)> wait_for_signal;
  Clock* clock = nullptr;  // the action thread's pauses

  static ShellWaits real();
};

struct TrayShellOptions {
  // The themed icon file of "Check" or "Cross"; read anew at every refresh.
  std::function<std::string(const std::string& icon_name)> themed_icon_path;
  // Ends the process with the status; does not return in the program.
  std::function<void(int status)> end_process;
};

// One pending user-interface action.
struct UiAction {
  std::string kind;
  Json data;
};

class TrayShell {
 public:
  TrayShell(AuthManager& auth, ShellTracking tracking, ShellServerLink server,
            platform::TrayPort& tray, platform::MessageBoxPort& boxes,
            platform::LauncherPort& launcher, ShellWaits waits, TrayShellOptions options,
            Logger& log);
  // Ends the shell's threads (tests; the program's shell is never destroyed): the action thread
  // stops, login waits end, and every thread the shell started is joined, so the tracking the
  // shell started must be able to end.
  ~TrayShell();
  TrayShell(const TrayShell&) = delete;
  TrayShell& operator=(const TrayShell&) = delete;

  // ---- the icon and its menu ----
  // Creates the icon "Orvane" with the themed "Check" image when signed in, else "Cross", holds
  // it, and refreshes it at once. Not shown until its run().
  std::shared_ptr<ShellTrayIcon> setup_tray_icon();
  std::shared_ptr<ShellTrayIcon> icon() const;
  // Brings image, title and menu in line with the current state; never throws.
  void update_menu();

  // ---- message boxes (each blocks the calling thread until closed) ----
  void show_browser_error_popup();
  void show_login_error_popup(const std::string& error_msg);
  void show_login_required_popup();
  void show_token_expiry_warning(const std::string& message);

  // ---- authentication events ----
  void setup_auth_event_listeners();
  void on_auth_login_success(const AuthEventData& data);
  void on_auth_logout(const AuthEventData& data);
  void on_auth_token_refresh_failed(const AuthEventData& data);
  // The token store warns about a refresh token close to expiry while it loads, before any
  // listener exists. Called after the listeners are registered: queues that warning when it still
  // applies. At most one such warning per start.
  void queue_session_expiry_warning();

  // ---- the user-interface action queue ----
  // The action thread's body: until the shell ends (in the program: the process).
  void ui_action_processor();
  // Starts ui_action_processor on a thread of its own.
  void start_ui_action_thread();
  void process_pending_ui_actions();
  void append_ui_action(std::string kind, Json data);
  std::vector<UiAction> pending_ui_actions() const;

  // ---- menu actions and start-up ----
  void on_login();
  void cancel_login_menu();
  void start_tracking();
  void _safe_start_tracking();
  void on_logout();
  // Stops the icon, runs the tracking clean-up, kills the worker and ends the process with 0. From
  // a menu action the icon is only removed once its loop has returned, so there the rest happens
  // in run_tray_loop, right after the loop.
  void quit_app();
  // The icon's loop on the calling thread, then the rest of a Quit asked for inside it.
  void run_tray_loop();
  void _on_tracking_stopped();
  // Start tracking when a valid access token can be had, else begin a sign-in.
  void check_startup_auth();

  // ---- the sign-in flow (on a login thread) ----
  void _handle_login_flow();
  void _wait_for_login_with_progress();

  bool is_tracking() const { return is_tracking_.load(); }
  // How many thread objects the shell holds: running, or finished and not yet joined.
  std::size_t thread_objects() const;
  // A sign-in counts as in progress while it has started and neither signal is set.
  bool login_in_progress() const;
  // Menu item texts and flags of the current state, as update_menu would show them.
  struct MenuState {
    std::string icon_name;
    std::string title;
    std::vector<platform::TrayMenuItem> items;
  };
  MenuState current_menu_state();

 private:
  std::string get_authorization_url();
  void open_in_browser(const std::string& url);
  void show_box(platform::MessageBoxKind kind, const std::string& title, const std::string& text);
  void handle_ui_action(const UiAction& action);
  void refresh_if_icon();
  // A menu item whose action catches and logs its own failures.
  platform::TrayMenuItem item(std::string text, void (TrayShell::*action)(),
                              bool is_default = false);
  // Starts `body` on a thread of its own, after joining the threads that have finished.
  void start_background(std::function<void()> body);
  void finish_quit();
  int shell_thread_count();

  AuthManager& auth_;
  ShellTracking tracking_;
  ShellServerLink server_;
  platform::TrayPort& tray_;
  platform::MessageBoxPort& boxes_;
  platform::LauncherPort& launcher_;
  ShellWaits waits_;
  TrayShellOptions options_;
  Logger& log_;

  std::atomic<bool> is_tracking_{false};
  std::atomic<bool> login_started_{false};
  std::atomic<bool> expiry_warning_queued_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> quit_pending_{false};

  mutable std::mutex icon_mutex_;
  std::shared_ptr<ShellTrayIcon> icon_;

  mutable std::mutex ui_action_lock;
  std::vector<UiAction> pending_ui_actions_;

  std::vector<std::pair<AuthEventType, AuthListenerId>> listeners_;

  // A thread the shell started. `finished` is the last thing its body sets, so joining it then
  // waits for nothing but the thread's exit.
  struct ShellThread {
    std::thread thread;
    std::unique_ptr<std::atomic<bool>> finished;
  };
  // Every thread the shell started and has not joined yet: a finished one is joined when the next
  // one starts, the rest by the destructor.
  mutable std::mutex threads_mutex_;
  std::vector<ShellThread> threads_;
  std::atomic<int> running_threads_{0};
};

}  // namespace orvane
