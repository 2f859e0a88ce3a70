#include "server.h"

#include <httplib.h>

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

std::optional<std::string> header(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

std::optional<std::string> param(const httplib::Request& req, const char* name) {
  if (!req.has_param(name)) return std::nullopt;
  return req.get_param_value(name);
}

// Characters of a UTF-8 text: every byte that is not a continuation byte.
std::size_t char_count(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

void answer_text(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, TEXT_CONTENT_TYPE);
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
      secret_key_(get_server_secret_key(settings)) {}

void ServerApp::set_port(int port) {
  port_ = port;
  allowed_hosts_ = allowed_hosts(port, settings_.vantrel_redirect_uri);
}

void ServerApp::set_extension_token(std::string token) {
  extension_token_ = std::move(token);
}

std::function<void(const httplib::Request&, httplib::Response&)> ServerApp::guarded(Route route) {
  return [this, route](const httplib::Request& req, httplib::Response& res) {
    try {
      (this->*route)(req, res);
    } catch (const std::exception& e) {
      log_.error("Server Error: %s", e.what());
      res = httplib::Response();
      answer_text(res, 500, "Internal Server Error");
    } catch (...) {
      log_.error("Server Error: %s", "unknown failure");
      res = httplib::Response();
      answer_text(res, 500, "Internal Server Error");
    }
  };
}

void ServerApp::register_routes(httplib::Server& server) {
  server.set_payload_max_length(MAX_REQUEST_BODY);

  // Before any route: a page that reached 127.0.0.1 through a name of its own (DNS rebinding)
  // carries that name in Host and is refused.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (req.headers.size() > MAX_REQUEST_HEADERS) {
      res.status = 431;
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!host_allowed(header(req, "Host"), allowed_hosts_)) {
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Error statuses without a text of their route get the standard page; the library has none.
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        res.set_content(standard_error_page(res.status), TEXT_CONTENT_TYPE);
        return httplib::Server::HandlerResponse::Handled;
      }));

  server.Get("/", guarded(&ServerApp::root));
  server.Post("/shutdown", guarded(&ServerApp::shutdown));
  server.Get("/shutdown", guarded(&ServerApp::shutdown_get));
  server.Get("/chromeinstallation", guarded(&ServerApp::chrome_installation));
  server.Get("/callback", guarded(&ServerApp::callback));
  server.Get("/browser-events", guarded(&ServerApp::browser_events));
  server.Get("/orvaned-status", guarded(&ServerApp::orvaned_status));
  server.Get("/refresh-token", guarded(&ServerApp::refresh_token));
  server.Get(R"(/static/(.*))", guarded(&ServerApp::static_file_route));
}

void ServerApp::root(const httplib::Request&, httplib::Response& res) {
  answer_text(res, 200, read_small_file(resources_.templates_dir / LOGIN_TEMPLATE));
}

void ServerApp::shutdown(const httplib::Request&, httplib::Response& res) {
  // The server offers its handlers no way to stop it; nothing in the program asks for it.
  log_.error("Cannot shut down the local server: no shutdown hook is available");
  answer_text(res, 200, "Server shutting down...");
}

void ServerApp::shutdown_get(const httplib::Request&, httplib::Response& res) {
  res.status = 405;
  res.set_header("Allow", "POST");
}

void ServerApp::chrome_installation(const httplib::Request&, httplib::Response& res) {
  res.set_redirect(chrome_web_store_url(extension_id_()), 302);
}

void ServerApp::callback(const httplib::Request& req, httplib::Response& res) {
  const auto code = param(req, "code");
  const auto error = param(req, "error");
  if (error && !error->empty()) {
    log_.warning("Vantrel OAuth error: %s — %s", *error,
                 param(req, "error_description").value_or(""));
    signals_.login_cancelled.set();
    res.set_redirect("/", 302);
    return;
  }
  if (!code) {
    log_.warning("Vantrel OAuth callback received without code parameter");
    res.set_redirect("/", 302);
    return;
  }
  const std::size_t length = char_count(*code);
  if (length > MAX_CODE_LENGTH || length < MIN_CODE_LENGTH) {
    log_.warning("Vantrel OAuth callback received code with invalid length: %zu", length);
    answer_text(res, 400, "Invalid authorization code length");
    return;
  }
  if (auth_.handle_vantrel_callback(*code, port_, param(req, "state"))) {
    signals_.login_completed.set();
    res.set_redirect("/", 302);
    return;
  }
  answer_text(res, 401, "Authentication failed");
}

