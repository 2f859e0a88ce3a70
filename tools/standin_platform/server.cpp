// The loopback HTTP server: starting, stopping, the listening socket and the routes.
#include "standin_platform.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <utility>

#include "http_answers.h"

namespace orvane::standin_platform {
namespace {

using namespace std::chrono_literals;

// Carries a request's place in the listing from its arrival to its answer.
constexpr const char* kRequestIndexHeader = "X-Standin-Request";

bool is_control(const std::string& path) {
  return path.rfind(CONTROL_PREFIX, 0) == 0;
}

}  // namespace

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
}  // namespace orvane::standin_platform
