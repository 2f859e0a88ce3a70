#pragma once

#include <atomic>
#include <cstdint>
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

  // --- tray.json, tray_history.jsonl, tray_input/ ---
  struct TrayItem {
    std::string text;
    bool enabled = true;
    bool is_default = false;
    bool operator==(const TrayItem&) const = default;
  };
  struct TrayState {
    std::string event;  // in the history: "created", "shown", "changed" or "hidden"
    bool visible = false;
    std::string image;  // the image file's path; empty: none
    std::string title;
    std::vector<TrayItem> menu;
    long long pid = 0;
    std::uint64_t seq = 0;
  };
  struct TrayClick {
    std::string target;  // "menu_item" or "icon"
    std::string text;
    std::string result;  // "ran", "disabled", "no such item", "no action", "no default item", ...
  };
  // What the tray shows now; absent before the program created its icon.
  std::optional<TrayState> tray() const;
  // Every state the tray wrote, in order.
  std::vector<TrayState> tray_history() const;
  // Every click the tray took, in order, with what became of it.
  std::vector<TrayClick> tray_clicks() const;
  // Clicks a menu item by its text, or the icon itself (its default item). The tray takes the
  // request at its next look into the inbox; tray_clicks() tells what became of it.
  void click_menu_item(const std::string& text);
  void click_tray_icon();
  // Whether click requests are still waiting to be taken.
  bool clicks_pending() const;

  // --- message_boxes/ ---
  struct MessageBoxRecord {
    int id = 0;
    std::string kind;  // "error" or "warning"
    std::string title;
    std::string text;  // lines separated by "\n"
    bool open = false;
    bool operator==(const MessageBoxRecord&) const = default;
  };
  // Every box shown in the session, open or closed, in the order shown.
  std::vector<MessageBoxRecord> message_boxes() const;
  // Closes the box as the user's OK would; the thread that shows it goes on.
  void close_message_box(int id);

  // --- launcher.jsonl, launcher_faults.json ---
  struct ProgramStart {
    std::string path;
    std::vector<std::string> args;
    bool operator==(const ProgramStart&) const = default;
  };
  std::vector<ProgramStart> programs_started() const;
  std::vector<std::string> urls_opened() const;
  // Makes "start_program" or "open_url" fail with the message; absent: work again.
  void set_launcher_fault(const std::string& operation, std::optional<std::string> message);

  // --- mutexes/ ---
  // Whether some process of the session holds the named mutex.
  bool mutex_held(const std::string& name) const;

  // Any other file of the session, written as given (for damaged or foreign files); returns its
  // path.
  std::filesystem::path write_file(const std::string& name, const std::string& text);

  // Points ORVANE_DESKTOP at this session until the end of the test (the previous value comes
  // back then). Process-wide ports choose their backend once, at their first use.
  void export_environment();

 private:
  void save_registry();

  TempDir folder_{"orvane-session"};
  standin::DesktopState desktop_;
  Json registry_;
  void request_click(Json request);

  platform::WindowHandle next_handle_ = 0x10010;
  int next_click_ = 1;
  Json launcher_faults_;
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
