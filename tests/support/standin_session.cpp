#include "support/standin_session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/standin/journal.h"
#include "platform/standin/launcher_standin.h"
#include "platform/standin/message_box_standin.h"
#include "platform/standin/registry_standin.h"
#include "platform/standin/session.h"
#include "platform/standin/session_mutex_standin.h"
#include "platform/standin/tray_standin.h"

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

namespace {

StandinSession::TrayState tray_state_of(const Json& j) {
  StandinSession::TrayState t;
  t.event = j.value("event", "");
  t.visible = j.value("visible", false);
  if (j.contains("image") && j["image"].is_string()) t.image = j["image"].get<std::string>();
  t.title = j.value("title", "");
  for (const auto& item : j.value("menu", Json::array())) {
    t.menu.push_back(
        {item.value("text", ""), item.value("enabled", true), item.value("default", false)});
  }
  t.pid = j.value("pid", 0LL);
  t.seq = j.value("seq", std::uint64_t{0});
  return t;
}

}  // namespace

std::optional<StandinSession::TrayState> StandinSession::tray() const {
  auto j = standin::read_state(dir() / standin::TRAY_FILE);
  if (!j) return std::nullopt;
  return tray_state_of(*j);
}

std::vector<StandinSession::TrayState> StandinSession::tray_history() const {
  std::vector<TrayState> out;
  for (const auto& line : standin::read_journal(dir() / standin::TRAY_HISTORY_FILE)) {
    if (line.value("event", "") != "click") out.push_back(tray_state_of(line));
  }
  return out;
}

std::vector<StandinSession::TrayClick> StandinSession::tray_clicks() const {
  std::vector<TrayClick> out;
  for (const auto& line : standin::read_journal(dir() / standin::TRAY_HISTORY_FILE)) {
    if (line.value("event", "") != "click") continue;
    out.push_back({line["target"].is_string() ? line["target"].get<std::string>() : "",
                   line.value("text", ""), line.value("result", "")});
  }
  return out;
}

void StandinSession::request_click(Json request) {
  char name[32];
  std::snprintf(name, sizeof name, "%06d.json", next_click_++);
  standin::write_state(dir() / standin::TRAY_INPUT_DIR / name, request);
}

void StandinSession::click_menu_item(const std::string& text) {
  request_click(
      {{"version", standin::TRAY_FORMAT_VERSION}, {"target", "menu_item"}, {"text", text}});
}

void StandinSession::click_tray_icon() {
  request_click({{"version", standin::TRAY_FORMAT_VERSION}, {"target", "icon"}});
}

bool StandinSession::clicks_pending() const {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir() / standin::TRAY_INPUT_DIR, ec), end;
       !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (!name.starts_with('.') && name.ends_with(".json")) return true;
  }
  return false;
}

std::vector<StandinSession::MessageBoxRecord> StandinSession::message_boxes() const {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir() / standin::MESSAGE_BOX_DIR, ec), end;
       !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (!name.starts_with('.') && name.ends_with(".json")) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::vector<MessageBoxRecord> out;
  for (const auto& file : files) {
    auto j = standin::read_state(file);
    if (!j) continue;
    out.push_back({j->value("id", 0), j->value("kind", ""), j->value("title", ""),
                   j->value("text", ""), j->value("state", "") == "open"});
  }
  return out;
}

void StandinSession::close_message_box(int id) {
  const auto file = dir() / standin::MESSAGE_BOX_DIR / standin::message_box_file_name(id);
  auto j = standin::read_state(file);
  if (!j) throw std::out_of_range("no message box " + std::to_string(id) + " in the test session");
  (*j)["state"] = "closed";
  standin::write_state(file, *j);
}

std::vector<StandinSession::ProgramStart> StandinSession::programs_started() const {
  std::vector<ProgramStart> out;
  for (const auto& line : standin::read_journal(dir() / standin::LAUNCHER_FILE)) {
    if (line.value("kind", "") != "program") continue;
    out.push_back({line.value("path", ""),
                   line.value("args", Json::array()).get<std::vector<std::string>>()});
  }
  return out;
}

std::vector<std::string> StandinSession::urls_opened() const {
  std::vector<std::string> out;
  for (const auto& line : standin::read_journal(dir() / standin::LAUNCHER_FILE)) {
    if (line.value("kind", "") == "url") out.push_back(line.value("url", ""));
  }
  return out;
}

void StandinSession::set_launcher_fault(const std::string& operation,
                                        std::optional<std::string> message) {
  if (launcher_faults_.is_null()) {
    launcher_faults_ = Json{{"version", standin::LAUNCHER_FORMAT_VERSION}};
  }
  if (message) {
    launcher_faults_[operation] = *message;
  } else {
    launcher_faults_.erase(operation);
  }
  standin::write_state(dir() / standin::LAUNCHER_FAULTS_FILE, launcher_faults_);
}

bool StandinSession::mutex_held(const std::string& name) const {
  const auto file = dir() / standin::MUTEX_DIR / standin::mutex_file_name(name);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  ::close(fd);  // releases the probe's own lock
  return !free;
}

std::filesystem::path StandinSession::write_file(const std::string& name, const std::string& text) {
  return folder_.write(name, text);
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
