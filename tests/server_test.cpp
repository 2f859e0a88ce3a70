// The local server over a real loopback socket with a real HTTP client: its routes and answers,
// the extension's checks, the callback's steps, the event stream, and the safety rules (Host,
// Origin, static file names, stream bound, request sizes).

#include "server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "sign_in.h"
#include "support/fake_clock.h"
#include "support/http_client.h"
#include "support/loopback_socket.h"
#include "support/memory_vault.h"
#include "support/recording_logger.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "utils/form_encoding.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeClock;
using test::http_get;
using test::http_request;
using test::HttpReply;
using test::HttpRequestOptions;
using test::RecordingLogger;
using test::ScriptedHttpServer;
using test::TempDir;
using test::wait_until;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kExtensionId = "abcdefghijklmnopabcdefghijklmnop";
const fs::path kSourceDir = ORVANE_SOURCE_DIR;

std::string state_of(const std::string& url) {
  for (const auto& [name, value] : parse_form(std::string_view(url).substr(url.find('?') + 1)))
    if (name == "state") return value;
  return "";
}

// A client that sends exactly what a test says, as slowly or as incompletely as it likes.
class RawClient {
 public:
  explicit RawClient(int port) : socket_(test::loopback::connect_to(port)) {}
  ~RawClient() { test::loopback::close_socket(socket_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return socket_ != test::loopback::kNoSocket; }
  bool send(std::string_view bytes) { return test::loopback::send_all(socket_, bytes); }
  // The status of the answer that arrived within `wait`; 0 when none did (closed or silent).
  long answer_status(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    std::string text;
    char buffer[4096];
    while (text.find("\r\n") == std::string::npos) {
      const auto n = test::loopback::receive_some(socket_, buffer, sizeof buffer, wait);
      if (n <= 0) return 0;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    const auto space = text.find(' ');
    return space == std::string::npos ? 0 : std::atol(text.c_str() + space + 1);
  }
  // Whether the server closed the connection within `wait`, whatever it sent before.
  bool closed_by_server(std::chrono::milliseconds wait) {
    char buffer[4096];
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      const auto n = test::loopback::receive_some(socket_, buffer, sizeof buffer,
                                                  std::chrono::milliseconds(100));
      if (n == 0) return true;
    }
    return false;
  }

 private:
  test::loopback::Socket socket_;
};

class ServerTest : public ::testing::Test {
 protected:
  ServerTest() {
    config.auth_url = "https://platform.example/oauth/authorize";
    config.token_url = platform.base_url() + "/oauth/token";
    config.client_id = "client-1";
    config.client_secret = "secret-1";
    config.product_web_domain = "vantrel.test";
    auth = std::make_unique<AuthManager>(
        vault, clock, [this] { return config; }, log);
    auth->add_event_listener(AuthEventType::LOGIN_FAILED, [this](const AuthEventData& d) {
      std::lock_guard hold(fixture_lock);
      login_failures.push_back(d.value("error", ""));
    });
    resources = {kSourceDir / "src" / "static", kSourceDir / "src" / "templates"};
  }
  ~ServerTest() override {
    if (thread) thread->stop();
  }

