#include "support/http_client.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "support/loopback_socket.h"
#include "utils/ascii_case.h"

namespace orvane::test {
namespace {

using Clock = std::chrono::steady_clock;

// A body above this size is announced with "Expect: 100-continue" and sent once the server agrees,
// or after a second without an answer (libcurl's rule): a server that refuses the request by its
// headers (413) answers before the body is on the way, instead of resetting a connection whose
// body it never read.
constexpr std::size_t kExpectContinueAbove = 1024;
constexpr std::chrono::milliseconds kContinueWait{1000};

struct Target {
  int port = 80;
  std::string authority;  // the Host header's value
  std::string path;       // sent as written, "../" included
};

// Only loopback URLs: "http://127.0.0.1[:port]/..." or "http://localhost[:port]/...".
std::optional<Target> loopback_target(const std::string& url) {
  constexpr std::string_view kScheme = "http://";
  if (url.compare(0, kScheme.size(), kScheme) != 0) return std::nullopt;
  const std::string_view rest = std::string_view(url).substr(kScheme.size());
  const auto slash = rest.find_first_of("/?");
  Target target;
  target.authority = std::string(rest.substr(0, slash));
  target.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (target.path.front() == '?') target.path.insert(0, "/");
  std::string_view host = target.authority;
  if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view digits = host.substr(colon + 1);
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), target.port);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    host = host.substr(0, colon);
  }
  if (host != "127.0.0.1" && to_lower_ascii(std::string(host)) != "localhost") return std::nullopt;
  return target;
}

bool names_header(const HttpRequestOptions& options, std::string_view name) {
  for (const auto& [given, value] : options.headers)
    if (to_lower_ascii(given) == name) return true;
  return false;
}

// The request head. A header the caller names replaces the default of that name; a header with an
// empty value is not sent at all, so {"Host", ""} sends a request without Host.
std::string request_head(const Target& target, const HttpRequestOptions& options, bool expect) {
  std::string head = options.method + " " + target.path + " HTTP/1.1\r\n";
  auto add_default = [&](std::string_view name, const std::string& line) {
    if (!names_header(options, name)) head += line + "\r\n";
  };
  add_default("host", "Host: " + target.authority);
  add_default("accept", "Accept: */*");
  if (options.body) {
    add_default("content-length", "Content-Length: " + std::to_string(options.body->size()));
    add_default("content-type", "Content-Type: application/x-www-form-urlencoded");
    if (expect) add_default("expect", "Expect: 100-continue");
  }
  for (const auto& [name, value] : options.headers)
    if (!value.empty()) head += name + ": " + value + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

// The answer as it arrives: a head (skipping interim 1xx heads), then the body in its framing.
class AnswerReader {
 public:
  explicit AnswerReader(bool head_request) : head_request_(head_request) {}

  void add(std::string_view bytes) {
    raw_.append(bytes);
    parse_head();
  }
  bool has_head() const { return head_end_ != std::string::npos; }
  bool saw_continue() const { return saw_continue_; }

  // Whether the whole answer is in; fills the reply's status, headers and body with what came.
  bool finish(HttpReply& reply) const {
    if (!has_head()) return false;
    reply.status = status_;
    reply.headers = headers_;
    const std::string_view body = std::string_view(raw_).substr(head_end_);
    if (head_request_) return true;
    if (chunked_) return dechunk(body, reply.body);
    if (length_) {
      reply.body = std::string(body.substr(0, *length_));
      return body.size() >= *length_;
    }
    reply.body = std::string(body);
    return false;  // ends when the server closes the connection
  }
  // Whether the server closing the connection now ends the answer in its framing.
  bool ends_at_close() const { return has_head() && !chunked_ && !length_; }

 private:
  void parse_head() {
    while (head_end_ == std::string::npos) {
      const auto end = raw_.find("\r\n\r\n");
      if (end == std::string::npos) return;
      const std::string_view head = std::string_view(raw_).substr(0, end);
      // "HTTP/1.1 200 OK"
      const auto space = head.find(' ');
      long status = 0;
      if (space != std::string_view::npos)
        std::from_chars(head.data() + space + 1, head.data() + head.size(), status);
      if (status >= 100 && status < 200) {
        saw_continue_ = saw_continue_ || status == 100;
        raw_.erase(0, end + 4);
        continue;
      }
      status_ = status;
      std::size_t at = head.find("\r\n");
      while (at != std::string_view::npos) {
        const std::size_t next = head.find("\r\n", at + 2);
        const std::string_view line = head.substr(
            at + 2, next == std::string_view::npos ? std::string_view::npos : next - at - 2);
        if (const auto colon = line.find(':'); colon != std::string_view::npos) {
          std::string_view value = line.substr(colon + 1);
          while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
          headers_[to_lower_ascii(std::string(line.substr(0, colon)))] = std::string(value);
        }
        at = next;
      }
      if (const auto te = headers_.find("transfer-encoding"); te != headers_.end())
        chunked_ = to_lower_ascii(te->second).find("chunked") != std::string::npos;
      if (const auto cl = headers_.find("content-length"); cl != headers_.end() && !chunked_) {
        std::size_t length = 0;
        std::from_chars(cl->second.data(), cl->second.data() + cl->second.size(), length);
        length_ = length;
      }
      head_end_ = end + 4;
    }
  }

  // The chunks' data that has arrived, into `out`; true once the last chunk is in.
  static bool dechunk(std::string_view in, std::string& out) {
    out.clear();
    for (;;) {
      const auto line_end = in.find("\r\n");
      if (line_end == std::string_view::npos) return false;
      std::size_t size = 0;
      std::from_chars(in.data(), in.data() + line_end, size, 16);
      in.remove_prefix(line_end + 2);
      if (size == 0) return true;
      out.append(in.substr(0, size));
      if (in.size() < size + 2) return false;
      in.remove_prefix(size + 2);
    }
  }

  bool head_request_;
  std::string raw_;
  std::size_t head_end_ = std::string::npos;
  bool saw_continue_ = false;
  long status_ = 0;
  std::map<std::string, std::string> headers_;
  bool chunked_ = false;
  std::optional<std::size_t> length_;
};

}  // namespace

