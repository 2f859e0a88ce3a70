#pragma once

// The stand-in platform as a real process for one test: started from the build tree on a free
// loopback port, with its own client credentials, events file and command pipe; ended with the
// test (or with the test program, should that die first).
//
//   test::StandinPlatformProcess platform;
//   ... point the unit under test at platform.base_url() / platform.token_url() ...
//   platform.command("down refuse");
//   EXPECT_EQ(platform.events().size(), 1u);

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "utils/json_text.h"

namespace orvane::test {

class StandinPlatformProcess {
 public:
  struct Options {
    std::string client_id = "orvane-test-client";
    std::string client_secret = "test-secret-9f2c";
    std::vector<std::string> redirect_uris{};  // empty: any loopback redirect
    std::string api_endpoint{};                // empty: the platform's own base URL
    std::chrono::seconds access_token_lifetime{3600};
  };

  StandinPlatformProcess();
  explicit StandinPlatformProcess(Options options);
  // Sends "quit" and waits a moment; kills the process if it is still there.
  ~StandinPlatformProcess();
  StandinPlatformProcess(const StandinPlatformProcess&) = delete;
  StandinPlatformProcess& operator=(const StandinPlatformProcess&) = delete;

  // Where the program is built: ORVANE_TEST_BINARY_DIR/tools/standin_platform/standin_platform.
  static std::filesystem::path program_path();

  const Options& options() const { return options_; }
  int port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:<port>"
  std::string authorize_url() const;
  std::string token_url() const;
  const std::filesystem::path& events_file() const { return events_file_; }
  pid_t pid() const { return pid_; }

  // Runs one command of the platform ("fault 503 2", "down refuse", "up", "reset", ...) and
  // returns its reply line; throws std::runtime_error when the reply does not begin with "ok".
  std::string command(const std::string& line);

  // The stored events and the service requests seen so far (the listings of the control routes),
  // asked through the command pipe, so they work while the platform is down as well.
  Json events();
  Json requests();
  // A fresh token pair for the configured client (the token endpoint's answer).
  Json issue_tokens();

 private:
  std::string read_line(std::chrono::milliseconds timeout);
  // A command whose reply is "ok <JSON>".
  Json command_json(const std::string& line);

  Options options_;
  std::filesystem::path dir_;
  std::filesystem::path events_file_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string pending_;  // read from stdout, not yet a whole line
  int port_ = 0;
};

}  // namespace orvane::test
