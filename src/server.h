#pragma once

// The local server: a small HTTP server on the loopback address for the end of a sign-in (the
// platform's redirect to "/callback") and for the companion browser extension (its token, the
// organisation's API URL, a current access token and an event stream).
//
// ServerApp holds the routes and what they answer with, as plain functions of a ServerRequest;
// ServerThread owns one HTTP listener (server_http.h) bound to 127.0.0.1 and serves the app on a
// thread of its own. The process-wide names of the start-up sequence (initialize_globals,
// login_completed, ...) are thin functions over one ServerGlobals.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth_manager.h"
#include "config.h"
#include "logs/custom_logger.h"
#include "server_event_stream.h"
#include "server_http.h"
#include "server_request.h"
#include "utils/manual_reset_event.h"

namespace orvane {

inline constexpr const char* SERVER_HOST = "127.0.0.1";
// Open event streams at once; the next one is answered 503.
inline constexpr std::size_t MAX_EVENT_STREAMS = 16;
// No route reads a body; a larger one is answered 413 before any route runs.
inline constexpr std::size_t MAX_REQUEST_BODY = 16 * 1024;
// More header fields than this are answered 431, as is a longer head or header line (see
// HttpLimits).
inline constexpr std::size_t MAX_REQUEST_HEADERS = 100;
// Accepted lengths of an authorisation code, in characters.
inline constexpr std::size_t MIN_CODE_LENGTH = 4;
inline constexpr std::size_t MAX_CODE_LENGTH = 2000;
// Bytes of the CSPRNG behind the extension token; 43 characters of URL-safe Base64.
inline constexpr std::size_t EXTENSION_TOKEN_BYTES = 32;
// The text content type of the server's answers, JSON answers included.
inline constexpr const char* TEXT_CONTENT_TYPE = "text/html; charset=utf-8";
inline constexpr const char* LOGIN_TEMPLATE = "login_successful.html";

// The two signals between the callback route and the tray shell's sign-in wait.
struct LoginSignals {
  ManualResetEvent login_completed;
  ManualResetEvent login_cancelled;
};

// The resource folders the app serves from.
struct ServerResources {
  std::filesystem::path static_dir;
  std::filesystem::path templates_dir;
};

// The extension's identity, read at every request; absent or empty: no request passes.
using ExtensionIdSource = std::function<std::optional<std::string>()>;
// CHROME_EXTENSION_ID of the process environment as it is now.
std::optional<std::string> chrome_extension_id_from_environment();

// Where "/chromeinstallation" sends the browser: the extension's listing in the Chrome Web Store,
// or the store itself when the extension id is unknown.
std::string chrome_web_store_url(const std::optional<std::string>& extension_id);

// A fresh extension token: 43 characters of URL-safe Base64 from the CSPRNG.
std::string make_extension_token();

class ServerApp {
 public:
  ServerApp(AuthManager& auth, const Settings& settings, LoginSignals& signals, Logger& log,
            ServerResources resources,
            ExtensionIdSource extension_id = chrome_extension_id_from_environment);
  ServerApp(const ServerApp&) = delete;
  ServerApp& operator=(const ServerApp&) = delete;

  // Set once by the start-up sequence, after the app is built and before it serves.
  void set_port(int port);
  void set_extension_token(std::string token);
  int port() const { return port_; }
  const std::string& extension_token() const { return extension_token_; }
  // The cookie-signing key (SERVER_SECRET_KEY or a fresh one); no route uses it.
  const std::string& secret_key() const { return secret_key_; }
  const ServerResources& resources() const { return resources_; }
  EventStreams& event_streams() { return streams_; }

  // The route table; the constructor calls it.
  void register_routes();
  // The answer to one request that passed the HTTP layer: the Host check, then its route (404
  // when none), error statuses without a text of their own given the standard page. Never
  // throws: a failing route is logged and answered 500.
  ServerAnswer answer(const ServerRequest& req) const;
  // The standard page for a status (a request the HTTP layer refused, an error of a route).
  static ServerAnswer refusal(int status);
  // answer() and refusal() for the HTTP layer.
  HttpHandlers handlers() const;

