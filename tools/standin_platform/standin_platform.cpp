#include "standin_platform.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "utils/form_encoding.h"

namespace orvane::standin_platform {
namespace {

using namespace std::chrono_literals;

// Carries a request's place in the listing from its arrival to its answer.
constexpr const char* kRequestIndexHeader = "X-Standin-Request";

std::string random_token(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1)
    throw std::runtime_error("no random bytes");
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char b : raw) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 0x3F];
    }
  }
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 0x3F];
  return out;
}

// An application/x-www-form-urlencoded body; a repeated field keeps its first value.
std::map<std::string, std::string> form_fields(const std::string& body) {
  std::map<std::string, std::string> fields;
  for (auto& [name, value] : parse_form(body)) fields.emplace(std::move(name), std::move(value));
  return fields;
}

std::string html_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string utc_now_text() {
  const auto now = std::chrono::system_clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

bool applies(Target target, Target route) {
  return target == Target::all || target == route;
}

void answer_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', true), "application/json");
}

void answer_error(httplib::Response& res, int status, const std::string& error,
                  const std::string& description = {}) {
  Json body{{"error", error}};
  if (!description.empty()) body["error_description"] = description;
  answer_json(res, status, body);
}

bool is_control(const std::string& path) {
  return path.rfind(CONTROL_PREFIX, 0) == 0;
}

std::optional<int> optional_int(const Json& j, const char* name) {
  const auto it = j.find(name);
  if (it == j.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer())
    throw std::invalid_argument(std::string(name) + " must be an integer");
  return it->get<int>();
}

}  // namespace

Target parse_target(const std::string& text) {
  if (text == "events") return Target::events;
  if (text == "token") return Target::token;
  if (text == "authorize") return Target::authorize;
  if (text == "all") return Target::all;
  throw std::invalid_argument("unknown target \"" + text + "\" (events, token, authorize, all)");
}

PlatformConfig load_config_file(const std::filesystem::path& path, PlatformConfig base) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  Json j;
  try {
    j = Json::parse(in);
  } catch (const std::exception& e) {
    throw std::runtime_error(path.string() + " is not JSON: " + e.what());
  }
  if (!j.is_object()) throw std::runtime_error(path.string() + " must hold a JSON object");
  try {
    if (j.contains("port")) base.port = j.at("port").get<int>();
    if (j.contains("client_id")) base.client_id = j.at("client_id").get<std::string>();
    if (j.contains("client_secret")) base.client_secret = j.at("client_secret").get<std::string>();
    if (j.contains("redirect_uris"))
      base.redirect_uris = j.at("redirect_uris").get<std::vector<std::string>>();
    if (j.contains("api_endpoint")) base.api_endpoint = j.at("api_endpoint").get<std::string>();
    if (j.contains("orgkey")) base.orgkey = j.at("orgkey").get<std::string>();
    if (j.contains("access_token_lifetime"))
      base.access_token_lifetime = std::chrono::seconds(j.at("access_token_lifetime").get<int>());
    if (j.contains("events_file")) base.events_file = j.at("events_file").get<std::string>();
  } catch (const Json::exception& e) {
    throw std::runtime_error(path.string() + ": " + e.what());
  }
  return base;
}

Platform::Platform(PlatformConfig config) : config_(std::move(config)) {}

Platform::~Platform() {
  stop();
}

int Platform::start() {
  std::lock_guard lock(listener_mutex_);
  if (server_) return port_;
  open_listener();
  return port_;
}

int Platform::port() const {
  return port_;
}

std::string Platform::base_url() const {
  return std::string("http://") + HOST + ":" + std::to_string(port_);
}

