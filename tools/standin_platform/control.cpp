// The control routes and the text commands: both drive the same platform calls.
#include "standin_platform.h"

#include <httplib.h>

#include <sstream>
#include <stdexcept>

#include "http_answers.h"

namespace orvane::standin_platform {
namespace {

std::optional<int> optional_int(const Json& j, const char* name) {
  const auto it = j.find(name);
  if (it == j.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer())
    throw std::invalid_argument(std::string(name) + " must be an integer");
  return it->get<int>();
}

}  // namespace

void Platform::handle_control(const httplib::Request& req, httplib::Response& res) {
  const std::string what = req.path.substr(std::string_view(CONTROL_PREFIX).size());
  Json body = Json::object();
  if (!req.body.empty()) {
    try {
      body = Json::parse(req.body);
    } catch (const std::exception&) {
      answer_error(res, 400, "invalid_request", "the body is not JSON");
      return;
    }
    if (!body.is_object()) {
      answer_error(res, 400, "invalid_request", "the body is not a JSON object");
      return;
    }
  }
  try {
    const std::string& m = req.method;
    if (m == "GET" && what == "health") {
      answer_json(res, 200, Json{{"status", "ok"}});
    } else if (m == "GET" && what == "events") {
      answer_json(res, 200, events());
    } else if (m == "DELETE" && what == "events") {
      clear_events();
      answer_json(res, 200, Json{{"status", "ok"}});
    } else if (m == "GET" && what == "requests") {
      answer_json(res, 200, requests());
    } else if (m == "POST" && what == "fault") {
      const auto status = optional_int(body, "status");
      if (!status || *status < 100 || *status > 599)
        throw std::invalid_argument("status must be an HTTP status");
      set_fault(*status, optional_int(body, "count"),
                parse_target(body.value("target", std::string("events"))),
                body.value("body", std::string()));
      answer_json(res, 200, Json{{"status", "ok"}});
    } else if (m == "POST" && what == "slow") {
      const auto delay = optional_int(body, "delay_ms");
      if (!delay || *delay < 0) throw std::invalid_argument("delay_ms must be given");
      set_slow(std::chrono::milliseconds(*delay), optional_int(body, "count"),
               parse_target(body.value("target", std::string("all"))));
      answer_json(res, 200, Json{{"status", "ok"}});
    } else if (m == "POST" && what == "down") {
      const std::string mode = body.value("mode", std::string("hang"));
      const auto for_ms = optional_int(body, "for_ms");
      std::optional<std::chrono::milliseconds> duration;
      if (for_ms) duration = std::chrono::milliseconds(*for_ms);
      if (mode == "hang") {
        go_down(DownMode::hang, duration);
      } else if (mode == "refuse") {
        // Only the listening socket closes here; this connection still gets its answer.
        go_down(DownMode::refuse, duration);
      } else {
        throw std::invalid_argument("mode must be \"refuse\" or \"hang\"");
      }
      answer_json(res, 200, Json{{"status", "ok"}});
    } else if (m == "POST" && what == "up") {
      come_up();
      answer_json(res, 200, Json{{"status", "ok"}});
    } else if (m == "POST" && what == "reset") {
      reset();
      answer_json(res, 200, Json{{"status", "ok"}});
    } else if (m == "POST" && what == "authorize") {
      if (body.value("deny", false)) {
        set_authorize_error(body.value("error", std::string("access_denied")),
                            body.value("error_description", std::string()));
      } else {
        set_authorize_error(std::nullopt);
      }
      answer_json(res, 200, Json{{"status", "ok"}});
    } else if (m == "POST" && what == "tokens") {
      std::optional<std::chrono::seconds> lifetime;
      if (const auto s = optional_int(body, "expires_in")) lifetime = std::chrono::seconds(*s);
      answer_json(res, 200, issue_tokens(lifetime));
    } else {
      answer_error(res, 404, "unknown_control_route");
    }
  } catch (const std::exception& e) {
    answer_error(res, 400, "invalid_request", e.what());
  }
}

std::string Platform::command(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return "error empty command";
  const auto count_of = [&](std::size_t i) -> std::optional<int> {
    if (words.size() <= i || words[i] == "forever") return std::nullopt;
    return std::stoi(words[i]);
  };
  try {
    const std::string& verb = words[0];
    if (verb == "fault" && words.size() >= 2) {
      set_fault(std::stoi(words[1]), count_of(2),
                words.size() > 3 ? parse_target(words[3]) : Target::events);
    } else if (verb == "slow" && words.size() >= 2) {
      set_slow(std::chrono::milliseconds(std::stoi(words[1])), count_of(2),
               words.size() > 3 ? parse_target(words[3]) : Target::all);
    } else if (verb == "down" && words.size() >= 2 &&
               (words[1] == "refuse" || words[1] == "hang")) {
      std::optional<std::chrono::milliseconds> duration;
      if (words.size() > 2) duration = std::chrono::milliseconds(std::stoi(words[2]));
      go_down(words[1] == "refuse" ? DownMode::refuse : DownMode::hang, duration);
    } else if (verb == "up") {
      come_up();
    } else if (verb == "reset") {
      reset();
    } else if (verb == "deny") {
      set_authorize_error(words.size() > 1 ? words[1] : "access_denied");
    } else if (verb == "allow") {
      set_authorize_error(std::nullopt);
    } else if (verb == "clear") {
      clear_events();
    } else if (verb == "tokens") {
      return "ok " + issue_tokens().dump(-1, ' ', true);
    } else if (verb == "events") {
      return "ok " + events().dump(-1, ' ', true);
    } else if (verb == "requests") {
      return "ok " + requests().dump(-1, ' ', true);
    } else {
      return "error unknown command: " + line;
    }
  } catch (const std::exception& e) {
    return std::string("error ") + e.what();
  }
  return "ok";
}
}  // namespace orvane::standin_platform
