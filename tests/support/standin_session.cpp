#include "support/standin_session.h"

#include "platform/standin/registry_standin.h"
#include "platform/standin/session.h"

namespace orvane::test {

StandinSession::StandinSession() {
  registry_ =
      Json{{"version", standin::REGISTRY_FORMAT_VERSION}, {"HKEY_CURRENT_USER", Json::object()}};
  save();
  save_registry();
}

void StandinSession::save() {
  standin::save_desktop(dir(), desktop_);
}

void StandinSession::add_process(platform::ProcessId pid, std::string exe_name, bool running) {
  for (auto& p : desktop_.processes) {
    if (p.pid == pid) {
      p.exe_name = std::move(exe_name);
      p.running = running;
      save();
      return;
    }
  }
  desktop_.processes.push_back({pid, std::move(exe_name), running});
  save();
}

void StandinSession::set_process_running(platform::ProcessId pid, bool running) {
  for (auto& p : desktop_.processes) {
    if (p.pid == pid) p.running = running;
  }
  save();
}

void StandinSession::remove_process(platform::ProcessId pid) {
  std::erase_if(desktop_.processes, [&](const auto& p) { return p.pid == pid; });
  save();
}

platform::WindowHandle StandinSession::add_window(standin::DesktopWindow w) {
  if (w.handle == 0) {
    w.handle = next_handle_;
    next_handle_ += 0x10;
  }
  auto handle = w.handle;
  desktop_.windows.push_back(std::move(w));
  save();
  return handle;
}

platform::WindowHandle StandinSession::open_window(platform::ProcessId pid, std::string exe_name,
                                                   std::string title,
                                                   std::vector<standin::EditControl> edits) {
  if (!desktop_.find_process(pid)) desktop_.processes.push_back({pid, std::move(exe_name), true});
  standin::DesktopWindow w;
  w.pid = pid;
  w.title = std::move(title);
  w.edits = std::move(edits);
  auto handle = add_window(std::move(w));
  set_foreground(handle);
  return handle;
}

platform::WindowHandle StandinSession::open_browser(platform::ProcessId pid, std::string exe_name,
                                                    std::string title, std::string address_bar_name,
                                                    std::string address) {
  return open_window(pid, std::move(exe_name), std::move(title),
                     {{std::move(address_bar_name), std::move(address)}});
}

void StandinSession::set_foreground(std::optional<platform::WindowHandle> w) {
  desktop_.foreground = w;
  save();
}

void StandinSession::set_title(platform::WindowHandle w, std::string title) {
  window(w).title = std::move(title);
  save();
}

void StandinSession::set_edit(platform::WindowHandle w, const std::string& name,
                              std::string value) {
  auto& win = window(w);
  for (auto& e : win.edits) {
    if (e.name == name) {
      e.value = std::move(value);
      save();
      return;
    }
  }
  win.edits.push_back({name, std::move(value)});
  save();
}

void StandinSession::remove_window(platform::WindowHandle w) {
  std::erase_if(desktop_.windows, [&](const auto& x) { return x.handle == w; });
  save();
}

standin::DesktopWindow& StandinSession::window(platform::WindowHandle w) {
  for (auto& x : desktop_.windows) {
    if (x.handle == w) return x;
  }
  throw std::out_of_range("no window " + std::to_string(w) + " in the test session");
}

void StandinSession::set_registry_value(const std::string& key_path, const std::string& value_name,
                                        Json value) {
  registry_["HKEY_CURRENT_USER"][key_path][value_name] = std::move(value);
  save_registry();
}

void StandinSession::remove_registry_value(const std::string& key_path,
                                           const std::string& value_name) {
  auto& hive = registry_["HKEY_CURRENT_USER"];
  if (hive.contains(key_path)) hive[key_path].erase(value_name);
  save_registry();
}

void StandinSession::remove_registry_key(const std::string& key_path) {
  registry_["HKEY_CURRENT_USER"].erase(key_path);
  save_registry();
}

void StandinSession::save_registry() {
  standin::write_state(dir() / standin::REGISTRY_FILE, registry_);
}

void StandinSession::write_file(const std::string& name, const std::string& text) {
  folder_.write(name, text);
}

void StandinSession::export_environment() {
  if (exported_env_) {
    exported_env_->set(dir().c_str());
  } else {
    exported_env_.emplace("ORVANE_DESKTOP", dir().c_str());
  }
}

std::string ObservedWindows::window_title(platform::WindowHandle w) {
  // The hook runs whether the read succeeded or failed.
  auto after = [this] {
    const int n = ++title_reads_;
    if (after_title_read) after_title_read(n);
  };
  std::string title;
  try {
    title = inner_.window_title(w);
  } catch (...) {
    after();
    throw;
  }
  after();
  return title;
}

}  // namespace orvane::test
