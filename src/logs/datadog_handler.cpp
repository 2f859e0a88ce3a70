#include "logs/datadog_handler.h"

#include <stdexcept>

#include "platform/http_client.h"
#include "platform/process_info.h"

namespace orvane {

// Only the fixed start is matched by the regular expression; the user-name segment after it is
// found by a plain scan. libstdc++'s std::regex recurses once per character of a repeated class and
// runs out of stack on long segments, which would take the whole process down from the listener.
const std::regex& WIN_PATH_RE = *new std::regex(R"([A-Za-z]:\\Users\\)");

std::string _sanitize(std::string_view text) {
  std::string out;
  std::size_t copied = 0;  // text before this position is already in out
  std::size_t search = 0;
  std::cmatch match;
  while (search < text.size() &&
         std::regex_search(text.data() + search, text.data() + text.size(), match, WIN_PATH_RE)) {
    const std::size_t start = search + static_cast<std::size_t>(match.position(0));
    const std::size_t user = start + static_cast<std::size_t>(match.length(0));
    const std::size_t closing = text.find('\\', user);
    if (closing == std::string_view::npos) break;  // no closing backslash anywhere after it
    if (closing == user) {                         // empty user name: not a profile path here
      search = start + 1;
      continue;
    }
    out.append(text, copied, user - copied);
    out += "***";
    copied = closing;
    search = closing + 1;
  }
  out.append(text, copied, std::string_view::npos);
  return out;
}

std::string datadog_intake_url(std::string_view site) {
  return "https://http-intake.logs." + std::string(site) + "/api/v2/logs";
}

std::string read_host_name() {
  return platform::host_name();
}

DatadogHandler::DatadogHandler(std::string api_key, std::string site, std::string service,
                               std::string env, std::ostream& errors)
    : DatadogHandler(IntakeUrl{datadog_intake_url(site)}, std::move(api_key), std::move(service),
                     std::move(env), errors) {}

DatadogHandler::DatadogHandler(IntakeUrl intake_url, std::string api_key, std::string service,
                               std::string env, std::ostream& errors)
    : intake_url_(std::move(intake_url.value)),
      api_key_(std::move(api_key)),
      service_(std::move(service)),
      env_(std::move(env)),
      hostname_(read_host_name()),
      errors_(errors) {}

DatadogHandler::~DatadogHandler() = default;

Json DatadogHandler::build_record(const LogRecord& record) const {
  Json out = Json::object();
  out["message"] = _sanitize(record.message);
  out["ddsource"] = kDatadogSource;
  out["service"] = service_;
  out["status"] = level_status(record.level);
  out["hostname"] = hostname_;
  out["ddtags"] = "env:" + env_;
  out["logger.name"] = record.logger_name;
  if (!record.user_id.empty() && record.user_id != "unknown") out["usr.id"] = record.user_id;
  if (record.exception) {
    out["error.stack"] = _sanitize(record.exception->stack);
    if (!record.exception->kind.empty()) out["error.kind"] = record.exception->kind;
  }
  return out;
}

void DatadogHandler::emit(const LogRecord& record) {
  const std::string body = to_json_text(Json::array({build_record(record)}));
  const platform::HttpHeaders headers{{"DD-API-KEY", api_key_},
                                      {"Content-Type", "application/json"}};
  // The response status is not examined: any answer counts as delivered.
  try {
    platform::http_exchange("POST", intake_url_, headers, body, {}, kDatadogPostTimeout,
                            platform::ResponseBody::discarded);
  } catch (const platform::HttpTransportError& e) {
    throw std::runtime_error("Datadog log post to " + intake_url_ + " failed: " + e.what());
  }
}

void DatadogHandler::handle(const LogRecord& record) noexcept {
  try {
    emit(record);
  } catch (const std::exception& e) {
    handle_error(record, e.what());
  } catch (...) {
    handle_error(record, "unknown failure");
  }
}

void DatadogHandler::handle_error(const LogRecord& record, std::string_view reason) noexcept {
  try {
    std::string text = "--- Logging error ---\n";
    text += reason;
    text += "\nRecord: ";
    text += level_name(record.level);
    text += " ";
    text += record.logger_name;
    text += ": ";
    text += record.message;
    text += "\n";
    errors_ << text << std::flush;
  } catch (...) {
  }
}

}  // namespace orvane
