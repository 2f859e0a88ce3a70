#include "app/com_handlers/base_com_handler.h"

#include <stdexcept>

#include "utils/ascii_case.h"

namespace orvane {
namespace {

// The text after the last "." in lower case; empty without a ".". The whole remainder counts, so
// a URL with a query after the extension does not match.
std::string extension_of(const std::string& display_name) {
  auto dot = display_name.rfind('.');
  if (dot == std::string::npos) return {};
  return to_lower_ascii(std::string_view(display_name).substr(dot + 1));
}

}  // namespace

BaseComHandler::BaseComHandler(std::string prog_id_, std::set<std::string> file_extensions,
                               bool dispatch_fallback, AutomationRuntime& runtime, Logger& log)
    : prog_id(std::move(prog_id_)),
      _file_extensions(std::move(file_extensions)),
      _dispatch_fallback(dispatch_fallback),
      runtime_(runtime),
      log_(log) {}

std::optional<Json> BaseComHandler::call(const std::string& action, const Json& args) {
  if (action != "get_content")
    throw std::invalid_argument("'" + action + "' is not an operation of the " + prog_id +
                                " handler");
  bool init_com = true;
  if (args.is_object()) {
    for (const auto& [name, value] : args.items()) {
      if (name != "init_com")
        throw std::invalid_argument("get_content() got an unexpected keyword argument '" + name +
                                    "'");
      if (!value.is_boolean())
        throw std::invalid_argument("get_content() argument 'init_com' must be a truth value");
      init_com = value.get<bool>();
    }
  } else if (!args.is_null()) {
    throw std::invalid_argument("get_content() arguments must be named");
  }
  return get_content(init_com);
}

// The running instance registered for the ProgID, else (with the fall-back) a created object.
// A failed attach leaves the previous application object in place.
bool BaseComHandler::attach() {
  try {
    AutoObject active = runtime_.get_active_object(prog_id);
    if (!active) throw AutomationError("GetActiveObject returned an empty object");
    application_object = active;
    return true;
  } catch (const std::exception&) {
    if (!_dispatch_fallback) return false;
  }
  try {
    AutoObject created = runtime_.create_object(prog_id);
    if (!created) throw AutomationError("CoCreateInstance returned an empty object");
    application_object = created;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<Json> BaseComHandler::get_content(bool init_com) {
  try {
    if (init_com || !application_object) {
      if (!attach()) return std::nullopt;
    }

    // The active object can be a hidden background instance that registered first; prefer the
    // instance the user sees. Nothing here may stop the read: the attached object then stays.
    if (!_file_extensions.empty()) {
      try {
        if (!application_object.get("Visible").truthy()) {
          AutoObject visible = _find_visible_application();
          if (visible) application_object = visible;
        }
      } catch (const std::exception&) {
      }
    }

    AutoObject active = _get_active_object();
    if (!active) return std::nullopt;
    return _read_active_object(active);
  } catch (const std::exception& e) {
    log_.exception("Error reading content from %s: %s", prog_id, e.what());
  } catch (...) {
    log_.exception("Error reading content from %s: %s", prog_id, "unknown error");
  }
  return std::nullopt;
}

AutoObject BaseComHandler::_find_visible_application() {
  std::vector<std::string> names;
  try {
    names = runtime_.running_object_names();
  } catch (const std::exception& e) {
    log_.error("ROT enumeration failed for %s: %s", prog_id, e.what());
    return {};
  }
  for (const auto& name : names) {
    try {
      if (name.empty()) continue;
      if (!_file_extensions.contains(extension_of(name))) continue;
      AutoValue app = runtime_.bind_running_object(name).get("Application");
      if (app.is_object() && app.get("Visible").truthy()) return app.as_object();
    } catch (const std::exception&) {
      // This entry cannot be used; the next one may.
    }
  }
  return {};
}

}  // namespace orvane
