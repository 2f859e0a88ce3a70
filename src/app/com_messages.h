#pragma once

#include <string>

#include "app/app_name.h"
#include "utils/json_text.h"

namespace orvane {

// One content request to the worker.
struct InputQDict {
  AppName app = AppName::GENERIC;
  std::string action;
  Json args = Json::object();
};

// The worker's answer: success with `result` (JSON text) or failure with `error`.
struct OutputQDict {
  bool success = false;
  std::string result;  // OutputQSuccess
  std::string error;   // OutputQError
};

inline OutputQDict OutputQSuccess(std::string result) {
  return {true, std::move(result), {}};
}
inline OutputQDict OutputQError(std::string error) {
  return {false, {}, std::move(error)};
}

// What a tracker needs of the content broker. The broker `com_manager` implements it; tests of
// trackers can give their own.
class ContentBroker {
 public:
  virtual ~ContentBroker() = default;
  // Never throws; always answers with a response record.
  virtual OutputQDict send_request(AppName app, const std::string& action,
                                   const Json& args = Json::object()) = 0;
};

}  // namespace orvane
