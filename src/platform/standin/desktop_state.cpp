#include "platform/standin/desktop_state.h"

#include <limits>
#include <stdexcept>

#include "platform/standin/session.h"

namespace orvane::standin {
namespace {

[[noreturn]] void bad(const std::string& where, const std::string& what) {
  throw std::runtime_error(std::string(DESKTOP_FILE) + ": " + where + ": " + what);
}

const Json* member(const Json& obj, const char* name, const std::string& where) {
  if (!obj.is_object()) bad(where, "expected an object");
  auto it = obj.find(name);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

template <class T>
T unsigned_member(const Json& obj, const char* name, const std::string& where, bool required) {
  const Json* v = member(obj, name, where);
  if (!v) {
    if (required) bad(where, std::string("missing \"") + name + "\"");
    return 0;
  }
  // Written files hold non-negative integers as unsigned; values built in memory may be signed.
  const bool non_negative =
      v->is_number_integer() && (v->is_number_unsigned() || v->get<std::int64_t>() >= 0);
  if (!non_negative ||
      v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
    bad(where, std::string("\"") + name + "\" must be a non-negative integer");
  }
  return static_cast<T>(v->get<std::uint64_t>());
}

std::string text_member(const Json& obj, const char* name, const std::string& where) {
  const Json* v = member(obj, name, where);
  if (!v) return {};
  if (!v->is_string()) bad(where, std::string("\"") + name + "\" must be a string");
  return v->get<std::string>();
}

std::optional<std::string> optional_text(const Json& obj, const char* name,
                                         const std::string& where) {
  if (!member(obj, name, where)) return std::nullopt;
  return text_member(obj, name, where);
}

bool bool_member(const Json& obj, const char* name, const std::string& where, bool fallback) {
  const Json* v = member(obj, name, where);
  if (!v) return fallback;
  if (!v->is_boolean()) bad(where, std::string("\"") + name + "\" must be true or false");
  return v->get<bool>();
}

const Json* array_member(const Json& obj, const char* name, const std::string& where) {
  const Json* v = member(obj, name, where);
  if (v && !v->is_array()) bad(where, std::string("\"") + name + "\" must be an array");
  return v;
}

}  // namespace

const DesktopWindow* DesktopState::find_window(platform::WindowHandle handle) const {
  for (const auto& w : windows) {
    if (w.handle == handle) return &w;
  }
  return nullptr;
}

const DesktopProcess* DesktopState::find_process(platform::ProcessId pid) const {
  for (const auto& p : processes) {
    if (p.pid == pid) return &p;
  }
  return nullptr;
}

DesktopState parse_desktop(const Json& json) {
  const std::string top = "top level";
  const Json* version = member(json, "version", top);
  if (!version || !version->is_number_integer() ||
      version->get<std::int64_t>() != DESKTOP_FORMAT_VERSION) {
    bad(top, "unsupported \"version\" (this program reads version " +
                 std::to_string(DESKTOP_FORMAT_VERSION) + ")");
  }

  DesktopState state;
  if (member(json, "foreground", top)) {
    auto handle = unsigned_member<platform::WindowHandle>(json, "foreground", top, true);
    if (handle != 0) state.foreground = handle;
  }

  if (member(json, "last_input_ms", top))
    state.last_input_ms = unsigned_member<std::int64_t>(json, "last_input_ms", top, true);

  if (const Json* windows = array_member(json, "windows", top)) {
    for (std::size_t i = 0; i < windows->size(); ++i) {
      const Json& w = (*windows)[i];
      const std::string where = "windows[" + std::to_string(i) + "]";
      DesktopWindow window;
      window.handle = unsigned_member<platform::WindowHandle>(w, "handle", where, true);
      if (window.handle == 0) bad(where, "\"handle\" must not be 0");
      window.pid = unsigned_member<platform::ProcessId>(w, "pid", where, true);
      window.title = text_member(w, "title", where);
      window.title_error = optional_text(w, "title_error", where);
      window.uia_element = bool_member(w, "uia_element", where, true);
      window.uia_delay_ms = unsigned_member<int>(w, "uia_delay_ms", where, false);
      window.uia_error = optional_text(w, "uia_error", where);
      if (const Json* edits = array_member(w, "edits", where)) {
        for (std::size_t j = 0; j < edits->size(); ++j) {
          const std::string ewhere = where + ".edits[" + std::to_string(j) + "]";
          window.edits.push_back({text_member((*edits)[j], "name", ewhere),
                                  text_member((*edits)[j], "value", ewhere)});
        }
      }
      state.windows.push_back(std::move(window));
    }
  }

  if (const Json* processes = array_member(json, "processes", top)) {
    for (std::size_t i = 0; i < processes->size(); ++i) {
      const Json& p = (*processes)[i];
      const std::string where = "processes[" + std::to_string(i) + "]";
      DesktopProcess process;
      process.pid = unsigned_member<platform::ProcessId>(p, "pid", where, true);
      process.exe_name = text_member(p, "exe_name", where);
      process.running = bool_member(p, "running", where, true);
      state.processes.push_back(std::move(process));
    }
  }
  return state;
}

Json desktop_to_json(const DesktopState& state) {
  Json out = Json::object();
  out["version"] = DESKTOP_FORMAT_VERSION;
  out["foreground"] = state.foreground ? Json(*state.foreground) : Json(nullptr);
  if (state.last_input_ms) out["last_input_ms"] = *state.last_input_ms;
  out["windows"] = Json::array();
  for (const auto& w : state.windows) {
    Json jw = {{"handle", w.handle}, {"pid", w.pid}, {"title", w.title}};
    if (w.title_error) jw["title_error"] = *w.title_error;
    if (!w.uia_element) jw["uia_element"] = false;
    jw["edits"] = Json::array();
    for (const auto& e : w.edits) jw["edits"].push_back({{"name", e.name}, {"value", e.value}});
    if (w.uia_delay_ms) jw["uia_delay_ms"] = w.uia_delay_ms;
    if (w.uia_error) jw["uia_error"] = *w.uia_error;
    out["windows"].push_back(std::move(jw));
  }
  out["processes"] = Json::array();
  for (const auto& p : state.processes) {
    out["processes"].push_back({{"pid", p.pid}, {"exe_name", p.exe_name}, {"running", p.running}});
  }
  return out;
}

DesktopState load_desktop(const std::filesystem::path& session) {
  auto json = read_state(session / DESKTOP_FILE);
  if (!json) return {};
  return parse_desktop(*json);
}

void save_desktop(const std::filesystem::path& session, const DesktopState& state) {
  write_state(session / DESKTOP_FILE, desktop_to_json(state));
}

}  // namespace orvane::standin
