#pragma once

// The stand-in platform: the outside services of the Vantrel platform for tests and the demo, on
// one loopback HTTP server.
//
//   GET  /oauth/authorize                 authorisation page: issues a code, 302 to redirect_uri
//   POST /oauth/token                     token endpoint: "authorization_code" and "refresh_token"
//   POST /activity-service/activity-events  activity service: bearer token checked, event stored
//   GET  /                                the stored events as time entries (HTML)
//   /_control/...                         faults, slowness, down, listings (see README.md)
//
// It can be built into a test as a library or run as the program standin_platform.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace orvane::standin_platform {

using Json = nlohmann::ordered_json;

inline constexpr const char* HOST = "127.0.0.1";
inline constexpr const char* AUTHORIZE_PATH = "/oauth/authorize";
inline constexpr const char* TOKEN_PATH = "/oauth/token";
inline constexpr const char* EVENTS_PATH = "/activity-service/activity-events";
inline constexpr const char* CONTROL_PREFIX = "/_control/";

inline constexpr std::chrono::seconds DEFAULT_ACCESS_TOKEN_LIFETIME{3600};
inline constexpr std::chrono::seconds REFRESH_TOKEN_LIFETIME{21 * 24 * 3600};
inline constexpr std::chrono::seconds AUTH_CODE_LIFETIME{600};
inline constexpr int SERVER_THREADS = 16;

struct PlatformConfig {
  int port = 0;  // 0: any free port
  std::string client_id;
  std::string client_secret;
  // Redirect URIs the client may use. Empty: any plain-HTTP URI on the loopback interface
  // (127.0.0.1, [::1] or localhost), as a desktop client's redirect is.
  std::vector<std::string> redirect_uris;
  // "api_endpoint" of token responses; empty: the platform's own base URL.
  std::string api_endpoint;
  std::string orgkey = "standin-org";
  std::chrono::seconds access_token_lifetime = DEFAULT_ACCESS_TOKEN_LIFETIME;
  // Every accepted event is appended here as one JSON line; empty: memory only.
  std::filesystem::path events_file;
};

// Reads a JSON configuration file: {"port", "client_id", "client_secret", "redirect_uris",
// "api_endpoint", "orgkey", "access_token_lifetime", "events_file"}; members that are absent keep
// the value `base` has. Throws std::runtime_error naming the problem.
PlatformConfig load_config_file(const std::filesystem::path& path, PlatformConfig base = {});

// One received event as a time entry, as the page of time entries and the demo show it.
struct TimeEntry {
  std::string application;  // the event's source kind: "WINWORD.EXE", "chrome.exe", "generic"
  std::string what;         // the document, site, e-mail or window it was about
  std::string start;
  std::string end;
  std::string seconds;
  std::string hours;  // tenths of an hour, as the event carries them
  std::string received_at;
  bool duplicate = false;
};
// The entries of stored events ([{"received_at", "duplicate", "event"}], as events() lists them).
std::vector<TimeEntry> time_entries(const Json& stored_events);
// The page of time entries (GET /) for those entries: a plain HTML table.
std::string time_entries_page(const std::vector<TimeEntry>& entries);

// Which routes a fault or a slowdown applies to.
enum class Target { events, token, authorize, all };
// "events", "token", "authorize", "all"; throws std::invalid_argument for any other text.
Target parse_target(const std::string& text);

enum class DownMode { refuse, hang };

class Platform {
 public:
  explicit Platform(PlatformConfig config);
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // Binds 127.0.0.1 on the configured port (0: any) and serves on a thread of its own. Returns
  // the port. Throws std::runtime_error when the port cannot be bound.
  int start();
  // Stops serving and wakes every held request. Called by the destructor.
  void stop();

  int port() const;
  std::string base_url() const;

