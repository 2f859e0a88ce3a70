#pragma once

// The local server's HTTP layer: one listening socket on the loopback address, every connection
// bounded in size, time and number, on one network thread (Boost.Beast on Boost.Asio) with the
// routes run on a small pool of their own.
//
// Every local process, and every web page the user opens, can reach a loopback port, so the
// layer stores nothing it has not bounded: the head of a request and its body are limited before
// they are kept (431 and 413 at once, chunked or not), a request must arrive whole within a
// deadline and without long pauses, the open connections are capped, and an open event stream
// is a connection waiting on the network thread, not a thread of its own. One request per
// connection: the connection closes after its answer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server_request.h"

namespace orvane {

struct HttpLimits {
  // The request line and the header fields together; more is answered 431 as soon as it arrives.
  std::size_t max_head_bytes = 32 * 1024;
  // One request target; a longer one is answered 414.
  std::size_t max_target_bytes = 8192;
  // One header line (name, ": " and value); a longer one, or more fields than max_fields, is
  // answered 431.
  std::size_t max_field_bytes = 8192;
  std::size_t max_fields = 100;
  // No route reads a body: one larger than this is answered 413 as soon as it is known to be (a
  // Content-Length above it at once, a chunked body when it grows past it).
  std::size_t max_body_bytes = 16 * 1024;
  // From the connection's accept until its request has arrived whole; then it is closed.
  std::chrono::milliseconds request_deadline{10000};
  // No byte for this long while a request arrives: the connection is closed.
  std::chrono::milliseconds idle_timeout{5000};
  // The client must take an answer within this time.
  std::chrono::milliseconds write_timeout{10000};
  // After an answer the server stops sending and reads what the client still sends, so that the
  // client sees the answer rather than a reset (it may still be sending a refused body): for at
  // most this long and this many bytes.
  std::chrono::milliseconds linger_timeout{2000};
  std::size_t linger_bytes = 1024 * 1024;
  // Open connections at once, event streams included; a connection beyond them is answered 503
  // and closed at once.
  std::size_t max_connections = 256;
  // The routes' threads: a route may wait for the token lock or the platform's token endpoint,
  // which must not hold the network thread.
  int route_threads = 8;
};

struct HttpHandlers {
  // The answer to a request that passed the layer's limits; run on a route thread.
  std::function<ServerAnswer(const ServerRequest&)> answer;
  // The answer to a request the layer refused (400, 413, 414, 431, 503); no route ran.
  std::function<ServerAnswer(int status)> refusal;
};

class HttpListener {
 public:
  // Binds `host`:`port` and listens (port 0: any free port). `socket_options` is applied to the
  // listening socket before it binds. Throws std::runtime_error when the port cannot be bound.
  HttpListener(const std::string& host, int port, HttpLimits limits, HttpHandlers handlers,
               const std::function<void(std::uintptr_t native_socket)>& socket_options);
  // Ends serving; a route still running finishes first.
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  int port() const;
  // Serves on the calling thread until stop(). An error that ends serving is thrown.
  void run();
  // From any thread: stops accepting, closes every connection (open streams included) and lets
  // run() return once they are gone. Before run() it makes run() return at once.
  void stop();
  // Connections open now (accepted and not yet closed).
  std::size_t open_connections() const;

 private:
  friend class HttpConnection;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvane
