#include "server.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "platform/environment.h"
#include "server_guard.h"
#include "server_port.h"
#include "server_socket.h"
#include "sign_in.h"
#include "state.h"
#include "theme_utils.h"
#include "utils/constant_time.h"
#include "utils/ids.h"
#include "utils/json_text.h"
#include "utils/utf8.h"

namespace orvane {
namespace {

// Files the server reads (the page template, static files) are small; a larger one is an error.
constexpr std::uintmax_t kMaxServedFile = 4 * 1024 * 1024;

const char* reason_phrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 416:
      return "Range Not Satisfiable";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

// The server's standard page for an error status that its route gave no text for.
std::string standard_error_page(int status) {
  const std::string title = std::to_string(status) + " " + reason_phrase(status);
  return "<!doctype html>\n<html lang=\"en\">\n<title>" + title + "</title>\n<h1>" +
         reason_phrase(status) + "</h1>\n<p>The server cannot answer this request (" + title +
         ").</p>\n</html>\n";
}

std::string read_small_file(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) throw std::runtime_error("cannot read " + file.string() + ": " + ec.message());
  if (size > kMaxServedFile) throw std::runtime_error(file.string() + " is too large to serve");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

ServerAnswer answer_text(int status, std::string text) {
  ServerAnswer answer;
  answer.status = status;
  answer.content_type = TEXT_CONTENT_TYPE;
  answer.body = std::move(text);
  return answer;
}

ServerAnswer answer_status(int status) {
  ServerAnswer answer;
  answer.status = status;
  return answer;
}

}  // namespace

std::optional<std::string> chrome_extension_id_from_environment() {
  return platform::environment_variable("CHROME_EXTENSION_ID");
}

std::string chrome_web_store_url(const std::optional<std::string>& extension_id) {
  if (!extension_id || extension_id->empty()) return "https://chromewebstore.google.com/";
  return "https://chromewebstore.google.com/detail/" + *extension_id;
}

std::string make_extension_token() {
  return url_safe_token(EXTENSION_TOKEN_BYTES);
}

// ---------------------------------------------------------------------------------------------
// The app

ServerApp::ServerApp(AuthManager& auth, const Settings& settings, LoginSignals& signals,
                     Logger& log, ServerResources resources, ExtensionIdSource extension_id)
    : auth_(auth),
      settings_(settings),
      signals_(signals),
      log_(log),
      resources_(std::move(resources)),
      extension_id_(std::move(extension_id)),
      secret_key_(get_server_secret_key(settings)) {
  register_routes();
}

void ServerApp::set_port(int port) {
  port_ = port;
  allowed_hosts_ = allowed_hosts(port, settings_.vantrel_redirect_uri);
}

void ServerApp::set_extension_token(std::string token) {
  extension_token_ = std::move(token);
}

void ServerApp::register_routes() {
  routes_ = {
      {"GET", "/", &ServerApp::root},
      {"POST", "/shutdown", &ServerApp::shutdown},
      {"GET", "/shutdown", &ServerApp::shutdown_get},
      {"GET", "/chromeinstallation", &ServerApp::chrome_installation},
      {"GET", "/callback", &ServerApp::callback},
      {"GET", "/browser-events", &ServerApp::browser_events},
      {"GET", "/orvaned-status", &ServerApp::orvaned_status},
      {"GET", "/refresh-token", &ServerApp::refresh_token},
      {"GET", "/static/", &ServerApp::static_file_route},
  };
}

const ServerApp::RouteEntry* ServerApp::find_route(const ServerRequest& req) const {
  // HEAD is answered as GET; the HTTP layer leaves out the body.
  const std::string_view method = req.method == "HEAD" ? std::string_view("GET") : req.method;
  for (const auto& entry : routes_) {
    const bool prefix = entry.path.size() > 1 && entry.path.back() == '/';
    const bool path_matches = prefix ? req.path.rfind(entry.path, 0) == 0 : req.path == entry.path;
    if (path_matches && entry.method == method) return &entry;
  }
  return nullptr;
}

ServerAnswer ServerApp::guarded(Route route, const ServerRequest& req) const {
  try {
    return (this->*route)(req);
  } catch (const std::exception& e) {
    log_.error("Server Error: %s", e.what());
  } catch (...) {
    log_.error("Server Error: %s", "unknown failure");
  }
  return answer_text(500, "Internal Server Error");
}

ServerAnswer ServerApp::answer(const ServerRequest& req) const {
  ServerAnswer answer;
  if (req.header_count("Host") > 1) {
    // Two names for the server: which one a proxy or the browser meant is unknowable.
    answer = answer_status(400);
  } else if (!host_allowed(req.header("Host"), allowed_hosts_)) {
    // Before any route: a page that reached 127.0.0.1 through a name of its own (DNS rebinding)
    // carries that name in Host and is refused.
    answer = answer_status(403);
  } else if (const RouteEntry* entry = find_route(req)) {
    answer = guarded(entry->route, req);
  } else {
    answer = answer_status(404);
  }
  if (answer.status >= 400 && answer.body.empty()) {
    ServerAnswer page = refusal(answer.status);
    answer.content_type = std::move(page.content_type);
    answer.body = std::move(page.body);
  }
  return answer;
}

ServerAnswer ServerApp::refusal(int status) {
  return answer_text(status, standard_error_page(status));
}

HttpHandlers ServerApp::handlers() const {
  return {[this](const ServerRequest& req) { return answer(req); },
          [](int status) { return refusal(status); }};
}

ServerAnswer ServerApp::root(const ServerRequest&) const {
  return answer_text(200, read_small_file(resources_.templates_dir / LOGIN_TEMPLATE));
}

ServerAnswer ServerApp::shutdown(const ServerRequest&) const {
  // The server offers its handlers no way to stop it; nothing in the program asks for it.
  log_.error("Cannot shut down the local server: no shutdown hook is available");
  return answer_text(200, "Server shutting down...");
}

ServerAnswer ServerApp::shutdown_get(const ServerRequest&) const {
  ServerAnswer answer = answer_status(405);
  answer.headers.emplace_back("Allow", "POST");
  return answer;
}

ServerAnswer ServerApp::chrome_installation(const ServerRequest&) const {
  return ServerAnswer::redirect(chrome_web_store_url(extension_id_()));
}

ServerAnswer ServerApp::callback(const ServerRequest& req) const {
  const auto code = req.param("code");
  const auto error = req.param("error");
  if (error && !error->empty()) {
    log_.warning("Vantrel OAuth error: %s — %s", *error,
                 req.param("error_description").value_or(""));
    signals_.login_cancelled.set();
    return ServerAnswer::redirect("/");
  }
  if (!code) {
    log_.warning("Vantrel OAuth callback received without code parameter");
    return ServerAnswer::redirect("/");
  }
  const std::size_t length = utf8_code_points(*code);
  if (length > MAX_CODE_LENGTH || length < MIN_CODE_LENGTH) {
    log_.warning("Vantrel OAuth callback received code with invalid length: %zu", length);
    return answer_text(400, "Invalid authorization code length");
  }
  if (auth_.handle_vantrel_callback(*code, port_, req.param("state"))) {
    signals_.login_completed.set();
    return ServerAnswer::redirect("/");
  }
  return answer_text(401, "Authentication failed");
}

bool ServerApp::extension_request_allowed(const ServerRequest& req, bool with_auth_token) const {
  const std::optional<std::string> id = extension_id_();
  if (!id || id->empty()) return false;
  if (req.header_count("Origin") > 1) return false;
  if (!origin_header_allowed(req.header("Origin"), id)) return false;
  const auto origin = req.param("Origin");
  if (!origin || !secrets_equal(*origin, *id)) return false;
  if (!with_auth_token) return true;
  const auto token = req.param("auth_token");
  return token && !extension_token_.empty() && secrets_equal(*token, extension_token_);
}

ServerAnswer ServerApp::get_event_stream(std::shared_ptr<EventStreams::Slot> slot) {
  ServerAnswer answer;
  answer.status = 200;
  answer.content_type = "text/event-stream; charset=utf-8";
  answer.body = std::string(EVENT_STREAM_MESSAGE);
  // The slot goes with the connection, which the HTTP layer keeps until the client goes.
  answer.stream = std::move(slot);
  return answer;
}

ServerAnswer ServerApp::browser_events(const ServerRequest& req) const {
  if (!extension_request_allowed(req, true)) return answer_status(403);
  auto slot = streams_.try_open();
  if (!slot) return answer_status(503);
  return get_event_stream(std::move(slot));
}

ServerAnswer ServerApp::orvaned_status(const ServerRequest& req) const {
  if (!extension_request_allowed(req, false)) return answer_status(403);
  Json status = Json::object();
  status["ok"] = true;
  status["auth_token"] = extension_token_;
  const auto api_url = auth_.get_api_url();
  status["api_url"] = api_url ? Json(*api_url) : Json(nullptr);
  return answer_text(200, to_json_text(status));
}

ServerAnswer ServerApp::refresh_token(const ServerRequest& req) const {
  if (!extension_request_allowed(req, true)) return answer_status(403);
  Json answer = Json::object();
  const auto token = auth_.get_valid_access_token();
  answer["access_token"] = token ? Json(*token) : Json(nullptr);
  return answer_text(200, to_json_text(answer));
}

ServerAnswer ServerApp::static_file_route(const ServerRequest& req) const {
  const auto file = static_file(resources_.static_dir, std::string_view(req.path).substr(8));
  if (!file) return answer_status(404);
  ServerAnswer answer;
  answer.content_type = static_content_type(*file);
  answer.body = read_small_file(*file);
  return answer;
}

// ---------------------------------------------------------------------------------------------
// The thread

ServerThread::ServerThread(ServerApp& app, int port, Logger& log, HttpLimits limits)
    : app_(app),
      log_(log),
      listener_(std::make_unique<HttpListener>(SERVER_HOST, port, limits, app.handlers(),
                                               set_listener_socket_options)),
      port_(listener_->port()) {}

ServerThread::~ServerThread() {
  stop();
}

void ServerThread::start() {
  thread_ = std::thread([this] { run(); });
}

void ServerThread::run() {
  log_.info("Starting local server on port %d", port_);
  try {
    listener_->run();
  } catch (const std::exception& e) {
    log_.error("Local server stopped serving: %s", e.what());
  }
}

void ServerThread::stop() {
  app_.event_streams().close_all();
  listener_->stop();
  if (thread_.joinable()) thread_.join();
}

// ---------------------------------------------------------------------------------------------
// The process's server state

std::unique_ptr<ServerApp> create_app(AuthManager& auth, const Settings& settings,
                                      LoginSignals& signals, Logger& log) {
  return std::make_unique<ServerApp>(
      auth, settings, signals, log,
      ServerResources{get_resource_path("static"), get_resource_path("templates")});
}

void initialize_globals(ServerGlobals& globals, AuthManager& auth, const Settings& settings,
                        Logger& log) {
  state::set_icon(nullptr);
  globals.app = create_app(auth, settings, globals.login, log);
  globals.port = get_available_port(settings, log);
  globals.extension_token = make_extension_token();
  globals.app->set_port(globals.port);
  globals.app->set_extension_token(globals.extension_token);
}

ServerGlobals& server_globals() {
  // Never destroyed: the server thread and the login thread outlive main().
  static ServerGlobals* globals = new ServerGlobals;
  return *globals;
}

ManualResetEvent& login_completed() {
  return server_globals().login.login_completed;
}
ManualResetEvent& login_cancelled() {
  return server_globals().login.login_cancelled;
}
int global_port() {
  return server_globals().port;
}
const std::string& extension_token() {
  return server_globals().extension_token;
}

ServerThread* start_server(ServerGlobals& globals, Logger& log) {
  if (!globals.app) throw std::logic_error("start_server called before initialize_globals");
  ServerThread* thread = nullptr;
  try {
    thread = new ServerThread(*globals.app, globals.port, log);
  } catch (const std::runtime_error& e) {
    // The port was free when it was chosen; another program took it since. As after any end of
    // serving, the program runs on without the server.
    log.error("Cannot start the local server: %s", e.what());
    return nullptr;
  }
  thread->start();
  return thread;
}

ServerThread* start_server(Logger& log) {
  return start_server(server_globals(), log);
}

}  // namespace orvane
