#include "support/standin_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStartTimeout = 20s;
constexpr auto kReplyTimeout = 20s;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("stand-in platform: " + what);
}

}  // namespace

fs::path StandinPlatformProcess::program_path() {
#ifdef ORVANE_TEST_BINARY_DIR
  return fs::path(ORVANE_TEST_BINARY_DIR) / "tools" / "standin_platform" / "standin_platform";
#else
  const char* dir = std::getenv("ORVANE_TEST_BINARY_DIR");
  if (!dir) fail("ORVANE_TEST_BINARY_DIR is not set");
  return fs::path(dir) / "tools" / "standin_platform" / "standin_platform";
#endif
}

StandinPlatformProcess::StandinPlatformProcess() : StandinPlatformProcess(Options{}) {}

StandinPlatformProcess::StandinPlatformProcess(Options options) : options_(std::move(options)) {
  std::string pattern = (fs::temp_directory_path() / "orvane-platform-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) fail("mkdtemp failed");
  dir_ = pattern;
  events_file_ = dir_ / "events.jsonl";

  // The secret goes through a file readable by this user only, never the command line.
  const fs::path config = dir_ / "platform.json";
  {
    Json c = Json::object();
    c["client_id"] = options_.client_id;
    c["client_secret"] = options_.client_secret;
    c["redirect_uris"] = options_.redirect_uris;
    c["api_endpoint"] = options_.api_endpoint;
    c["access_token_lifetime"] = options_.access_token_lifetime.count();
    c["events_file"] = events_file_.string();
    const int fd = ::open(config.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) fail("cannot write its configuration");
    const std::string text = c.dump();
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!ok) fail("cannot write its configuration");
  }

  const std::string program = program_path().string();
  if (::access(program.c_str(), X_OK) != 0) fail("not built: " + program);
  std::vector<std::string> args = {program, "--config", config.string(), "--commands"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in_pipe[2];
  int out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) fail("pipe failed");
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    fail("pipe failed");
  }
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) fail("fork failed");
  if (pid_ == 0) {
    // Only async-signal-safe calls until exec.
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // No descriptor of the test (a listening socket above all) may live on in the platform.
    if (::close_range(3, ~0U, 0) != 0) {
      for (int fd = 3; fd < 4096; ++fd) ::close(fd);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  stdin_fd_ = in_pipe[1];
  stdout_fd_ = out_pipe[0];

  const std::string line =
      read_line(std::chrono::duration_cast<std::chrono::milliseconds>(kStartTimeout));
  try {
    port_ = std::stoi(line);
  } catch (const std::exception&) {
    fail("did not print its port (got \"" + line + "\")");
  }
}

StandinPlatformProcess::~StandinPlatformProcess() {
  if (pid_ > 0) {
    if (stdin_fd_ >= 0) {
      static constexpr char kQuit[] = "quit\n";
      [[maybe_unused]] const auto n = ::write(stdin_fd_, kQuit, sizeof kQuit - 1);
    }
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
      ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(10ms);
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string StandinPlatformProcess::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string StandinPlatformProcess::authorize_url() const {
  return base_url() + "/oauth/authorize";
}

std::string StandinPlatformProcess::token_url() const {
  return base_url() + "/oauth/token";
}

std::string StandinPlatformProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) fail("no answer in time");
    pollfd p{stdout_fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(stdout_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("ended unexpectedly");
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

std::string StandinPlatformProcess::command(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(stdin_fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    fail("cannot send a command");
  std::string reply =
      read_line(std::chrono::duration_cast<std::chrono::milliseconds>(kReplyTimeout));
  if (reply.rfind("ok", 0) != 0) fail("\"" + line + "\" failed: " + reply);
  return reply;
}

Json StandinPlatformProcess::command_json(const std::string& line) {
  return Json::parse(command(line).substr(3));  // after "ok "
}

Json StandinPlatformProcess::events() {
  return command_json("events");
}

Json StandinPlatformProcess::requests() {
  return command_json("requests");
}

Json StandinPlatformProcess::issue_tokens() {
  return command_json("tokens");
}

}  // namespace orvane::test