std::string HttpReply::header(const std::string& name) const {
  const auto it = headers.find(to_lower_ascii(name));
  return it == headers.end() ? std::string() : it->second;
}

HttpReply http_request(const std::string& url, const HttpRequestOptions& options) {
  HttpReply reply;
  const auto target = loopback_target(url);
  if (!target) {
    reply.error = "not a loopback http URL: " + url;
    return reply;
  }
  const auto deadline = Clock::now() + options.timeout;
  const loopback::Socket socket = loopback::connect_to(target->port);
  if (socket == loopback::kNoSocket) {
    reply.error = "cannot connect to " + target->authority;
    return reply;
  }
  const bool expect = options.body && options.body->size() > kExpectContinueAbove;
  AnswerReader answer(options.method == "HEAD");
  // Whatever happens to the sending, the answer is read: a server may answer and close while the
  // request is still on its way.
  bool body_pending = options.body && !options.body->empty();
  loopback::send_all(socket, request_head(*target, options, expect));
  if (body_pending && !expect) {
    loopback::send_all(socket, *options.body);
    body_pending = false;
  }
  const auto continue_until = Clock::now() + kContinueWait;
  bool closed = false;
  for (;;) {
    if (answer.finish(reply)) break;
    const auto now = Clock::now();
    if (now >= deadline) {
      reply.timed_out = true;
      reply.error = "timed out after " + std::to_string(options.timeout.count()) + " ms";
      break;
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (body_pending) {
      // Waiting for "100 Continue" or a final answer in its place.
      if (answer.saw_continue() || now >= continue_until) {
        loopback::send_all(socket, *options.body);
        body_pending = false;
        continue;
      }
      if (answer.has_head()) {
        body_pending = false;  // answered without the body
        continue;
      }
      wait = std::min(wait,
                      std::chrono::duration_cast<std::chrono::milliseconds>(continue_until - now) +
                          std::chrono::milliseconds(1));
    }
    char buffer[16384];
    const auto n = loopback::receive_some(socket, buffer, sizeof buffer, wait);
    if (n == 0) {
      closed = true;
      break;
    }
    if (n > 0) answer.add(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  if (closed && !answer.finish(reply) && !answer.ends_at_close()) {
    reply.error = answer.has_head() ? "the connection closed before the end of the answer"
                                    : "the connection closed without an answer";
  }
  loopback::close_socket(socket);
  return reply;
}

HttpReply http_get(const std::string& url,
                   std::vector<std::pair<std::string, std::string>> headers) {
  HttpRequestOptions options;
  options.headers = std::move(headers);
  return http_request(url, options);
}

}  // namespace orvane::test
