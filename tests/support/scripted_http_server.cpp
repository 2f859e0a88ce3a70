#include "support/scripted_http_server.h"

#include "utils/form_encoding.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace orvane::test {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string route_key(const std::string& method, const std::string& path) {
  std::string m = method;
  std::transform(m.begin(), m.end(), m.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return m + " " + path;
}

}  // namespace

std::string CapturedRequest::header(const std::string& name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

std::vector<std::pair<std::string, std::string>> CapturedRequest::form() const {
  return parse_form(body);
}

struct ScriptedHttpServer::Impl {
  httplib::Server server;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  bool held = false;
  std::map<std::string, std::deque<ScriptedAnswer>> queues;
  std::map<std::string, Handler> handlers;
  ScriptedAnswer fallback{404, R"({"error": "no scripted answer"})"};
  std::vector<CapturedRequest> captured;

  void serve(const httplib::Request& req, httplib::Response& res) {
    CapturedRequest request;
    request.method = req.method;
    request.path = req.path;
    request.target = req.target;
    request.body = req.body;
    for (const auto& [name, value] : req.headers) request.headers.emplace(lower(name), value);
    for (const auto& [name, value] : req.params) request.query.emplace(name, value);

    ScriptedAnswer answer;
    std::unique_lock lock(mutex);
    captured.push_back(request);
    changed.notify_all();
    const std::string key = route_key(req.method, req.path);
    if (auto h = handlers.find(key); h != handlers.end()) {
      Handler handler = h->second;
      lock.unlock();
      answer = handler(request);
      lock.lock();
    } else if (auto q = queues.find(key); q != queues.end() && !q->second.empty()) {
      answer = q->second.front();
      q->second.pop_front();
    } else {
      answer = fallback;
    }
    changed.wait(lock, [&] { return !held || stopping; });
    if (answer.delay.count() > 0) {
      changed.wait_for(lock, answer.delay, [&] { return stopping; });
    }
    lock.unlock();

    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    if (!answer.body.empty()) res.set_content(answer.body, answer.content_type.c_str());
  }
};

ScriptedHttpServer::ScriptedHttpServer() : impl_(std::make_unique<Impl>()) {
  auto& server = impl_->server;
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  // One request per connection: stop() ends at once instead of waiting out a connection the
  // client keeps idle for its next request (WinHTTP pools them for the session).
  server.set_keep_alive_max_count(1);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    impl_->serve(req, res);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  port_ = server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("scripted server: cannot bind a loopback port");
  thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
  // Connections made before the accept loop runs wait in the backlog, but stop() only takes effect
  // once the loop runs: wait for it, so that a server stopped at once still ends.
  for (int i = 0; i < 5000 && !impl_->server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!impl_->server.is_running()) {
    impl_->server.stop();
    thread_.detach();
    throw std::runtime_error("scripted server: the accept loop did not start");
  }
}

ScriptedHttpServer::~ScriptedHttpServer() {
  stop();
}

std::string ScriptedHttpServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void ScriptedHttpServer::script(const std::string& method, const std::string& path,
                                std::vector<ScriptedAnswer> answers) {
  std::lock_guard lock(impl_->mutex);
  auto& queue = impl_->queues[route_key(method, path)];
  for (auto& a : answers) queue.push_back(std::move(a));
}

void ScriptedHttpServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handlers[route_key(method, path)] = std::move(handler);
}

void ScriptedHttpServer::set_fallback(ScriptedAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(answer);
}

void ScriptedHttpServer::hold_answers() {
  std::lock_guard lock(impl_->mutex);
  impl_->held = true;
}

void ScriptedHttpServer::release_answers() {
  std::lock_guard lock(impl_->mutex);
  impl_->held = false;
  impl_->changed.notify_all();
}

std::vector<CapturedRequest> ScriptedHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->captured;
}

std::vector<CapturedRequest> ScriptedHttpServer::requests(const std::string& method,
                                                          const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<CapturedRequest> out;
  for (const auto& r : impl_->captured) {
    if (route_key(r.method, r.path) == route_key(method, path)) out.push_back(r);
  }
  return out;
}

bool ScriptedHttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->captured.size() >= n; });
}

void ScriptedHttpServer::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->captured.clear();
}

void ScriptedHttpServer::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->changed.notify_all();
  }
  impl_->server.stop();
  if (thread_.joinable()) thread_.join();
}

RefusingPort::RefusingPort() : socket_(loopback::open_socket(false, port_)) {
  if (socket_ == loopback::kNoSocket) throw std::runtime_error("refusing port: cannot bind");
}

RefusingPort::~RefusingPort() {
  loopback::close_socket(socket_);
}

std::string RefusingPort::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace orvane::test