  // The next `count` requests of the target routes (absent: all until reset) are answered with
  // `status` and `body` instead of being served.
  void set_fault(int status, std::optional<int> count = std::nullopt,
                 Target target = Target::events, std::string body = {});
  // The next `count` requests of the target routes (absent: all until reset) wait `delay` first.
  void set_slow(std::chrono::milliseconds delay, std::optional<int> count = std::nullopt,
                Target target = Target::all);
  // refuse: the listening socket is closed, so connections are refused; hang: connections are
  // taken but no service request is answered. Over after `duration` when given, else at up().
  void go_down(DownMode mode, std::optional<std::chrono::milliseconds> duration = std::nullopt);
  // Listens again on the same port and answers again. Returns once connections are accepted.
  void come_up();
  // Clears faults, slowness, the hang and a denying authorisation page; listens again if refused.
  void reset();
  // The authorisation page answers with this error (e.g. "access_denied") instead of a code;
  // absent: codes again.
  void set_authorize_error(std::optional<std::string> error, std::string description = {});

  // Issues a token pair for the configured client, as the token endpoint would answer it.
  Json issue_tokens(std::optional<std::chrono::seconds> access_lifetime = std::nullopt);

  // Every accepted event: [{"received_at", "duplicate", "event"}], oldest first.
  Json events() const;
  void clear_events();
  // Every service request served or refused: [{"method", "path", "status"}], oldest first.
  Json requests() const;

  // Runs one text command ("fault 503 2 events", "slow 200", "down refuse", "up", "reset", ...;
  // see README.md) and returns the reply line ("ok" or "error ...").
  std::string command(const std::string& line);

 private:
  struct Fault {
    int status = 0;
    std::optional<int> remaining;
    Target target = Target::events;
    std::string body;
  };
  struct Slowness {
    std::chrono::milliseconds delay{0};
    std::optional<int> remaining;
    Target target = Target::all;
  };
  struct AccessToken {
    std::chrono::system_clock::time_point expires_at;
  };
  struct RefreshToken {
    std::chrono::system_clock::time_point expires_at;
  };
  struct AuthCode {
    std::string client_id;
    std::string redirect_uri;
    std::chrono::system_clock::time_point expires_at;
  };
  using Clock = std::chrono::system_clock;

  // Only with listener_mutex_ held.
  void open_listener();
  void close_listener();
  void reopen_listener();
  // The listener lock, unless the platform stops meanwhile (stop holds it while it waits for the
  // server's threads, one of which may be the caller); check owns_lock().
  std::unique_lock<std::mutex> listener_lock();
  void register_routes(httplib::Server& server);
  // Holds the request while the platform hangs or is slow; true when it must be answered with
  // the active fault (filled into `res`).
  bool intercept(Target route, httplib::Response& res);
  // The request's place in the listing, taken on arrival; its status is filled in when answered.
  std::size_t record_arrival(const httplib::Request& req);
  void record_status(std::size_t index, int status);

  void handle_authorize(const httplib::Request& req, httplib::Response& res);
  void handle_token(const httplib::Request& req, httplib::Response& res);
  void handle_event(const httplib::Request& req, httplib::Response& res);
  void handle_page(httplib::Response& res);
  void handle_control(const httplib::Request& req, httplib::Response& res);

  bool redirect_allowed(const std::string& uri) const;
  bool client_matches(const std::string& id, const std::string& secret) const;
  // Issues a pair; only with mutex_ held.
  Json issue_tokens_locked(std::chrono::seconds access_lifetime);
  void schedule_up(std::chrono::milliseconds after);

  PlatformConfig config_;
  int port_ = 0;

  // Guards the listener: start, stop, down and up.
  std::mutex listener_mutex_;
  std::unique_ptr<httplib::Server> server_;
  std::thread server_thread_;
  bool refusing_ = false;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool hanging_ = false;
  std::uint64_t down_generation_ = 0;  // a timed "up" applies only to the "down" it belongs to
  std::optional<Fault> fault_;
  std::optional<Slowness> slowness_;
  std::optional<std::string> authorize_error_;
  std::string authorize_error_description_;
  std::map<std::string, AccessToken> access_tokens_;
  std::map<std::string, RefreshToken> refresh_tokens_;
  std::map<std::string, AuthCode> codes_;
  std::vector<Json> events_;
  std::vector<std::string> event_ids_;
  std::vector<Json> requests_;
  std::vector<std::thread> timers_;
};

}  // namespace orvane::standin_platform