  // Builds the app and serves it on a free port.
  void serve(HttpLimits limits = {}) {
    app = std::make_unique<ServerApp>(*auth, settings, signals, log, resources, [this] {
      std::lock_guard hold(fixture_lock);
      return extension_id;
    });
    thread = std::make_unique<ServerThread>(*app, 0, log, limits);
    app->set_port(thread->port());
    app->set_extension_token(token);
    thread->start();
  }
  std::string url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(thread->port()) + target;
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(thread->port()); }
  std::string ext_query(bool with_token = true) const {
    return "?Origin=" + kExtensionId + (with_token ? "&auth_token=" + token : "");
  }
  // Token answers of the stand-in endpoint for a code exchange.
  void answer_tokens() {
    platform.script("POST", "/oauth/token",
                    {{200, R"({"access_token": "acc-1", "refresh_token": "ref-1",
                               "api_endpoint": "https://api.org.example/"})"}});
  }
  HttpReply callback_with_state(const std::string& code) {
    const std::string state = state_of(auth->get_vantrel_authorization_url(thread->port()));
    return http_get(url("/callback?code=" + code + "&state=" + state));
  }

  TempDir session{"orvane-server"};
  test::MemoryVault vault;
  FakeClock clock;
  RecordingLogger log;
  ScriptedHttpServer platform;
  AuthConfig config;
  std::unique_ptr<AuthManager> auth;
  Settings settings;
  LoginSignals signals;
  ServerResources resources;
  // What the server's threads read of the fixture while the test body changes it. The sockets
  // order the two, but ThreadSanitizer cannot see that, so they are read under a lock.
  std::mutex fixture_lock;
  std::optional<std::string> extension_id = kExtensionId;
  std::string token = make_extension_token();
  std::vector<std::string> login_failures;
  std::unique_ptr<ServerApp> app;
  std::unique_ptr<ServerThread> thread;
};

TEST_F(ServerTest, PlainRoutes) {
  serve();
  const auto page = http_get(url("/"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
  EXPECT_THAT(page.body, HasSubstr("You can close this tab"));

  const auto store = http_get(url("/chromeinstallation"));
  EXPECT_EQ(store.status, 302);
  EXPECT_EQ(store.header("location"), "https://chromewebstore.google.com/detail/" + kExtensionId);

  const auto get_shutdown = http_get(url("/shutdown"));
  EXPECT_EQ(get_shutdown.status, 405);
  const auto post_shutdown = http_request(url("/shutdown"), {.method = "POST", .body = ""});
  EXPECT_EQ(post_shutdown.status, 200);
  EXPECT_EQ(post_shutdown.body, "Server shutting down...");
  EXPECT_EQ(log.count("Cannot shut down the local server: no shutdown hook is available"), 1u);
  EXPECT_EQ(http_get(url("/")).status, 200) << "the server keeps serving";

  const auto unknown = http_get(url("/nothing-here"));
  EXPECT_EQ(unknown.status, 404);
  EXPECT_THAT(unknown.body, HasSubstr("Not Found"));
  EXPECT_TRUE(log.contains("Starting local server on port " + std::to_string(thread->port())));
}

TEST_F(ServerTest, ExtensionChecks) {
  struct Case {
    const char* name;
    bool id_set;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    long status;
  };
  const std::string wrong_token = "?Origin=" + kExtensionId + "&auth_token=" + token + "x";
  const std::string ext_header = "chrome-extension://" + kExtensionId;
  const std::vector<Case> cases = {
      {"no id: status", false, "/orvaned-status" + ext_query(), {}, 403},
      {"no id: token", false, "/refresh-token" + ext_query(), {}, 403},
      {"no id: stream", false, "/browser-events" + ext_query(), {}, 403},
      {"no id, empty Origin", false, "/orvaned-status?Origin=", {}, 403},
      {"Origin header only", true, "/orvaned-status", {{"Origin", kExtensionId}}, 403},
      {"extension origin header only", true, "/orvaned-status", {{"Origin", ext_header}}, 403},
      {"status without auth_token", true, "/orvaned-status" + ext_query(false), {}, 200},
      {"status, wrong Origin", true, "/orvaned-status?Origin=other", {}, 403},
      {"token, wrong auth_token", true, "/refresh-token" + wrong_token, {}, 403},
      {"token without auth_token", true, "/refresh-token" + ext_query(false), {}, 403},
      {"stream, wrong auth_token", true, "/browser-events" + wrong_token, {}, 403},
      {"token, right", true, "/refresh-token" + ext_query(), {}, 200},
      {"status from a web page",
       true,
       "/orvaned-status" + ext_query(),
       {{"Origin", "https://evil.example"}},
       403},
      {"token from a web page", true, "/refresh-token" + ext_query(), {{"Origin", "null"}}, 403},
      {"status from the extension",
       true,
       "/orvaned-status" + ext_query(),
       {{"Origin", ext_header}},
       200},
  };
  serve();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard hold(fixture_lock);
      extension_id = c.id_set ? std::optional(kExtensionId) : std::nullopt;
    }
    const auto r = http_get(url(c.target), c.headers);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 403) {
      EXPECT_THAT(r.body, HasSubstr("403 Forbidden"));
      EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
    }
  }
  EXPECT_EQ(log.count_starting("Server Error"), 0u);
  EXPECT_EQ(log.lines_at(LogLevel::warning).size(), 0u) << "refusals are not logged";
}

