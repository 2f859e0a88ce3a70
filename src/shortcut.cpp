#include "shortcut.h"

#include <exception>
#include <stdexcept>

#include "app/activity_manager.h"
#include "utils/exception_text.h"

namespace orvane {
namespace {

std::string current_failure() {
  return exception_text(std::current_exception());
}

bool flag(const AuthEventData& data, const char* key) {
  return data.is_object() && data.contains(key) && data[key].is_boolean() && data[key].get<bool>();
}

// The data's text member, or `fallback` when it has none.
std::string text_or(const AuthEventData& data, const char* key, const std::string& fallback) {
  if (data.is_object() && data.contains(key) && data[key].is_string()) {
    return data[key].get<std::string>();
  }
  return fallback;
}

}  // namespace

// ---- ShellTrayIcon ----

void ShellTrayIcon::set_image(const std::string& path) {
  platform::TrayChange change;
  change.image = port_.load_image(path);
  post(std::move(change));
}

void ShellTrayIcon::set_title(const std::string& title) {
  platform::TrayChange change;
  change.title = title;
  post(std::move(change));
}

void ShellTrayIcon::set_menu(std::vector<platform::TrayMenuItem> menu) {
  platform::TrayChange change;
  change.menu = std::move(menu);
  post(std::move(change));
}

void ShellTrayIcon::run() {
  loop_thread_ = std::this_thread::get_id();
  icon_->run();
  loop_thread_ = std::thread::id{};
}

bool ShellTrayIcon::on_tray_thread() const {
  return loop_thread_.load() == std::this_thread::get_id();
}

ShellWaits ShellWaits::real() {
  ShellWaits w;
  w.wait_for_signal = [](ManualResetEvent& signal, Seconds limit) {
    return signal.wait_for(limit);
  };
  w.clock = &system_clock();
  return w;
}

// ---- construction ----

TrayShell::TrayShell(AuthManager& auth, ShellTracking tracking, ShellServerLink server,
                     platform::TrayPort& tray, platform::MessageBoxPort& boxes,
                     platform::LauncherPort& launcher, ShellWaits waits, TrayShellOptions options,
                     Logger& log)
    : auth_(auth),
      tracking_(std::move(tracking)),
      server_(std::move(server)),
      tray_(tray),
      boxes_(boxes),
      launcher_(launcher),
      waits_(std::move(waits)),
      options_(std::move(options)),
      log_(log) {
  if (!waits_.clock) waits_.clock = &system_clock();
}

TrayShell::~TrayShell() {
  closing_ = true;
  for (const auto& [type, id] : listeners_) auth_.remove_event_listener(type, id);
  std::vector<ShellThread> threads;
  {
    std::lock_guard lock(threads_mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads) {
    if (t.thread.joinable()) t.thread.join();
  }
}

void TrayShell::start_background(std::function<void()> body) {
  std::lock_guard lock(threads_mutex_);
  // Every sign-in and every start of tracking gets a thread: without this a long session would
  // pile up the finished ones until the process ends.
  std::erase_if(threads_, [](ShellThread& t) {
    if (!t.finished->load()) return false;
    t.thread.join();
    return true;
  });
  // Room first, so that nothing can fail between starting the thread and holding it.
  threads_.reserve(threads_.size() + 1);
  auto finished = std::make_unique<std::atomic<bool>>(false);
  std::atomic<bool>& done = *finished;
  ++running_threads_;
  try {
    std::thread thread([this, &done, body = std::move(body)] {
      body();
      --running_threads_;
      done = true;
    });
    threads_.push_back({std::move(thread), std::move(finished)});
  } catch (...) {
    --running_threads_;
    throw;
  }
}

std::size_t TrayShell::thread_objects() const {
  std::lock_guard lock(threads_mutex_);
  return threads_.size();
}

int TrayShell::shell_thread_count() {
  // The main thread and the threads this shell started that still run.
  return 1 + running_threads_.load();
}

// ---- the icon and its menu ----

std::shared_ptr<ShellTrayIcon> TrayShell::setup_tray_icon() {
  const char* name = auth_.is_authenticated() ? "Check" : "Cross";
  platform::TrayImagePtr image;
  try {
    image = tray_.load_image(options_.themed_icon_path(name));
  } catch (...) {
    log_.error("Failed to update icon image: %s", current_failure());
  }
  auto created = std::make_shared<ShellTrayIcon>(tray_, tray_.create_icon(TRAY_ICON_NAME, image));
  {
    std::lock_guard lock(icon_mutex_);
    icon_ = created;
  }
  update_menu();
  return created;
}

std::shared_ptr<ShellTrayIcon> TrayShell::icon() const {
  std::lock_guard lock(icon_mutex_);
  return icon_;
}

platform::TrayMenuItem TrayShell::item(std::string text, void (TrayShell::*action)(),
                                       bool is_default) {
  platform::TrayMenuItem menu_item;
  menu_item.text = text;
  menu_item.is_default = is_default;
  menu_item.action = [this, action, text] {
    try {
      (this->*action)();
    } catch (...) {
      log_.error("Error in menu action %s: %s", text, current_failure());
    }
  };
  return menu_item;
}

TrayShell::MenuState TrayShell::current_menu_state() {
  const auto disabled = [](std::string text) {
    platform::TrayMenuItem status;
    status.text = std::move(text);
    status.enabled = false;
    return status;
  };
  // The first state that applies wins.
  if (login_in_progress()) {
    return {"Cross",
            "Orvane — Logging in...",
            {disabled("Login in progress..."), item("Cancel Login", &TrayShell::cancel_login_menu),
             item("Quit", &TrayShell::quit_app)}};
  }
  if (!auth_.is_authenticated()) {
    return {"Cross",
            "Orvane — Not tracking",
            {item("Start", &TrayShell::on_login, true), item("Quit", &TrayShell::quit_app)}};
  }
  if (is_tracking_.load()) {
    return {"Check",
            "Orvane — Tracking",
            {disabled("Status: Tracking..."), item("Stop", &TrayShell::on_logout),
             item("Quit", &TrayShell::quit_app)}};
  }
  return {"Cross",
          "Orvane — Not tracking",
          {item("Resume Tracking", &TrayShell::_safe_start_tracking, true),
           item("Logout", &TrayShell::on_logout), item("Quit", &TrayShell::quit_app)}};
}

void TrayShell::update_menu() {
  const auto tray_icon = icon();
  if (!tray_icon) {
    log_.error("Icon is not set in state, cannot update menu");
    return;
  }
  MenuState state = current_menu_state();
  // Image, title and menu travel as one change, so the tray never shows a mix of two states.
  platform::TrayChange change;
  try {
    change.image = tray_icon->load_image(options_.themed_icon_path(state.icon_name));
  } catch (...) {
    log_.error("Failed to update icon image: %s", current_failure());
  }
  change.title = state.title;
  change.menu = std::move(state.items);
  tray_icon->post(std::move(change));
}

void TrayShell::refresh_if_icon() {
  if (icon()) update_menu();
}

// ---- message boxes ----

void TrayShell::show_box(platform::MessageBoxKind kind, const std::string& title,
                         const std::string& text) {
  boxes_.show(kind, title, text);
}

void TrayShell::show_browser_error_popup() {
  show_box(platform::MessageBoxKind::error, "Orvane Browser Error",
           "Failed to open browser for login.\n\nPlease manually navigate to the Orvane login page "
           "or try again.");
}

void TrayShell::show_login_error_popup(const std::string& error_msg) {
  show_box(platform::MessageBoxKind::error, "Orvane Login Error",
           "Login process failed:\n" + error_msg + "\n\nPlease try again or contact support.");
}

void TrayShell::show_login_required_popup() {
  show_box(platform::MessageBoxKind::warning, "Orvane Login Required",
           "Your session has expired. Please click the Orvane icon and select 'Login' to continue "
           "tracking.");
}

void TrayShell::show_token_expiry_warning(const std::string& message) {
  show_box(platform::MessageBoxKind::warning, "Orvane Session Expiring",
           message + "\n\nYou may need to log in again soon to continue tracking.");
}

// ---- authentication events ----

void TrayShell::setup_auth_event_listeners() {
  listeners_.emplace_back(
      AuthEventType::LOGIN_SUCCESS,
      auth_.add_event_listener(AuthEventType::LOGIN_SUCCESS,
                               [this](const AuthEventData& d) { on_auth_login_success(d); }));
  listeners_.emplace_back(
      AuthEventType::LOGOUT,
      auth_.add_event_listener(AuthEventType::LOGOUT,
                               [this](const AuthEventData& d) { on_auth_logout(d); }));
  listeners_.emplace_back(
      AuthEventType::TOKEN_REFRESH_FAILED,
      auth_.add_event_listener(AuthEventType::TOKEN_REFRESH_FAILED, [this](const AuthEventData& d) {
        on_auth_token_refresh_failed(d);
      }));
}

void TrayShell::on_auth_login_success(const AuthEventData& data) {
  log_.info("Authentication successful");
  append_ui_action("login_success", data);
}

void TrayShell::on_auth_logout(const AuthEventData& data) {
  append_ui_action("logout", data);
}

void TrayShell::on_auth_token_refresh_failed(const AuthEventData& data) {
  if (flag(data, "requires_login")) {
    log_.warning("Token refresh failed - user needs to login again");
    append_ui_action("refresh_failed", data);
  } else if (flag(data, "expires_soon")) {
    log_.warning("Refresh token expires soon: %s", text_or(data, "error", "Unknown"));
    expiry_warning_queued_ = true;
    append_ui_action("expires_soon", data);
  } else {
    log_.warning("Token refresh failed temporarily: %s", text_or(data, "error", "Unknown error"));
  }
}

void TrayShell::queue_session_expiry_warning() {
  if (expiry_warning_queued_.load() || !auth_.is_authenticated()) return;
  const TokenStatus status = auth_.get_token_status();
  if (!status.needs_reauth_soon) return;
  const double hours = status.refresh_expires_in ? *status.refresh_expires_in / 3600 : 0;
  Json data = Json::object();
  // The same event data as the token store's own warning at load.
  data["error"] = log_detail::format_printf("Refresh token expires in %.1f hours", hours);
  data["requires_login"] = false;
  data["expires_soon"] = true;
  on_auth_token_refresh_failed(data);
}

// ---- the user-interface action queue ----

void TrayShell::append_ui_action(std::string kind, Json data) {
  if (!data.is_object()) data = Json::object();
  std::lock_guard lock(ui_action_lock);
  pending_ui_actions_.push_back({std::move(kind), std::move(data)});
}

std::vector<UiAction> TrayShell::pending_ui_actions() const {
  std::lock_guard lock(ui_action_lock);
  return pending_ui_actions_;
}

void TrayShell::process_pending_ui_actions() {
  std::vector<UiAction> actions;
  {
    std::lock_guard lock(ui_action_lock);
    actions.swap(pending_ui_actions_);
  }
  for (const auto& action : actions) {
    try {
      handle_ui_action(action);
    } catch (...) {
      log_.error("Error processing UI action %s: %s", action.kind, current_failure());
    }
  }
}

void TrayShell::handle_ui_action(const UiAction& action) {
  if (action.kind == "login_success") {
    _safe_start_tracking();
  } else if (action.kind == "logout") {
    is_tracking_ = false;
    update_menu();
  } else if (action.kind == "refresh_failed") {
    update_menu();
    show_login_required_popup();
  } else if (action.kind == "expires_soon") {
    show_token_expiry_warning(text_or(action.data, "error", "Session will expire soon"));
  } else if (action.kind == "tracking_stopped") {
    if (is_tracking_.exchange(false)) update_menu();
  }
  // Any other kind is ignored.
}

void TrayShell::ui_action_processor() {
  while (!closing_.load()) {
    try {
      process_pending_ui_actions();
      waits_.clock->sleep_for(UI_ACTION_INTERVAL);
    } catch (...) {
      log_.error("UI action processor error: %s", current_failure());
      waits_.clock->sleep_for(UI_ACTION_ERROR_PAUSE);
    }
  }
}

void TrayShell::start_ui_action_thread() {
  start_background([this] { ui_action_processor(); });
}

// ---- menu actions ----

void TrayShell::on_login() {
  if (auth_.is_authenticated()) {
    log_.info("Already authenticated");
    return;
  }
  start_background([this] { _handle_login_flow(); });
}

void TrayShell::cancel_login_menu() {
  server_.login_cancelled.set();
  update_menu();
}

void TrayShell::start_tracking() {
  if (!is_tracking_.load()) {
    log_.info("Starting tracking...");
    try {
      if (tracking_.prepare) tracking_.prepare();
      start_background([this] {
        set_current_thread_name("TrackingThread");
        try {
          tracking_.run();
        } catch (...) {
          log_.error("Failed to initialize activity tracking: %s", current_failure());
        }
      });
      is_tracking_ = true;
      log_.info("Tracking thread started successfully");
      log_.debug("Active threads: %d", shell_thread_count());
    } catch (...) {
      log_.error("Failed to start tracking thread: %s", current_failure());
    }
  }
  update_menu();
}

void TrayShell::_safe_start_tracking() {
  try {
    start_tracking();
  } catch (...) {
    log_.error("Error starting tracking from UI processor: %s", current_failure());
    is_tracking_ = false;
    refresh_if_icon();
  }
}

void TrayShell::on_logout() {
  log_.info("User initiated logout");
  auth_.logout();
}

void TrayShell::quit_app() {
  log_.info("Quit requested");
  if (const auto tray_icon = icon()) {
    tray_icon->stop();
    if (tray_icon->on_tray_thread()) {
      quit_pending_ = true;
      return;
    }
  }
  finish_quit();
}

void TrayShell::run_tray_loop() {
  if (const auto tray_icon = icon()) tray_icon->run();
  if (quit_pending_.load()) finish_quit();
}

void TrayShell::finish_quit() {
  try {
    tracking_.cleanup();
  } catch (...) {
    log_.error("Error during cleanup: %s", current_failure());
  }
  try {
    tracking_.kill_worker();
  } catch (...) {
    // Ending the process ends the worker with it (its job), whatever happened here.
  }
  log_.info("Exiting");
  options_.end_process(0);
}

void TrayShell::_on_tracking_stopped() {
  append_ui_action("tracking_stopped", Json::object());
}

void TrayShell::check_startup_auth() {
  log_.info("Checking authentication state on startup...");
  try {
    if (auth_.get_valid_access_token()) {
      log_.info("Authentication valid on startup - starting tracking");
      start_tracking();
    } else {
      log_.info("No valid authentication on startup - prompting login");
      on_login();
    }
  } catch (...) {
    log_.error("Startup auth check failed: %s", current_failure());
    on_login();
  }
}

// ---- the sign-in flow ----

bool TrayShell::login_in_progress() const {
  return login_started_.load() && !server_.login_completed.is_set() &&
         !server_.login_cancelled.is_set();
}

std::string TrayShell::get_authorization_url() {
  return server_.authorization_url();
}

void TrayShell::open_in_browser(const std::string& url) {
  if (launcher_.file_exists(EDGE_EXECUTABLE_PATH)) {
    launcher_.start_program(EDGE_EXECUTABLE_PATH, {url});
  } else {
    launcher_.open_url(url);
  }
}

void TrayShell::_handle_login_flow() {
  try {
    login_started_ = true;
    server_.login_completed.clear();
    server_.login_cancelled.clear();
    refresh_if_icon();

    const std::string url = get_authorization_url();
    bool opened = false;
    try {
      open_in_browser(url);
      opened = true;
    } catch (...) {
      log_.error("Failed to open browser: %s", current_failure());
      show_browser_error_popup();
    }
    if (opened) _wait_for_login_with_progress();
  } catch (...) {
    const std::string failure = current_failure();
    log_.error("Login flow error: %s", failure);
    try {
      show_login_error_popup(failure);
    } catch (...) {
      log_.error("Login flow error: %s", current_failure());
    }
  }
  login_started_ = false;
  refresh_if_icon();
}

void TrayShell::_wait_for_login_with_progress() {
  server_.login_cancelled.clear();
  const Seconds limit{LOGIN_WAIT_TIMEOUT};
  const Seconds step{LOGIN_WAIT_STEP};
  for (Seconds counted{0}; counted < limit && !closing_.load(); counted += step) {
    if (waits_.wait_for_signal(server_.login_completed, step)) {
      log_.info("Login completed successfully");
      return;
    }
    if (server_.login_cancelled.is_set()) {
      log_.info("Login cancelled by user");
      return;
    }
  }
  if (closing_.load()) return;
  log_.info("Login wait timed out after 2 minutes; browser flow still active");
}

}  // namespace orvane
