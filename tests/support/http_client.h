#pragma once

// A real HTTP client for tests, on a loopback socket (loopback_socket.h), so that it builds on
// every system the tests do: one HTTP/1.1 request to 127.0.0.1 or localhost, its target sent as
// written, redirects not followed, the answer with its status, headers and body as they came.
//
//   auto r = test::http_get(base + "/orvaned-status?Origin=ext", {{"Origin", "https://web"}});
//   EXPECT_EQ(r.status, 403);

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test {

struct HttpReply {
  long status = 0;  // 0: no answer (see error)
  std::string body;
  // Header names in lower case; a repeated header keeps its last value.
  std::map<std::string, std::string> headers;
  // The client's error text when the exchange did not finish (a time-out while a stream stays
  // open, a refused connection); empty when it finished.
  std::string error;
  bool timed_out = false;

  std::string header(const std::string& name) const;
};

struct HttpRequestOptions {
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers{};
  std::optional<std::string> body{};
  // Whole exchange; a stream that stays open ends with timed_out.
  std::chrono::milliseconds timeout{10000};
};

HttpReply http_request(const std::string& url, const HttpRequestOptions& options = {});
HttpReply http_get(const std::string& url,
                   std::vector<std::pair<std::string, std::string>> headers = {});

}  // namespace orvane::test