bool ServerApp::extension_request_allowed(const httplib::Request& req, bool with_auth_token) const {
  const std::optional<std::string> id = extension_id_();
  if (!id || id->empty()) return false;
  if (req.get_header_value_count("Origin") > 1) return false;
  if (!origin_header_allowed(header(req, "Origin"), id)) return false;
  const auto origin = param(req, "Origin");
  if (!origin || !secrets_equal(*origin, *id)) return false;
  if (!with_auth_token) return true;
  const auto token = param(req, "auth_token");
  return token && !extension_token_.empty() && secrets_equal(*token, extension_token_);
}

std::function<bool(std::size_t, httplib::DataSink&)> ServerApp::get_event_stream(
    std::shared_ptr<EventStreams::Slot> slot) {
  // The slot goes with the provider, which the response keeps until the connection is done.
  return [this, slot = std::move(slot)](std::size_t, httplib::DataSink& sink) {
    if (!sink.write(EVENT_STREAM_MESSAGE.data(), EVENT_STREAM_MESSAGE.size())) return false;
    streams_.wait_while_open([&sink] { return sink.is_writable(); });
    return false;  // the stream is over: the connection closes
  };
}

void ServerApp::browser_events(const httplib::Request& req, httplib::Response& res) {
  if (!extension_request_allowed(req, true)) {
    res.status = 403;
    return;
  }
  auto slot = streams_.try_open();
  if (!slot) {
    res.status = 503;
    return;
  }
  res.status = 200;
  res.set_chunked_content_provider("text/event-stream; charset=utf-8",
                                   get_event_stream(std::move(slot)));
}

void ServerApp::orvaned_status(const httplib::Request& req, httplib::Response& res) {
  if (!extension_request_allowed(req, false)) {
    res.status = 403;
    return;
  }
  Json status = Json::object();
  status["ok"] = true;
  status["auth_token"] = extension_token_;
  const auto api_url = auth_.get_api_url();
  status["api_url"] = api_url ? Json(*api_url) : Json(nullptr);
  answer_text(res, 200, to_json_text(status));
}

void ServerApp::refresh_token(const httplib::Request& req, httplib::Response& res) {
  if (!extension_request_allowed(req, true)) {
    res.status = 403;
    return;
  }
  Json answer = Json::object();
  const auto token = auth_.get_valid_access_token();
  answer["access_token"] = token ? Json(*token) : Json(nullptr);
  answer_text(res, 200, to_json_text(answer));
}

void ServerApp::static_file_route(const httplib::Request& req, httplib::Response& res) {
  const auto file = static_file(resources_.static_dir, req.matches[1].str());
  if (!file) {
    res.status = 404;
    return;
  }
  res.status = 200;
  res.set_content(read_small_file(*file), static_content_type(*file).c_str());
}

// ---------------------------------------------------------------------------------------------
// The thread

ServerThread::ServerThread(ServerApp& app, int port, Logger& log)
    : app_(app), log_(log), port_(port), server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(SERVER_THREADS); };
  // One request per connection: a thread is held only while a request is read and answered,
  // never by an idle connection kept alive.
  server_->set_keep_alive_max_count(1);
  server_->set_socket_options(set_listener_socket_options);
  app_.register_routes(*server_);
  if (port == 0) port_ = server_->bind_to_any_port(SERVER_HOST);
  if (port_ <= 0 || (port != 0 && !server_->bind_to_port(SERVER_HOST, port))) {
    throw std::runtime_error("cannot bind the local server to " + std::string(SERVER_HOST) + ":" +
                             std::to_string(port));
  }
}

ServerThread::~ServerThread() {
  stop();
}

void ServerThread::start() {
  thread_ = std::thread([this] { run(); });
  // Returns once the server serves, so that a stop right after start is not lost.
  while (!server_->is_running() && !run_over_.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ServerThread::run() {
  struct Over {
    std::atomic<bool>& flag;
    ~Over() { flag = true; }
  } over{run_over_};
  log_.info("Starting local server on port %d", port_);
  try {
    if (!server_->listen_after_bind() && server_->is_valid()) {
      log_.error("Local server stopped serving: %s", "the listening socket failed");
    }
  } catch (const std::exception& e) {
    log_.error("Local server stopped serving: %s", e.what());
  }
}

void ServerThread::stop() {
  app_.event_streams().close_all();
  server_->stop();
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

void initialize_globals() {
  initialize_globals(server_globals(), auth_manager(), settings(), logger());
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
