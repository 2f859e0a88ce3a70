#pragma once

// A browser for the stand-in session: watches launcher.jsonl for the URLs the program opens (in
// the default browser, or as the argument of a started browser program) and follows each one as
// a browser would: GET it, follow every redirect (the platform's authorisation page sends the
// browser on to the program's callback on 127.0.0.1), GET each stop, and show what it got.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::scenario {

// One page the browser asked for and the status it got (0: no answer).
struct BrowserVisit {
  std::string url;
  int status = 0;
};

// Follows `url` and its redirects (at most 10 hops); returns every stop in order.
std::vector<BrowserVisit> follow_url(const std::string& url);

// The address without its query, for showing: codes and states stay off the screen.
std::string without_query(const std::string& url);

// Follows `url` as the browser does and reports each stop ("browser: opening ...", then one
// "browser:   GET ... -> status" line per stop); returns the stops.
std::vector<BrowserVisit> follow_and_report(const std::string& url,
                                            const std::function<void(const std::string&)>& report);

class BrowserFollower {
 public:
  using Report = std::function<void(const std::string& line)>;
  static constexpr std::chrono::milliseconds POLL_INTERVAL{100};

  BrowserFollower(std::filesystem::path session, Report report);
  ~BrowserFollower();
  BrowserFollower(const BrowserFollower&) = delete;
  BrowserFollower& operator=(const BrowserFollower&) = delete;

  // Starts watching; URLs opened before the start are followed too.
  void start();
  void stop();

  // Every stop of every URL followed so far, in order.
  std::vector<BrowserVisit> visits() const;
  // How many opened URLs have been followed to their end.
  int urls_followed() const { return urls_followed_; }

 private:
  void run();
  void follow(const std::string& url);

  std::filesystem::path session_;
  Report report_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> urls_followed_{0};
  mutable std::mutex mutex_;
  std::vector<BrowserVisit> visits_;
};

}  // namespace orvane::scenario
