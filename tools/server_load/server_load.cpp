// Bounded load on one local server: the maximum of event streams held open while a burst of
// concurrent status requests arrives. Prints requests per second and latency percentiles; exits 1
// when any request went unanswered. See docs/performance.md.
//
//   server_load [requests]   the load run
//   server_load serve        serves until its standard input ends, after printing
//                            "port <port> id <extension id> token <extension token>" (for
//                            tools/server_load/abuse.py, which measures this process)

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "auth_manager.h"
#include "platform/standin/credential_vault.h"
#include "server.h"

namespace {

using namespace orvane;
using Steady = std::chrono::steady_clock;

class QuietLogger final : public Logger {
 public:
  const std::string& name() const override { return name_; }
  bool enabled(LogLevel level) const override { return level >= LogLevel::error; }
  void log(LogLevel, std::string message, std::exception_ptr) override {
    std::fprintf(stderr, "%s\n", message.c_str());
  }

 private:
  std::string name_ = "app";
};

size_t discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

CURL* handle_for(const std::string& url, long timeout_ms) {
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  const bool serve_only = argc > 1 && std::string(argv[1]) == "serve";
  const int requests = argc > 1 && !serve_only ? std::atoi(argv[1]) : 200;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const auto dir =
      std::filesystem::temp_directory_path() / ("orvane-server-load-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  standin::StandinCredentialVault vault(dir);
  QuietLogger log;
  AuthManager auth(
      vault, system_clock(), [] { return AuthConfig{}; }, log);
  Settings settings;
  LoginSignals signals;
  const std::string id = "load-extension";
  const std::filesystem::path src = ORVANE_SOURCE_DIR;
  ServerApp app(auth, settings, signals, log, {src / "src/static", src / "src/templates"},
                [&] { return std::optional(id); });
  ServerThread server(app, 0, log);
  app.set_port(server.port());
  app.set_extension_token(make_extension_token());
  server.start();
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  if (serve_only) {
    std::cout << "port " << server.port() << " id " << id << " token " << app.extension_token()
              << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    server.stop();
    std::filesystem::remove_all(dir);
    return 0;
  }

  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 0L);
  std::vector<CURL*> streams;
  for (std::size_t i = 0; i < MAX_EVENT_STREAMS; ++i) {
    streams.push_back(handle_for(
        base + "/browser-events?Origin=" + id + "&auth_token=" + app.extension_token(), 600000));
    curl_multi_add_handle(multi, streams.back());
  }
  int running = 0;
  while (app.event_streams().open_count() < MAX_EVENT_STREAMS) {
    curl_multi_perform(multi, &running);
    curl_multi_poll(multi, nullptr, 0, 10, nullptr);
  }

  struct Pending {
    CURL* handle;
    Steady::time_point started;
  };
  std::vector<Pending> pending;
  const auto start = Steady::now();
  for (int i = 0; i < requests; ++i) {
    CURL* h = handle_for(base + "/orvaned-status?Origin=" + id, 30000);
    curl_multi_add_handle(multi, h);
    pending.push_back({h, Steady::now()});
  }
  std::vector<double> latencies_ms;
  int failed = 0;
  int done = 0;
  while (done < requests) {
    curl_multi_perform(multi, &running);
    curl_multi_poll(multi, nullptr, 0, 10, nullptr);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      const auto it = std::find_if(pending.begin(), pending.end(),
                                   [&](const Pending& p) { return p.handle == m->easy_handle; });
      if (it == pending.end()) continue;  // a stream ended: counted below
      long status = 0;
      curl_easy_getinfo(m->easy_handle, CURLINFO_RESPONSE_CODE, &status);
      if (m->data.result != CURLE_OK || status != 200) ++failed;
      latencies_ms.push_back(
          std::chrono::duration<double, std::milli>(Steady::now() - it->started).count());
      ++done;
    }
  }
  const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
  const std::size_t still_open = app.event_streams().open_count();
  std::sort(latencies_ms.begin(), latencies_ms.end());
  const auto pct = [&](double q) {
    return latencies_ms[std::min(latencies_ms.size() - 1,
                                 static_cast<std::size_t>(q * latencies_ms.size()))];
  };
  std::printf("streams open during the burst: %zu of %zu\n", still_open, MAX_EVENT_STREAMS);
  std::printf("status requests: %d, failed: %d\n", requests, failed);
  std::printf("requests per second: %.0f\n", requests / seconds);
  std::printf("latency ms: median %.1f, p99 %.1f, max %.1f\n", pct(0.5), pct(0.99),
              latencies_ms.back());

  server.stop();
  for (CURL* h : streams) {
    curl_multi_remove_handle(multi, h);
    curl_easy_cleanup(h);
  }
  for (auto& p : pending) {
    curl_multi_remove_handle(multi, p.handle);
    curl_easy_cleanup(p.handle);
  }
  curl_multi_cleanup(multi);
  std::filesystem::remove_all(dir);
  return failed == 0 && still_open == MAX_EVENT_STREAMS ? 0 : 1;
}