TEST_F(ServerTest, StatusAndTokenAnswers) {
  serve();
  const auto before = http_get(url("/orvaned-status" + ext_query(false)));
  EXPECT_EQ(before.body, R"({"ok": true, "auth_token": ")" + token + R"(", "api_url": null})");
  EXPECT_EQ(before.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(http_get(url("/refresh-token" + ext_query())).body, R"({"access_token": null})");

  TokenUpdate update;
  update.access_token = "acc-live";
  update.refresh_token = "ref-live";
  update.api_endpoint = "https://api.org.example";
  auth->update_tokens(update);
  EXPECT_EQ(
      http_get(url("/orvaned-status" + ext_query(false))).body,
      R"({"ok": true, "auth_token": ")" + token + R"(", "api_url": "https://api.org.example"})");
  EXPECT_EQ(http_get(url("/refresh-token" + ext_query())).body, R"({"access_token": "acc-live"})");
}

TEST_F(ServerTest, CallbackWithErrorOrWithoutCode) {
  serve();
  const auto denied = http_get(url("/callback?error=access_denied"));
  EXPECT_EQ(denied.status, 302);
  EXPECT_EQ(denied.header("location"), "/");
  EXPECT_TRUE(log.has(LogLevel::warning, "Vantrel OAuth error: access_denied — "));
  EXPECT_TRUE(signals.login_cancelled.is_set());
  EXPECT_FALSE(signals.login_completed.is_set());

  signals.login_cancelled.clear();
  const auto neither = http_get(url("/callback"));
  EXPECT_EQ(neither.status, 302);
  EXPECT_EQ(neither.header("location"), "/");
  EXPECT_TRUE(log.has(LogLevel::warning, "Vantrel OAuth callback received without code parameter"));
  EXPECT_FALSE(signals.login_cancelled.is_set());
  EXPECT_FALSE(signals.login_completed.is_set());
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(ServerTest, CallbackCodeLengths) {
  serve();
  for (std::size_t length : {0, 3, 2001}) {
    SCOPED_TRACE(length);
    const auto r = callback_with_state(std::string(length, 'c'));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "Invalid authorization code length");
    EXPECT_TRUE(log.has(LogLevel::warning,
                        "Vantrel OAuth callback received code with invalid "
                        "length: " +
                            std::to_string(length)));
  }
  EXPECT_TRUE(platform.requests().empty());

  for (std::size_t length : {4, 2000}) {
    SCOPED_TRACE(length);
    signals.login_completed.clear();
    answer_tokens();
    const std::string code(length, 'c');
    const auto r = callback_with_state(code);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header("location"), "/");
    EXPECT_TRUE(signals.login_completed.is_set());
    const auto form = platform.requests("POST", "/oauth/token").back().form();
    EXPECT_EQ(form.at(3), (std::pair<std::string, std::string>("code", code)));
    EXPECT_EQ(form.at(4).second,
              "http://127.0.0.1:" + std::to_string(thread->port()) + "/callback");
  }
  EXPECT_EQ(auth->get_api_url(), "https://api.org.example");
}

TEST_F(ServerTest, CallbackWithWrongState) {
  serve();
  answer_tokens();
  auth->get_vantrel_authorization_url(thread->port());
  const auto r = http_get(url("/callback?code=good-code&state=forged"));
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, "Authentication failed");
  std::lock_guard hold(fixture_lock);
  EXPECT_EQ(login_failures, std::vector<std::string>{"Invalid OAuth state"});
  EXPECT_FALSE(signals.login_completed.is_set());
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(ServerTest, FailingRouteAnswers500) {
  resources.templates_dir = session.path() / "no-templates";
  serve();
  const auto r = http_get(url("/"));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "Internal Server Error");
  EXPECT_EQ(log.count_starting("Server Error: "), 1u);
  EXPECT_EQ(http_get(url("/shutdown")).status, 405) << "the server goes on";
}

