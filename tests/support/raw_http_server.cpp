#include "support/raw_http_server.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kPoll = 50ms;
// The most a request may take to arrive, and the most of it that is read.
constexpr auto kRequestTime = 5s;
constexpr std::size_t kHeaderLimit = 64 * 1024;
constexpr std::size_t kBodyLimit = std::size_t{16} << 20;
constexpr std::size_t kChunk = 64 * 1024;

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

const char* reason_of(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Answer";
  }
}

std::string hex(std::size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx", n);
  return text;
}

}  // namespace

std::optional<std::string> RawRequest::header(const std::string& name) const {
  const std::string wanted = lower(name);
  for (const auto& [n, value] : headers) {
    if (n == wanted) return value;
  }
  return std::nullopt;
}

RawHttpServer::RawHttpServer(RawAnswer answer) : answer_(std::move(answer)) {
  listener_ = loopback::open_socket(true, port_);
  if (listener_ == loopback::kNoSocket) throw std::runtime_error("raw HTTP server: no port");
  thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
  stopping_ = true;
  thread_.join();
  loopback::close_socket(listener_);
}

std::string RawHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RawRequest> RawHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RawHttpServer::serve() {
  while (!stopping_) {
    const loopback::Socket connection = loopback::accept_connection(listener_, kPoll);
    if (connection == loopback::kNoSocket) continue;
    serve_connection(connection);
    loopback::close_socket(connection);
  }
}

void RawHttpServer::serve_connection(loopback::Socket connection) {
  auto request = read_request(connection);
  if (!request) return;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(*request));
  }
  send_answer(connection);
}

std::optional<RawRequest> RawHttpServer::read_request(loopback::Socket connection) {
  const auto give_up = std::chrono::steady_clock::now() + kRequestTime;
  std::string data;
  char buffer[16 * 1024];
  // Reads more until `done` says the request is whole; false when it never was.
  const auto read_until = [&](auto done) {
    while (!done()) {
      if (stopping_ || std::chrono::steady_clock::now() > give_up) return false;
      const auto n = loopback::receive_some(connection, buffer, sizeof buffer, kPoll);
      if (n == 0) return false;
      if (n > 0) data.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  };

  std::size_t head_end = std::string::npos;
  if (!read_until([&] {
        head_end = data.find("\r\n\r\n");
        return head_end != std::string::npos || data.size() > kHeaderLimit;
      }) ||
      head_end == std::string::npos)
    return std::nullopt;

  RawRequest request;
  std::size_t line_start = 0;
  std::size_t content_length = 0;
  for (bool first = true; line_start < head_end; first = false) {
    const std::size_t line_end = data.find("\r\n", line_start);
    const std::string line = data.substr(line_start, line_end - line_start);
    line_start = line_end + 2;
    if (first) {
      const auto space = line.find(' ');
      const auto second = line.find(' ', space + 1);
      if (space == std::string::npos || second == std::string::npos) return std::nullopt;
      request.method = line.substr(0, space);
      request.target = line.substr(space + 1, second - space - 1);
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = lower(line.substr(0, colon));
    std::string value = trimmed(line.substr(colon + 1));
    if (name == "content-length") content_length = std::strtoull(value.c_str(), nullptr, 10);
    request.headers.emplace_back(std::move(name), std::move(value));
  }
  if (content_length > kBodyLimit) return std::nullopt;
  const std::size_t body_start = head_end + 4;
  if (!read_until([&] { return data.size() >= body_start + content_length; })) return std::nullopt;
  request.body = data.substr(body_start, content_length);
  return request;
}

void RawHttpServer::send_answer(loopback::Socket connection) {
  using Stall = RawAnswer::Stall;
  if (answer_.stall == Stall::before_status) return hold(connection);

  std::string head = "HTTP/1.1 " + std::to_string(answer_.status) + " " +
                     reason_of(answer_.status) + "\r\nConnection: close\r\n";
  for (const auto& [name, value] : answer_.headers) head += name + ": " + value + "\r\n";
  const bool chunked = answer_.framing == RawAnswer::Framing::chunked;
  if (chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else {
    head += "Content-Length: " + std::to_string(answer_.body.size()) + "\r\n";
  }
  head += "\r\n";
  if (!loopback::send_all(connection, head)) return;
  if (answer_.stall == Stall::after_headers) return hold(connection);

  const std::string_view body = answer_.body;
  const std::size_t stop_at =
      answer_.stall == Stall::after_half_body ? body.size() / 2 : body.size();
  const std::size_t piece = answer_.byte_pause.count() > 0 ? 1 : kChunk;
  for (std::size_t at = 0; at < stop_at; at += piece) {
    if (stopping_) return;
    if (answer_.byte_pause.count() > 0) std::this_thread::sleep_for(answer_.byte_pause);
    const std::string_view part = body.substr(at, std::min(piece, stop_at - at));
    const std::string framed =
        chunked ? hex(part.size()) + "\r\n" + std::string(part) + "\r\n" : std::string(part);
    if (!loopback::send_all(connection, framed)) return;
  }
  if (answer_.stall == Stall::after_half_body) return hold(connection);
  if (chunked) loopback::send_all(connection, "0\r\n\r\n");
}

void RawHttpServer::hold(loopback::Socket connection) {
  char buffer[4096];
  while (!stopping_ && loopback::receive_some(connection, buffer, sizeof buffer, kPoll) != 0) {
  }
}

ClosedPort::ClosedPort() {
  socket_ = loopback::open_socket(false, port_);
  if (socket_ == loopback::kNoSocket) throw std::runtime_error("closed port: no port");
}

ClosedPort::~ClosedPort() {
  loopback::close_socket(socket_);
}

std::string ClosedPort::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace orvane::test