void Platform::open_listener() {
  auto server = std::make_unique<httplib::Server>();
  server->new_task_queue = [] { return new httplib::ThreadPool(SERVER_THREADS); };
  register_routes(*server);
  int port = port_;
  if (port_ == 0 && config_.port == 0) {
    port = server->bind_to_any_port(HOST);
  } else {
    if (port == 0) port = config_.port;
    if (!server->bind_to_port(HOST, port)) port = -1;
  }
  if (port <= 0)
    throw std::runtime_error("cannot bind " + std::string(HOST) + " port " +
                             std::to_string(port_ ? port_ : config_.port));
  if (port_ == 0) port_ = port;  // later listeners take the same port
  httplib::Server* raw = server.get();
  server_thread_ = std::thread([raw] { raw->listen_after_bind(); });
  // stop() only takes effect once the accept loop runs.
  for (int i = 0; i < 5000 && !raw->is_running(); ++i) std::this_thread::sleep_for(1ms);
  server_ = std::move(server);
  refusing_ = false;
}

void Platform::close_listener() {
  if (!server_) return;
  if (!refusing_) server_->stop();
  {
    // Held requests must end for the server's threads to finish.
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
  if (server_thread_.joinable()) server_thread_.join();
  server_.reset();
  refusing_ = false;
}

void Platform::reopen_listener() {
  close_listener();
  open_listener();
}

void Platform::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    hanging_ = false;
  }
  changed_.notify_all();
  std::vector<std::thread> timers;
  {
    std::lock_guard lock(mutex_);
    timers.swap(timers_);
  }
  for (auto& t : timers) {
    if (t.joinable()) t.join();
  }
  std::lock_guard lock(listener_mutex_);
  close_listener();
}

void Platform::register_routes(httplib::Server& server) {
  server.Get(AUTHORIZE_PATH, [this](const httplib::Request& req, httplib::Response& res) {
    if (!intercept(Target::authorize, res)) handle_authorize(req, res);
  });
  server.Post(TOKEN_PATH, [this](const httplib::Request& req, httplib::Response& res) {
    if (!intercept(Target::token, res)) handle_token(req, res);
  });
  server.Post(EVENTS_PATH, [this](const httplib::Request& req, httplib::Response& res) {
    if (!intercept(Target::events, res)) handle_event(req, res);
  });
  // Only POST is served on these; anything else is 405, not the library's 404.
  for (const char* path : {TOKEN_PATH, EVENTS_PATH}) {
    const auto not_allowed = [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Allow", "POST");
      answer_error(res, 405, "method_not_allowed");
    };
    server.Get(path, not_allowed);
    server.Put(path, not_allowed);
    server.Patch(path, not_allowed);
    server.Delete(path, not_allowed);
  }
  server.Get("/", [this](const httplib::Request&, httplib::Response& res) { handle_page(res); });
  const auto control = [this](const httplib::Request& req, httplib::Response& res) {
    handle_control(req, res);
  };
  server.Get("/_control/.*", control);
  server.Post("/_control/.*", control);
  server.Delete("/_control/.*", control);
  // Requests are listed in the order they arrived: each takes its place before it is handled
  // (a later request on another connection may finish first) and gets its status when answered.
  // The index travels in a response header from arrival to answer and is removed before sending.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!is_control(req.path) && req.path != "/")
      res.set_header(kRequestIndexHeader, std::to_string(record_arrival(req)));
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Runs before the answer is written, so a client that reads the listing after its answer sees
  // the status.
  server.set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) {
    if (!res.has_header(kRequestIndexHeader)) return;
    record_status(std::stoul(res.get_header_value(kRequestIndexHeader)), res.status);
    res.headers.erase(kRequestIndexHeader);
  });
}

bool Platform::intercept(Target route, httplib::Response& res) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !hanging_ || stopping_; });
  if (stopping_) {
    answer_error(res, 503, "shutting_down");
    return true;
  }
  if (slowness_ && applies(slowness_->target, route)) {
    const auto delay = slowness_->delay;
    if (slowness_->remaining && --*slowness_->remaining <= 0) slowness_.reset();
    changed_.wait_for(lock, delay, [&] { return stopping_; });
  }
  if (fault_ && applies(fault_->target, route)) {
    const Fault fault = *fault_;
    if (fault_->remaining && --*fault_->remaining <= 0) fault_.reset();
    res.status = fault.status;
    if (!fault.body.empty()) {
      res.set_content(fault.body, "application/json");
    } else {
      answer_json(res, fault.status, Json{{"error", "stand-in fault"}, {"status", fault.status}});
    }
    if (fault.status == 429) res.set_header("Retry-After", "60");
    return true;
  }
  return false;
}

std::size_t Platform::record_arrival(const httplib::Request& req) {
  std::lock_guard lock(mutex_);
  requests_.push_back(Json{{"method", req.method}, {"path", req.path}, {"status", nullptr}});
  return requests_.size() - 1;
}

void Platform::record_status(std::size_t index, int status) {
  std::lock_guard lock(mutex_);
  if (index < requests_.size()) requests_[index]["status"] = status;
}

bool Platform::redirect_allowed(const std::string& uri) const {
  if (!config_.redirect_uris.empty()) {
    return std::find(config_.redirect_uris.begin(), config_.redirect_uris.end(), uri) !=
           config_.redirect_uris.end();
  }
  // A desktop client's loopback redirect: http://127.0.0.1[:port]/..., http://localhost...,
  // http://[::1]...; no user information, which could hide another host.
  static constexpr std::string_view kScheme = "http://";
  if (uri.rfind(kScheme, 0) != 0) return false;
  const std::size_t end = uri.find_first_of("/?#", kScheme.size());
  const std::string authority = uri.substr(
      kScheme.size(), end == std::string::npos ? std::string::npos : end - kScheme.size());
  if (authority.find('@') != std::string::npos) return false;
  std::string host = authority;
  if (const std::size_t colon = authority.rfind(':');
      colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    if (port.empty() ||
        !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
      return false;
    host = authority.substr(0, colon);
  }
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

bool Platform::client_matches(const std::string& id, const std::string& secret) const {
  if (id != config_.client_id) return false;
  if (secret.size() != config_.client_secret.size()) return false;
  return CRYPTO_memcmp(secret.data(), config_.client_secret.data(), secret.size()) == 0;
}

void Platform::handle_authorize(const httplib::Request& req, httplib::Response& res) {
  const std::string client_id = req.get_param_value("client_id");
  const std::string redirect_uri = req.get_param_value("redirect_uri");
  const std::string state = req.get_param_value("state");
  // Without a known client and a registered redirect URI the browser is not sent anywhere.
  if (client_id != config_.client_id) {
    res.status = 400;
    res.set_content("Unknown client_id", "text/plain");
    return;
  }
  if (!redirect_allowed(redirect_uri)) {
    res.status = 400;
    res.set_content("redirect_uri is not registered for this client", "text/plain");
    return;
  }
  std::string location = redirect_uri + (redirect_uri.find('?') == std::string::npos ? "?" : "&");
  std::unique_lock lock(mutex_);
  if (req.get_param_value("response_type") != "code") {
    location += "error=unsupported_response_type";
  } else if (authorize_error_) {
    location += "error=" + percent_encode(*authorize_error_);
    if (!authorize_error_description_.empty())
      location += "&error_description=" + percent_encode(authorize_error_description_);
  } else {
    const std::string code = random_token(24);
    codes_[code] = AuthCode{client_id, redirect_uri, Clock::now() + AUTH_CODE_LIFETIME};
    location += "code=" + percent_encode(code);
  }
  lock.unlock();
  if (req.has_param("state")) location += "&state=" + percent_encode(state);
  res.status = 302;
  res.set_header("Location", location);
}

Json Platform::issue_tokens_locked(std::chrono::seconds access_lifetime) {
  const auto now = Clock::now();
  const std::string access = random_token(32);
  const std::string refresh = random_token(32);
  access_tokens_[access] = AccessToken{now + access_lifetime};
  refresh_tokens_[refresh] = RefreshToken{now + REFRESH_TOKEN_LIFETIME};
  return Json{{"access_token", access},
              {"token_type", "Bearer"},
              {"expires_in", access_lifetime.count()},
              {"refresh_token", refresh},
              {"api_endpoint", config_.api_endpoint.empty() ? base_url() : config_.api_endpoint},
              {"orgkey", config_.orgkey}};
}

Json Platform::issue_tokens(std::optional<std::chrono::seconds> access_lifetime) {
  std::lock_guard lock(mutex_);
  return issue_tokens_locked(access_lifetime.value_or(config_.access_token_lifetime));
}

void Platform::handle_token(const httplib::Request& req, httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) {
    answer_error(res, 400, "invalid_request", "the body must be a form");
    return;
  }
  auto form = form_fields(req.body);
  if (!client_matches(form["client_id"], form["client_secret"])) {
    answer_error(res, 401, "invalid_client");
    return;
  }
  const std::string grant = form["grant_type"];
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  if (grant == "authorization_code") {
    const auto it = codes_.find(form["code"]);
    if (it == codes_.end() || it->second.expires_at < now ||
        it->second.client_id != form["client_id"]) {
      answer_error(res, 400, "invalid_grant", "unknown or expired code");
      return;
    }
    // The redirect URI must be the one the code was issued for.
    if (it->second.redirect_uri != form["redirect_uri"]) {
      answer_error(res, 400, "invalid_grant", "redirect_uri does not match");
      return;
    }
    codes_.erase(it);  // a code is good for one exchange
    answer_json(res, 200, issue_tokens_locked(config_.access_token_lifetime));
  } else if (grant == "refresh_token") {
    const auto it = refresh_tokens_.find(form["refresh_token"]);
    if (it == refresh_tokens_.end() || it->second.expires_at < now) {
      answer_error(res, 400, "invalid_grant", "unknown or expired refresh token");
      return;
    }
    refresh_tokens_.erase(it);  // rotated: the answer carries the new one
    answer_json(res, 200, issue_tokens_locked(config_.access_token_lifetime));
  } else {
    answer_error(res, 400, "unsupported_grant_type");
  }
}

void Platform::handle_event(const httplib::Request& req, httplib::Response& res) {
  static constexpr std::string_view kBearer = "Bearer ";
  const std::string authorization = req.get_header_value("Authorization");
  {
    std::lock_guard lock(mutex_);
    bool valid = false;
    if (authorization.rfind(kBearer, 0) == 0) {
      const auto it = access_tokens_.find(authorization.substr(kBearer.size()));
      valid = it != access_tokens_.end() && it->second.expires_at > Clock::now();
    }
    if (!valid) {
      answer_error(res, 401, "invalid token");
      return;
    }
  }
  Json event;
  try {
    event = Json::parse(req.body);
  } catch (const std::exception&) {
    answer_error(res, 400, "invalid_event", "the body is not JSON");
    return;
  }
  if (!event.is_object()) {
    answer_error(res, 400, "invalid_event", "the body is not a JSON object");
    return;
  }
  const auto id = event.find("eventId");
  if (id == event.end() || !id->is_string() || id->get<std::string>().empty()) {
    answer_error(res, 400, "invalid_event", "eventId is missing");
    return;
  }
  const std::string event_id = id->get<std::string>();

  std::lock_guard lock(mutex_);
  const bool duplicate =
      std::find(event_ids_.begin(), event_ids_.end(), event_id) != event_ids_.end();
  Json stored{{"received_at", utc_now_text()}, {"duplicate", duplicate}, {"event", event}};
  if (!config_.events_file.empty()) {
    std::ofstream out(config_.events_file, std::ios::app | std::ios::binary);
    out << stored.dump(-1, ' ', true) << "\n";
    out.flush();
    if (!out) {
      answer_error(res, 500, "storage_failed");
      return;
    }
  }
  events_.push_back(std::move(stored));
  event_ids_.push_back(event_id);
  answer_json(res, 202, Json{{"status", "accepted"}, {"eventId", event_id}});
}

void Platform::handle_page(httplib::Response& res) {
  std::ostringstream html;
  html << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Stand-in platform: time "
          "entries</title></head><body><h1>Time entries</h1><table border=\"1\"><tr>"
          "<th>Received</th><th>Application</th><th>What</th><th>Start</th><th>End</th>"
          "<th>Seconds</th><th>Hours</th></tr>";
  std::lock_guard lock(mutex_);
  const auto text = [](const Json& e, const char* name) -> std::string {
    const auto it = e.find(name);
    if (it == e.end()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
  };
  for (const auto& stored : events_) {
    const Json& e = stored["event"];
    std::string hours;
    if (const auto raw = e.find("rawPayload"); raw != e.end() && raw->is_object()) {
      if (const auto d = raw->find("duration"); d != raw->end() && d->is_object())
        hours = text(*d, "N");
    }
    html << "<tr><td>" << html_escape(text(stored, "received_at")) << "</td><td>"
         << html_escape(text(e, "eventSourceKind")) << "</td><td>"
         << html_escape(text(e, "eventSourceContext")) << "</td><td>"
         << html_escape(text(e, "startTime")) << "</td><td>" << html_escape(text(e, "endTime"))
         << "</td><td>" << html_escape(text(e, "duration")) << "</td><td>" << html_escape(hours)
         << "</td></tr>";
  }
  html << "</table></body></html>";
  res.status = 200;
  res.set_content(html.str(), "text/html; charset=utf-8");
}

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

void Platform::set_fault(int status, std::optional<int> count, Target target, std::string body) {
  std::lock_guard lock(mutex_);
  if (count && *count <= 0) {
    fault_.reset();
    return;
  }
  fault_ = Fault{status, count, target, std::move(body)};
}

void Platform::set_slow(std::chrono::milliseconds delay, std::optional<int> count, Target target) {
  std::lock_guard lock(mutex_);
  if (count && *count <= 0) {
    slowness_.reset();
    return;
  }
  slowness_ = Slowness{delay, count, target};
}

void Platform::set_authorize_error(std::optional<std::string> error, std::string description) {
  std::lock_guard lock(mutex_);
  authorize_error_ = std::move(error);
  authorize_error_description_ = std::move(description);
}

std::unique_lock<std::mutex> Platform::listener_lock() {
  std::unique_lock lock(listener_mutex_, std::defer_lock);
  while (!lock.try_lock()) {
    {
      std::lock_guard state(mutex_);
      if (stopping_) return lock;  // not owned
    }
    std::this_thread::sleep_for(1ms);
  }
  return lock;
}

void Platform::go_down(DownMode mode, std::optional<std::chrono::milliseconds> duration) {
  if (mode == DownMode::hang) {
    {
      auto listener = listener_lock();
      if (!listener.owns_lock()) return;
      if (refusing_) reopen_listener();
    }
    std::lock_guard lock(mutex_);
    hanging_ = true;
    ++down_generation_;
  } else {
    {
      std::lock_guard lock(mutex_);
      hanging_ = false;
      ++down_generation_;
    }
    changed_.notify_all();
    auto listener = listener_lock();
    if (!listener.owns_lock()) return;
    if (server_ && !refusing_) {
      // Closing the socket is immediate; the server's threads are joined when it comes up again
      // or stops, never here, since a control request may be running on one of them.
      server_->stop();
      refusing_ = true;
    }
  }
  if (duration) schedule_up(*duration);
}

void Platform::schedule_up(std::chrono::milliseconds after) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  const std::uint64_t generation = down_generation_;
  timers_.emplace_back([this, after, generation] {
    {
      std::unique_lock lock(mutex_);
      if (changed_.wait_for(lock, after, [&] { return stopping_; })) return;
      if (generation != down_generation_) return;  // another down or up came since
    }
    come_up();
  });
}

void Platform::come_up() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    hanging_ = false;
    ++down_generation_;
  }
  changed_.notify_all();
  auto listener = listener_lock();
  if (listener.owns_lock() && refusing_) reopen_listener();
}

void Platform::reset() {
  {
    std::lock_guard lock(mutex_);
    fault_.reset();
    slowness_.reset();
    authorize_error_.reset();
    authorize_error_description_.clear();
  }
  come_up();
}

Json Platform::events() const {
  std::lock_guard lock(mutex_);
  Json out = Json::array();
  for (const auto& e : events_) out.push_back(e);
  return out;
}

void Platform::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
  event_ids_.clear();
}

Json Platform::requests() const {
  std::lock_guard lock(mutex_);
  Json out = Json::array();
  for (const auto& r : requests_) out.push_back(r);
  return out;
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