TEST_F(ServerTest, HostHeaderMustNameTheServer) {
  settings.vantrel_redirect_uri = "http://Orvane.Localhost:7001/callback";
  serve();
  const std::string port = std::to_string(thread->port());
  struct Case {
    std::string host;
    long status;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:" + port, 200}, {"localhost:" + port, 200},     {"LOCALHOST:" + port, 200},
      {"[::1]:" + port, 200},     {"orvane.localhost:7001", 200}, {"evil.example:" + port, 403},
      {"127.0.0.1", 403},         {"127.0.0.1:1" + port, 403},    {"", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const auto r = http_get(url("/orvaned-status" + ext_query(false)), {{"Host", c.host}});
    EXPECT_EQ(r.status, c.status);
    if (c.status == 403) {
      EXPECT_THAT(r.body, Not(HasSubstr(token)));
    }
  }
  // Refused before any route runs: the callback sets nothing.
  http_get(url("/callback?error=access_denied"), {{"Host", "evil.example:" + port}});
  EXPECT_FALSE(signals.login_cancelled.is_set());
}

TEST_F(ServerTest, StaticServesOnlyPlainFileNamesInsideItsFolder) {
  TempDir outside{"orvane-outside"};
  const fs::path secret = outside.write("secret.txt", "not for the web");
  TempDir folder{"orvane-static"};
  fs::copy_file(kSourceDir / "src/static/Check.ico", folder.path() / "Check.ico");
  fs::create_directory(folder.path() / "sub");
  folder.write("sub/nested.txt", "nested");
  resources.static_dir = folder.path();
  serve();

  const auto icon = http_get(url("/static/Check.ico"));
  EXPECT_EQ(icon.status, 200);
  std::ifstream in(kSourceDir / "src/static/Check.ico", std::ios::binary);
  EXPECT_EQ(icon.body, std::string(std::istreambuf_iterator<char>(in), {}));
  EXPECT_EQ(icon.header("content-type"), "image/vnd.microsoft.icon");

  const std::string rel = fs::relative(secret, folder.path()).string();
  for (const std::string& target : std::vector<std::string>{
           "/static/../server.h", "/static/..%2Fsecret.txt", "/static/%2e%2e",
           "/static/sub%2Fnested.txt", "/static/sub/nested.txt", "/static/" + secret.string(),
           "/static/%2F" + secret.string().substr(1), "/static/" + rel, "/static/..%5Csecret.txt",
           "/static/", "/static/.", "/static/sub", "/static/missing.ico",
           "/static/Check.ico%00x"}) {
    SCOPED_TRACE(target);
    const auto r = http_get(url(target));
    EXPECT_EQ(r.status, 404);
    EXPECT_THAT(r.body, Not(HasSubstr("not for the web")));
  }
}

TEST_F(ServerTest, StaticFollowsOnlyLinksThatStayInsideItsFolder) {
  TempDir outside{"orvane-outside"};
  const fs::path secret = outside.write("secret.txt", "not for the web");
  TempDir folder{"orvane-static"};
  fs::copy_file(kSourceDir / "src/static/Check.ico", folder.path() / "Check.ico");
  std::error_code ec;
  fs::create_symlink(secret, folder.path() / "link.txt", ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
  fs::create_symlink(folder.path() / "Check.ico", folder.path() / "inner.ico");
  resources.static_dir = folder.path();
  serve();

  EXPECT_EQ(http_get(url("/static/inner.ico")).status, 200) << "a link that stays inside";
  const auto r = http_get(url("/static/link.txt"));
  EXPECT_EQ(r.status, 404);
  EXPECT_THAT(r.body, Not(HasSubstr("not for the web")));
}

TEST_F(ServerTest, EventStreamSendsOneMessageAndStaysOpen) {
  serve();
  HttpRequestOptions options;
  options.timeout = 700ms;
  const auto r = http_request(url("/browser-events" + ext_query()), options);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "text/event-stream; charset=utf-8");
  EXPECT_EQ(r.body, "data: {\"type\": \"warm\"}\n\n");
  EXPECT_TRUE(r.timed_out) << "the stream stays open: " << r.error;
  // The client went away: its place is given back.
  EXPECT_TRUE(wait_until([&] { return app->event_streams().open_count() == 0; }));
}

TEST_F(ServerTest, StreamsAreBoundedAndOtherRoutesStillAnswer) {
  serve();
  std::vector<std::future<HttpReply>> streams;
  HttpRequestOptions long_stream;
  long_stream.timeout = 60s;
  for (std::size_t i = 0; i < MAX_EVENT_STREAMS; ++i) {
    streams.push_back(std::async(std::launch::async, [&] {
      return http_request(url("/browser-events" + ext_query()), long_stream);
    }));
  }
  ASSERT_TRUE(wait_until([&] { return app->event_streams().open_count() == MAX_EVENT_STREAMS; }));

  EXPECT_EQ(http_get(url("/browser-events" + ext_query())).status, 503);
  HttpRequestOptions quick;
  quick.timeout = 5s;
  EXPECT_EQ(http_request(url("/orvaned-status" + ext_query(false)), quick).status, 200);
  EXPECT_EQ(http_request(url("/refresh-token" + ext_query()), quick).status, 200);
  answer_tokens();
  EXPECT_EQ(callback_with_state("a-good-code").status, 302);
  EXPECT_TRUE(signals.login_completed.is_set());

  // Stopping the server ends every open stream.
  thread->stop();
  for (auto& s : streams) {
    ASSERT_EQ(s.wait_for(10s), std::future_status::ready);
    const auto r = s.get();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "data: {\"type\": \"warm\"}\n\n");
    EXPECT_FALSE(r.timed_out);
  }
  EXPECT_EQ(app->event_streams().open_count(), 0u);
}

