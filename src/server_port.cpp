#include "server_port.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace orvane {
namespace {

// Long enough for any loopback connection; a port that never answers counts as free.
constexpr long kConnectTimeoutMs = 1000;

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

}  // namespace

bool accepts_connections(int port) {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return true;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  CURL* h = handle.get();
  // Connect only: nothing is sent, the connection is closed again at cleanup.
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  const CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK) return true;
  return rc != CURLE_COULDNT_CONNECT && rc != CURLE_OPERATION_TIMEDOUT;
}

std::optional<int> find_available_port(long long min, long long max) {
  for (long long port = min; port < max; ++port) {
    if (port < 1 || port > 65535) continue;
    if (!accepts_connections(static_cast<int>(port))) return static_cast<int>(port);
  }
  return std::nullopt;
}

int get_available_port(const Settings& settings, Logger& log) {
  if (auto port = find_available_port(settings.server_port_min, settings.server_port_max))
    return *port;
  log.error("No available port found, exiting");
  std::exit(0);
}

}  // namespace orvane
