#pragma once

// A loopback HTTP server for tests: it answers from a script and records every request it gets.
//
//   ScriptedHttpServer server;
//   server.script("POST", "/token", {{503}, {503}, {200, R"({"access_token": "a"})"}});
//   ... point the unit under test at server.base_url() ...
//   EXPECT_EQ(server.requests().size(), 3u);
//
// Each route (method and path) has its own queue of answers, taken in order; a route whose queue is
// empty, or that was never scripted, gets the fallback answer (404 unless set_fallback says
// otherwise). A handler function can take the place of a queue for answers that depend on the
// request.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"

namespace orvane::test {

struct ScriptedAnswer {
  int status = 200;
  std::string body{};
  std::string content_type = "application/json";
  std::map<std::string, std::string> headers{};
  // Held back this long before answering (cut short when the server stops).
  std::chrono::milliseconds delay{0};
};

struct CapturedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query as sent
  std::string body;
  // Header names in lower case; a repeated header keeps its first value.
  std::map<std::string, std::string> headers;
  // Query parameters, decoded.
  std::multimap<std::string, std::string> query;

  std::string header(const std::string& name) const;
  // The body read as application/x-www-form-urlencoded, in order.
  std::vector<std::pair<std::string, std::string>> form() const;
};

class ScriptedHttpServer {
 public:
  using Handler = std::function<ScriptedAnswer(const CapturedRequest&)>;

  // Binds 127.0.0.1 on a free port and starts serving at once.
  ScriptedHttpServer();
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>", without a trailing "/".
  std::string base_url() const;

  // Appends answers to the route's queue.
  void script(const std::string& method, const std::string& path,
              std::vector<ScriptedAnswer> answers);
  // Answers every request of the route through the handler (replaces its queue).
  void on(const std::string& method, const std::string& path, Handler handler);
  void set_fallback(ScriptedAnswer answer);
  // Holds every answer back, from now until release_answers() or stop(); the requests are recorded
  // as they arrive.
  void hold_answers();
  void release_answers();

  std::vector<CapturedRequest> requests() const;
  std::vector<CapturedRequest> requests(const std::string& method, const std::string& path) const;
  // Waits until at least n requests have arrived; false when the time ran out first.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;
  void clear_requests();

  // Stops serving; later connections are refused. Called by the destructor.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::thread thread_;
};

// A loopback port that refuses connections: bound but never listening, so no other test can take
// it while it is held.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int port() const { return port_; }
  std::string base_url() const;

 private:
  int port_ = 0;
  loopback::Socket socket_;
};

}  // namespace orvane::test
