#include "startup.h"

#include <exception>

#include "platform/process_info.h"
#include "utils/exception_text.h"

namespace orvane {

void check_for_updates(platform::LauncherPort& launcher, Logger& log, bool packaged,
                       const std::filesystem::path& program_dir) {
  if (!packaged) return;
  const std::string updater = (program_dir / UPDATER_EXECUTABLE).string();
  if (!launcher.file_exists(updater)) return;
  try {
    // It inherits this environment, which holds the build's update-distribution settings.
    launcher.start_program(updater, {UPDATER_ARGUMENT});
  } catch (...) {
    log.error("Failed to launch updater: %s", exception_text(std::current_exception()));
  }
}

void run_app(TrayShell& shell, const StartupServer& server, const std::function<void()>& updates,
             Logger& log) {
  const int port = server.initialize_globals();
  log.debug("Globals initialized, port=%d", port);
  state::install_on_tracking_stopped([&shell] { shell._on_tracking_stopped(); });
  shell.setup_auth_event_listeners();
  // The token store's load-time warning reached no listener; now one exists.
  shell.queue_session_expiry_warning();
  state::install_update_menu([&shell] { shell.update_menu(); });
  state::set_icon(shell.setup_tray_icon());
  server.start_server_thread();
  log.debug("Server thread started on port %d", port);
  shell.start_ui_action_thread();
  updates();
  shell.check_startup_auth();
  shell.run_tray_loop();
}

void run_entry(const EntrySteps& steps) {
  Logger& log = *steps.log;
  log.debug("Orvane starting: runtime C++ %ld, packaged build: %s, pid: %d",
            static_cast<long>(__cplusplus), steps.packaged ? "True" : "False",
            platform::current_process_id());

  if (!steps.windows) {
    if (steps.packaged) {
      log.error("User attempted to start Orvane on a non-Windows computer with platform: %s",
                steps.system_name);
      try {
        steps.launcher->start_program("taskkill", {"/f", "/im", PROGRAM_IMAGE_NAME});
      } catch (...) {
        // taskkill exists only on Windows; the program ends by itself below.
        log.error("Cannot start taskkill: %s", exception_text(std::current_exception()));
      }
    } else {
      *steps.out << "cannot run this program on a non-Windows computer of platform: "
                 << steps.system_name << std::endl;
    }
    steps.end_process(0);
    return;
  }

  if (!steps.check_single_instance()) {
    log.warning("Another instance of Orvane is already running. Exiting.");
    if (!steps.packaged)
      *steps.out << "Another instance of Orvane is already running." << std::endl;
    steps.end_process(0);
    return;
  }

  steps.load_fallback_environment();
  steps.run_app();
}

}  // namespace orvane
