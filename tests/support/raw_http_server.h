#pragma once

// A loopback HTTP/1.1 server on raw sockets (loopback_socket.h) for the HTTP client's contract:
// it builds on every system the client does, without the HTTP server library. It gives every
// request the one scripted answer, byte for byte as scripted (length or chunked framing, a stall
// at a chosen point, a slow trickle), and records each request as it arrived.
//
//   RawHttpServer server({.status = 302, .headers = {{"Location", "/elsewhere"}}});
//   ... send a request to server.url("/start") ...
//   EXPECT_EQ(server.requests().size(), 1u);
//
// One connection at a time, closed after each answer ("Connection: close"). Every wait is
// bounded: a request takes at most a few seconds to arrive, a stalled answer is held until the
// client hangs up or the server stops.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/loopback_socket.h"

namespace orvane::test {

struct RawAnswer {
  enum class Framing { length, chunked };
  // Where the server stops sending and holds the connection open, silent.
  enum class Stall { none, before_status, after_headers, after_half_body };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  Framing framing = Framing::length;
  Stall stall = Stall::none;
  // When above 0, the body goes out one byte at a time with this pause before each.
  std::chrono::milliseconds byte_pause{0};
};

struct RawRequest {
  std::string method;
  std::string target;  // path and query as sent
  // In the order sent, names in lower case.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of the header; absent when it was not sent.
  std::optional<std::string> header(const std::string& name) const;
};

class RawHttpServer {
 public:
  // Binds 127.0.0.1 on a free port and starts serving at once; throws std::runtime_error when
  // it cannot.
  explicit RawHttpServer(RawAnswer answer = {});
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path = "/") const;

  std::vector<RawRequest> requests() const;

 private:
  void serve();
  void serve_connection(loopback::Socket connection);
  std::optional<RawRequest> read_request(loopback::Socket connection);
  void send_answer(loopback::Socket connection);
  // Keeps the connection open until the client hangs up or the server stops.
  void hold(loopback::Socket connection);

  const RawAnswer answer_;
  int port_ = 0;
  loopback::Socket listener_ = loopback::kNoSocket;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<RawRequest> requests_;
  std::thread thread_;
};

// A loopback port on which connections are refused: bound but never listening, so no other
// program can take it while it is held.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;

 private:
  int port_ = 0;
  loopback::Socket socket_ = loopback::kNoSocket;
};

}  // namespace orvane::test
