#include "browser_follower.h"

#include <algorithm>
#include <cctype>

#include "http_get.h"
#include "platform/standin/journal.h"
#include "platform/standin/launcher_standin.h"

namespace orvane::scenario {
namespace {

constexpr int kMaxHops = 10;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The URL a launcher record opens: an opened URL, or the first argument of a started browser.
std::string opened_url(const Json& record) {
  const std::string kind = record.value("kind", "");
  if (kind == "url") return record.value("url", "");
  if (kind != "program") return {};
  const std::string path = lower(record.value("path", ""));
  for (const char* browser : {"msedge.exe", "chrome.exe", "firefox.exe"}) {
    if (path.size() >= std::string(browser).size() && path.ends_with(browser)) {
      const auto args = record.value("args", Json::array());
      if (!args.empty() && args[0].is_string()) return args[0].get<std::string>();
    }
  }
  return {};
}

// Where a redirect leads: an absolute URL as it is, a path on the same host.
std::string resolve(const std::string& from, const std::string& location) {
  if (location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0) return location;
  const auto url = parse_http_url(from);
  if (!url) return location;
  const std::string origin = "http://" + url->host + ":" + std::to_string(url->port);
  if (!location.empty() && location.front() == '/') return origin + location;
  const auto base = url->target.substr(0, url->target.find('?'));
  return origin + base.substr(0, base.rfind('/') + 1) + location;
}

}  // namespace

std::string without_query(const std::string& url) {
  const auto q = url.find('?');
  return q == std::string::npos ? url : url.substr(0, q) + "?…";
}

std::vector<BrowserVisit> follow_url(const std::string& start) {
  std::vector<BrowserVisit> stops;
  std::string url = start;
  for (int hop = 0; hop < kMaxHops; ++hop) {
    const HttpAnswer answer = http_request("GET", url);
    stops.push_back({url, answer.status});
    const bool redirect = answer.status >= 300 && answer.status < 400 && !answer.location.empty();
    if (!redirect) break;
    url = resolve(url, answer.location);
  }
  return stops;
}

BrowserFollower::BrowserFollower(std::filesystem::path session, Report report)
    : session_(std::move(session)), report_(std::move(report)) {}

BrowserFollower::~BrowserFollower() {
  stop();
}

void BrowserFollower::start() {
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void BrowserFollower::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<BrowserVisit> BrowserFollower::visits() const {
  std::lock_guard lock(mutex_);
  return visits_;
}

void BrowserFollower::run() {
  std::size_t seen = 0;
  const auto journal = session_ / standin::LAUNCHER_FILE;
  while (!stopping_) {
    std::vector<Json> records;
    try {
      records = standin::read_journal(journal);
    } catch (const std::exception& e) {
      report_(std::string("browser: cannot read the launcher's records: ") + e.what());
    }
    for (; seen < records.size(); ++seen) {
      const std::string url = opened_url(records[seen]);
      if (!url.empty()) follow(url);
    }
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
}

std::vector<BrowserVisit> follow_and_report(const std::string& url,
                                            const std::function<void(const std::string&)>& report) {
  report("browser: opening " + without_query(url));
  const auto stops = follow_url(url);
  for (const auto& stop : stops) {
    report("browser:   GET " + without_query(stop.url) + " -> " +
           (stop.status ? std::to_string(stop.status) : std::string("no answer")));
  }
  return stops;
}

void BrowserFollower::follow(const std::string& url) {
  const auto stops = follow_and_report(url, report_);
  {
    std::lock_guard lock(mutex_);
    visits_.insert(visits_.end(), stops.begin(), stops.end());
  }
  ++urls_followed_;
}

}  // namespace orvane::scenario
