#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/standin/desktop_state.h"
#include "platform/windows_port.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "utils/json_text.h"

namespace orvane::test {

// A fresh stand-in session folder for one test, removed again at the end. The desktop and the
// registry are kept here and written to the folder after every change, so a backend or a program
// reading the folder sees each change at its next call.
class StandinSession {
 public:
  StandinSession();
  StandinSession(const StandinSession&) = delete;
  StandinSession& operator=(const StandinSession&) = delete;

  const std::filesystem::path& dir() const { return folder_.path(); }

  // --- desktop.json ---
  // The desktop as last written; change it and call save() for anything the helpers below lack.
  standin::DesktopState& desktop() { return desktop_; }
  void save();

  void add_process(platform::ProcessId pid, std::string exe_name, bool running = true);
  void set_process_running(platform::ProcessId pid, bool running);
  void remove_process(platform::ProcessId pid);

  // Adds the window (a fresh handle when its handle is 0) and returns its handle.
  platform::WindowHandle add_window(standin::DesktopWindow window);
  // Adds a window of the process (and the process when it is not known yet) and brings it to the
  // front.
  platform::WindowHandle open_window(platform::ProcessId pid, std::string exe_name,
                                     std::string title,
                                     std::vector<standin::EditControl> edits = {});
  // A browser window with one address bar of the given name and text, brought to the front.
  platform::WindowHandle open_browser(platform::ProcessId pid, std::string exe_name,
                                      std::string title, std::string address_bar_name,
                                      std::string address);
  void set_foreground(std::optional<platform::WindowHandle> window);
  void set_title(platform::WindowHandle window, std::string title);
  // Sets the text of the window's first Edit control of that name, adding one when there is none.
  void set_edit(platform::WindowHandle window, const std::string& name, std::string value);
  void remove_window(platform::WindowHandle window);
  // The window's entry in desktop(); throws when there is none.
  standin::DesktopWindow& window(platform::WindowHandle window);

  // --- registry.json ---
  // Sets a value below HKEY_CURRENT_USER: an unsigned integer is a REG_DWORD, a string a REG_SZ.
  void set_registry_value(const std::string& key_path, const std::string& value_name, Json value);
  void remove_registry_value(const std::string& key_path, const std::string& value_name);
  void remove_registry_key(const std::string& key_path);

  // Any other file of the session, written as given (for damaged or foreign files).
  void write_file(const std::string& name, const std::string& text);

  // Points ORVANE_DESKTOP at this session until the end of the test (the previous value comes
  // back then). Process-wide ports choose their backend once, at their first use.
  void export_environment();

 private:
  void save_registry();

  TempDir folder_{"orvane-session"};
  standin::DesktopState desktop_;
  Json registry_;
  platform::WindowHandle next_handle_ = 0x10010;
  std::optional<ScopedEnv> exported_env_;  // before folder_ goes, ORVANE_DESKTOP is put back
};

// A windows port that forwards to another and lets a test act between a tracker's samples: the
// hook runs on the calling thread after every title read (each browser or generic sample reads
// the title once), with the number of reads so far.
class ObservedWindows final : public platform::WindowsPort {
 public:
  explicit ObservedWindows(platform::WindowsPort& inner) : inner_(inner) {}

  std::function<void(int title_reads)> after_title_read;
  int title_reads() const { return title_reads_; }
  // How often the foreground was asked for: the dispatcher asks once a pass.
  int foreground_reads() const { return foreground_reads_; }

  std::optional<platform::WindowHandle> foreground_window() override {
    ++foreground_reads_;
    return inner_.foreground_window();
  }
  platform::ProcessId window_process_id(platform::WindowHandle w) override {
    return inner_.window_process_id(w);
  }
  std::string window_title(platform::WindowHandle w) override;
  std::string process_executable_name(platform::ProcessId pid) override {
    return inner_.process_executable_name(pid);
  }
  bool process_running(platform::ProcessId pid) override { return inner_.process_running(pid); }

 private:
  platform::WindowsPort& inner_;
  std::atomic<int> title_reads_{0};
  std::atomic<int> foreground_reads_{0};
};

}  // namespace orvane::test