 private:
  using Route = ServerAnswer (ServerApp::*)(const ServerRequest&) const;
  struct RouteEntry {
    std::string method;
    std::string path;  // exact, or a prefix when it ends in "/"
    Route route;
  };
  // The route's answer; an unexpected failure is logged and answered 500.
  ServerAnswer guarded(Route route, const ServerRequest& req) const;
  const RouteEntry* find_route(const ServerRequest& req) const;

  ServerAnswer root(const ServerRequest& req) const;
  ServerAnswer shutdown(const ServerRequest& req) const;
  ServerAnswer shutdown_get(const ServerRequest& req) const;
  ServerAnswer chrome_installation(const ServerRequest& req) const;
  ServerAnswer callback(const ServerRequest& req) const;
  ServerAnswer browser_events(const ServerRequest& req) const;
  ServerAnswer orvaned_status(const ServerRequest& req) const;
  ServerAnswer refresh_token(const ServerRequest& req) const;
  ServerAnswer static_file_route(const ServerRequest& req) const;

  // The checks of the extension routes: the HTTP Origin header, the "Origin" query parameter
  // and, where asked, the "auth_token" query parameter.
  bool extension_request_allowed(const ServerRequest& req, bool with_auth_token) const;
  // The answer of one event stream: its one message, then open (the HTTP layer holds the
  // connection, not a thread) until the client goes or the server stops; `slot` goes with it.
  static ServerAnswer get_event_stream(std::shared_ptr<EventStreams::Slot> slot);

  AuthManager& auth_;
  const Settings& settings_;
  LoginSignals& signals_;
  Logger& log_;
  const ServerResources resources_;
  const ExtensionIdSource extension_id_;
  const std::string secret_key_;
  int port_ = 0;
  std::string extension_token_;
  std::vector<std::string> allowed_hosts_;
  std::vector<RouteEntry> routes_;
  mutable EventStreams streams_{MAX_EVENT_STREAMS};
};

// One HTTP server bound to 127.0.0.1 and a port, serving an app on a thread of its own.
class ServerThread {
 public:
  // Creates the server and binds it (binding happens here, before start); port 0 takes any free
  // port (tests), port() tells which. Throws std::runtime_error when the port cannot be bound.
  ServerThread(ServerApp& app, int port, Logger& log, HttpLimits limits = {});
  // Stops and joins.
  ~ServerThread();
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // Serves on the thread until stop() or the end of the process. An error that ends serving is
  // logged and ends the thread.
  void start();
  // Ends the open streams, stops serving and joins the thread. The program never calls it (the
  // server serves until the process ends); tests do.
  void stop();
  int port() const { return port_; }
  // Connections open now, event streams included.
  std::size_t open_connections() const { return listener_->open_connections(); }

 private:
  void run();

  ServerApp& app_;
  Logger& log_;
  std::unique_ptr<HttpListener> listener_;
  int port_;
  std::thread thread_;
};

// ---------------------------------------------------------------------------------------------
// The process's server state and the start-up sequence's names for it.

struct ServerGlobals {
  LoginSignals login;
  std::unique_ptr<ServerApp> app;
  int port = 0;  // global_port
  std::string extension_token;
};

// The app over the process's resource folders ("static", "templates").
std::unique_ptr<ServerApp> create_app(AuthManager& auth, const Settings& settings,
                                      LoginSignals& signals, Logger& log);

// Clears the shared icon reference, builds the app, chooses the port (get_available_port, which
// ends the process when none is free) and makes the extension token, in this order.
void initialize_globals(ServerGlobals& globals, AuthManager& auth, const Settings& settings,
                        Logger& log);

// The process's ServerGlobals; never destroyed.
ServerGlobals& server_globals();
ManualResetEvent& login_completed();
ManualResetEvent& login_cancelled();
int global_port();
const std::string& extension_token();
// Creates the ServerThread for `globals` and starts it; never destroyed. When its port cannot be
// bound (taken since it was chosen) the failure is logged and the answer is null: the program runs
// on without the server, so sign-ins cannot complete.
ServerThread* start_server(ServerGlobals& globals, Logger& log);
// start_server over server_globals().
ServerThread* start_server(Logger& log = logger());

}  // namespace orvane