TEST_F(ServerTest, OversizedRequestsAreRefusedAndChangeNothing) {
  serve();
  const auto long_uri = http_get(url("/callback?error=" + std::string(9000, 'e')));
  EXPECT_GE(long_uri.status, 400);
  EXPECT_LT(long_uri.status, 500);
  EXPECT_FALSE(signals.login_cancelled.is_set());

  const auto long_header =
      http_get(url("/callback?error=access_denied"), {{"X-Filler", std::string(9000, 'h')}});
  EXPECT_GE(long_header.status, 400);
  EXPECT_LT(long_header.status, 500);
  EXPECT_FALSE(signals.login_cancelled.is_set());

  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 150; ++i) many.emplace_back("X-Header-" + std::to_string(i), "v");
  const auto many_headers = http_get(url("/callback?error=access_denied"), many);
  EXPECT_EQ(many_headers.status, 431);
  EXPECT_FALSE(signals.login_cancelled.is_set());

  HttpRequestOptions big;
  big.method = "POST";
  big.body = std::string(MAX_REQUEST_BODY + 1, 'b');
  EXPECT_EQ(http_request(url("/shutdown"), big).status, 413);
  EXPECT_EQ(log.count("Cannot shut down the local server: no shutdown hook is available"), 0u);

  EXPECT_EQ(http_get(url("/")).status, 200);
}

// The limits apply while the request arrives, before it is stored: the client is answered
// although it has not finished sending (and never will).
TEST_F(ServerTest, OversizedHeadsAndBodiesAreAnsweredAtOnce) {
  serve();
  std::string many_lines;
  while (many_lines.size() < 40 * 1024) many_lines += "X-Filler: vvvvvvvvvvvvvvvv\r\n";
  struct Case {
    std::string name;
    std::string start;  // the first part of a request that never ends
    long status;
  };
  const std::vector<Case> cases = {
      {"a head larger than the limit",
       "GET /callback?error=access_denied HTTP/1.1\r\nHost: " + host() + "\r\n" + many_lines, 431},
      {"a declared body larger than the limit",
       "POST /shutdown HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 1000000000000\r\n\r\n",
       413},
      {"a chunked body growing past the limit",
       "POST /shutdown HTTP/1.1\r\nHost: " + host() + "\r\nTransfer-Encoding: chunked\r\n\r\n" +
           "5000\r\n" + std::string(0x5000, 'c') + "\r\n",
       413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(thread->port());
    ASSERT_TRUE(client.connected());
    client.send(c.start);
    EXPECT_EQ(client.answer_status(std::chrono::seconds(3)), c.status);
  }
  EXPECT_FALSE(signals.login_cancelled.is_set());
  EXPECT_EQ(log.count("Cannot shut down the local server: no shutdown hook is available"), 0u);
  EXPECT_EQ(http_get(url("/")).status, 200);
}

TEST_F(ServerTest, TwoHostHeadersAreRefused) {
  serve();
  RawClient client(thread->port());
  client.send("GET /callback?error=access_denied HTTP/1.1\r\nHost: " + host() +
              "\r\nHost: " + host() + "\r\n\r\n");
  EXPECT_EQ(client.answer_status(), 400);
  EXPECT_FALSE(signals.login_cancelled.is_set());
}

// Clients that send their requests a byte at a time hold no thread: a normal request is answered
// while they trickle on.
TEST_F(ServerTest, SlowClientsDoNotHoldUpOthers) {
  serve();
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 48; ++i) slow.push_back(std::make_unique<RawClient>(thread->port()));
  const std::string head = "GET / HTTP/1.1\r\nHost: " + host() + "\r\nX-Slow: ";
  std::atomic<bool> done{false};
  std::thread drip([&] {
    for (std::size_t i = 0; !done && i < 200; ++i) {
      for (auto& client : slow) client->send(i < head.size() ? head.substr(i, 1) : "s");
      std::this_thread::sleep_for(100ms);
    }
  });
  HttpRequestOptions quick;
  quick.timeout = 2s;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(http_request(url("/orvaned-status" + ext_query(false)), quick).status, 200);
    std::this_thread::sleep_for(300ms);
  }
  done = true;
  drip.join();
}

