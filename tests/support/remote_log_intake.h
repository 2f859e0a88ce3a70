#pragma once

// Remote logging to a log intake on a loopback port (a scripted server), for tests of what reaches
// the log service, from this process or from one of its own (header only: it builds wherever the
// scripted server does).

#include <string>
#include <vector>

#include "logs/custom_logger.h"
#include "support/scripted_http_server.h"
#include "utils/json_text.h"

namespace orvane::test {

// Where the remote log handler posts on its intake.
inline constexpr const char* kLogIntakePath = "/api/v2/logs";

// A logger that posts every record to `intake_url` with the key "test-api-key", as a process's
// loggers post to Datadog's intake when DD_API_KEY is set, and writes nothing to the console.
inline LoggerOptions remote_logger_options(const std::string& name, const std::string& intake_url) {
  LoggerOptions options;
  options.name = name;
  options.console = false;
  options.dd_api_key = "test-api-key";
  options.intake_url = intake_url;
  return options;
}

// That logger, never destroyed: it lasts until the process ends, as theirs do.
inline ConfiguredLogger& lasting_remote_logger(const std::string& name,
                                               const std::string& intake_url) {
  return *_make_logger(remote_logger_options(name, intake_url)).release();
}

// The messages of the records posted to the intake, in the order they arrived.
inline std::vector<std::string> posted_log_messages(const ScriptedHttpServer& intake) {
  std::vector<std::string> messages;
  for (const auto& post : intake.requests("POST", kLogIntakePath)) {
    messages.push_back(Json::parse(post.body).at(0).at("message").get<std::string>());
  }
  return messages;
}

}  // namespace orvane::test
