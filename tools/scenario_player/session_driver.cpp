#include "session_driver.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "platform/standin/journal.h"
#include "platform/standin/session.h"
#include "platform/standin/tray_standin.h"

namespace orvane::scenario {

namespace fs = std::filesystem;

SessionDriver::SessionDriver(fs::path session)
    : session_(std::move(session)), desktop_(standin::load_desktop(session_)) {
  for (const auto& w : desktop_.windows) next_handle_ = std::max(next_handle_, w.handle + 0x10);
}

void SessionDriver::save() {
  standin::save_desktop(session_, desktop_);
}

platform::WindowHandle SessionDriver::handle_of(const std::string& id) const {
  const auto it = windows_.find(id);
  if (it == windows_.end()) throw std::runtime_error("no window \"" + id + "\" in the scenario");
  return it->second;
}

standin::DesktopWindow& SessionDriver::window(const std::string& id) {
  const auto handle = handle_of(id);
  for (auto& w : desktop_.windows) {
    if (w.handle == handle) return w;
  }
  throw std::runtime_error("window \"" + id + "\" is closed");
}

void SessionDriver::open_window(const std::string& id, platform::ProcessId pid,
                                const std::string& exe_name, const std::string& title,
                                std::optional<standin::EditControl> address_bar) {
  if (windows_.contains(id)) throw std::runtime_error("window \"" + id + "\" is open already");
  if (!desktop_.find_process(pid)) desktop_.processes.push_back({pid, exe_name, true});
  standin::DesktopWindow w;
  w.handle = next_handle_;
  next_handle_ += 0x10;
  w.pid = pid;
  w.title = title;
  if (address_bar) w.edits.push_back(*address_bar);
  windows_[id] = w.handle;
  desktop_.windows.push_back(std::move(w));
  desktop_.foreground = windows_[id];
  save();
}

void SessionDriver::focus(const std::string& id) {
  window(id);  // must still be open
  desktop_.foreground = handle_of(id);
  save();
}

void SessionDriver::set_title(const std::string& id, const std::string& title) {
  window(id).title = title;
  save();
}

void SessionDriver::set_edit(const std::string& id, const std::string& name,
                             const std::string& value) {
  auto& w = window(id);
  for (auto& e : w.edits) {
    if (e.name == name) {
      e.value = value;
      save();
      return;
    }
  }
  w.edits.push_back({name, value});
  save();
}

void SessionDriver::close_window(const std::string& id) {
  const auto handle = handle_of(id);
  std::erase_if(desktop_.windows, [&](const auto& w) { return w.handle == handle; });
  if (desktop_.foreground == handle) desktop_.foreground.reset();
  windows_.erase(id);
  save();
}

void SessionDriver::clear_foreground() {
  desktop_.foreground.reset();
  save();
}

void SessionDriver::give_input(std::chrono::milliseconds ago) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  desktop_.last_input_ms = (now - ago).count();
  save();
}

void SessionDriver::set_app_state(const std::string& prog_id, Json state) {
  if (!state.is_object()) throw std::runtime_error("the state of " + prog_id + " is no object");
  if (!state.contains("version")) {
    Json with_version = {{"version", 1}};
    for (auto& [key, value] : state.items()) with_version[key] = value;
    state = std::move(with_version);
  }
  standin::write_state(session_ / "com" / (prog_id + ".json"), state);
}

void SessionDriver::write_file(const fs::path& relative, const std::string& bytes) {
  if (relative.is_absolute() || relative.lexically_normal().string().starts_with(".."))
    throw std::runtime_error("a session file must lie inside the session: " + relative.string());
  const fs::path file = session_ / relative;
  fs::create_directories(file.parent_path());
  const fs::path temp = file.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
  fs::rename(temp, file);
}

void SessionDriver::request_click(Json request) {
  // Taken in name order: the time first keeps this run's clicks after any earlier ones.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  char name[64];
  std::snprintf(name, sizeof name, "%014lld-%04d.json", static_cast<long long>(ms), next_click_++);
  standin::write_state(session_ / standin::TRAY_INPUT_DIR / name, request);
}

void SessionDriver::click_menu_item(const std::string& text) {
  request_click(
      {{"version", standin::TRAY_FORMAT_VERSION}, {"target", "menu_item"}, {"text", text}});
}

void SessionDriver::click_icon() {
  request_click({{"version", standin::TRAY_FORMAT_VERSION}, {"target", "icon"}});
}

std::optional<Json> SessionDriver::tray() const {
  return standin::read_state(session_ / standin::TRAY_FILE);
}

std::vector<Json> SessionDriver::tray_history() const {
  return standin::read_journal(session_ / standin::TRAY_HISTORY_FILE);
}

Json read_offline_queue(const fs::path& appdata) {
  std::ifstream in(appdata / "Orvane" / "offline_queue.json", std::ios::binary);
  if (!in) return Json::array();
  try {
    Json records = Json::parse(in);
    return records.is_array() ? records : Json::array();
  } catch (const std::exception&) {
    return Json::array();  // being replaced right now
  }
}

}  // namespace orvane::scenario
