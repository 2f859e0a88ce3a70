#pragma once

// What runs when the program starts: the entry's steps (configuration in place, the refusal of a
// computer that is not Windows, the single instance) and the start-up sequence of the tray shell,
// whose last step gives the main thread to the tray icon's loop.

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "logs/custom_logger.h"
#include "platform/launcher.h"
#include "shortcut.h"

namespace orvane {

inline constexpr const char* UPDATER_EXECUTABLE = "OrvaneUpdater.exe";
inline constexpr const char* UPDATER_ARGUMENT = "/silentall";
inline constexpr const char* PROGRAM_IMAGE_NAME = "Orvane.exe";

// Starts the updater beside the executable with "/silentall", without waiting, in the packaged
// build only; a missing updater is skipped silently.
void check_for_updates(platform::LauncherPort& launcher, Logger& log, bool packaged,
                       const std::filesystem::path& program_dir);

// What the start-up sequence takes from the local server.
struct StartupServer {
  // Clears the shared icon, builds the server application, chooses the port (this may end the
  // process) and makes the extension token; returns the port.
  std::function<int()> initialize_globals;
  // Creates and starts the server thread on the chosen port.
  std::function<void()> start_server_thread;
};

// The start-up sequence on the main thread. Fills the shared tray state (state.h) from `shell`;
// returns when the tray icon's loop has ended.
void run_app(TrayShell& shell, const StartupServer& server, const std::function<void()>& updates,
             Logger& log);

// The entry's steps after the configuration sources are in place, in their order.
struct EntrySteps {
  bool packaged = false;
  // From the backends: whether this is Windows (or a stand-in session), and the system's name.
  bool windows = false;
  std::string system_name;
  platform::LauncherPort* launcher = nullptr;
  Logger* log = nullptr;
  std::ostream* out = nullptr;
  std::function<bool()> check_single_instance;
  std::function<void()> load_fallback_environment;
  std::function<void()> run_app;
  // Ends the process; does not return in the program.
  std::function<void(int status)> end_process;
};

// The debug line, the refusal of a computer that is not Windows, the single instance, the fallback
// .env, then run_app. Ends the process with status 0 where the entry says so.
void run_entry(const EntrySteps& steps);

}  // namespace orvane