TEST_F(ServerTest, ARequestMustArriveWithinItsDeadline) {
  HttpLimits limits;
  limits.request_deadline = 600ms;
  limits.idle_timeout = 300ms;
  serve(limits);
  // Sends nothing at all.
  RawClient silent(thread->port());
  // Never pauses long enough to be idle, but never finishes either.
  RawClient trickling(thread->port());
  std::atomic<bool> done{false};
  std::thread drip([&] {
    const std::string head = "GET /callback?error=access_denied HTTP/1.1\r\nHost: " + host();
    for (std::size_t i = 0; !done && i < head.size(); ++i) {
      if (!trickling.send(head.substr(i, 1))) break;
      std::this_thread::sleep_for(50ms);
    }
  });
  EXPECT_TRUE(silent.closed_by_server(5s));
  EXPECT_TRUE(trickling.closed_by_server(5s));
  done = true;
  drip.join();
  EXPECT_FALSE(signals.login_cancelled.is_set());
  EXPECT_TRUE(wait_until([&] { return thread->open_connections() == 0; }));
}

TEST_F(ServerTest, OpenConnectionsAreCapped) {
  HttpLimits limits;
  limits.max_connections = 3;
  serve(limits);
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawClient>(thread->port()));
  ASSERT_TRUE(wait_until([&] { return thread->open_connections() == 3; }));
  RawClient turned_away(thread->port());
  EXPECT_EQ(turned_away.answer_status(), 503);
  // A place given back is taken by the next client.
  held.pop_back();
  ASSERT_TRUE(wait_until([&] { return thread->open_connections() == 2; }));
  EXPECT_EQ(http_get(url("/")).status, 200);
}

// An open stream is a connection the network thread watches, not a thread: with a single route
// thread and the maximum of streams open, the other routes are still answered.
TEST_F(ServerTest, OpenStreamsHoldNoThread) {
  HttpLimits limits;
  limits.route_threads = 1;
  serve(limits);
  std::vector<std::unique_ptr<RawClient>> streams;
  for (std::size_t i = 0; i < MAX_EVENT_STREAMS; ++i) {
    streams.push_back(std::make_unique<RawClient>(thread->port()));
    streams.back()->send("GET /browser-events" + ext_query() + " HTTP/1.1\r\nHost: " + host() +
                         "\r\n\r\n");
    ASSERT_EQ(streams.back()->answer_status(), 200);
  }
  EXPECT_EQ(app->event_streams().open_count(), MAX_EVENT_STREAMS);
  HttpRequestOptions quick;
  quick.timeout = 3s;
  EXPECT_EQ(http_request(url("/orvaned-status" + ext_query(false)), quick).status, 200);
  EXPECT_EQ(http_request(url("/"), quick).status, 200);
  // A client that goes gives its stream's place back.
  streams.clear();
  EXPECT_TRUE(wait_until([&] { return app->event_streams().open_count() == 0; }));
}

TEST_F(ServerTest, BindingATakenPortFails) {
  serve();
  EXPECT_THROW(ServerThread(*app, thread->port(), log), std::runtime_error);
}

// The port chosen at start-up is taken by another program before the server binds it.
TEST_F(ServerTest, APortTakenSinceItWasChosenIsLoggedAndTheProgramRunsOn) {
  serve();
  ServerGlobals globals;
  globals.app = std::make_unique<ServerApp>(*auth, settings, globals.login, log, resources);
  globals.port = thread->port();
  EXPECT_EQ(start_server(globals, log), nullptr);
  EXPECT_TRUE(log.has(LogLevel::error,
                      "Cannot start the local server: cannot bind the local "
                      "server to 127.0.0.1:" +
                          std::to_string(thread->port())));
  EXPECT_EQ(http_get(url("/")).status, 200) << "the program holding the port is undisturbed";
}

}  // namespace
}  // namespace orvane
