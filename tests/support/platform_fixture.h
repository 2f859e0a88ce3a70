#pragma once

// The set-up of the tests of what talks to the platform: the platform on a loopback port with the
// virtual clock and the recording logger the units under test are built with, a user's tokens that
// never change, and a fresh folder in APPDATA's place for the offline queue. Header only: it
// builds wherever the scripted server does.
//
//   class PublisherTest : public ::testing::Test, protected test::LoopbackPlatform {
//    protected:
//     test::AppDataFolder appdata;
//     test::FixedTokens tokens{"tok-7"};
//     Request requests{tokens, clock, log};
//     OfflineQueue queue{appdata.queue_path(), clock, log};
//   };

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "auth_request.h"
#include "support/fake_clock.h"
#include "support/recording_logger.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "utils/json_text.h"

namespace orvane::test {

// The platform, answering from a script, and the clock and logger of what talks to it. A base of
// the fixture, so that they exist before the fixture's members that are built from them.
struct LoopbackPlatform {
  FakeClock clock;
  RecordingLogger log;
  ScriptedHttpServer server;
};

// A user who stays signed in with one access token (none: signed out). Nothing is sent to its API
// URL: the tests hand the scripted platform's address to what sends.
class FixedTokens final : public TokenSource {
 public:
  explicit FixedTokens(std::optional<std::string> token = "tok") : token_(std::move(token)) {}

  std::optional<std::string> get_valid_access_token() override { return token_; }
  std::optional<std::string> get_api_url() override { return "http://127.0.0.1:1/unused"; }

 private:
  std::optional<std::string> token_;
};

// A fresh folder in APPDATA's place, and the offline queue's file in it where the program keeps
// it, read back as the queue left it.
class AppDataFolder : public TempDir {
 public:
  // %APPDATA%\Orvane\offline_queue.json
  std::filesystem::path queue_path() const { return path() / "Orvane" / "offline_queue.json"; }

  // The file's text; empty when there is no file.
  std::string queue_text() const {
    std::ifstream in(queue_path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The file's records; null when there is no file.
  Json queue_records() const {
    std::ifstream in(queue_path(), std::ios::binary);
    if (!in) return Json();
    return Json::parse(in);
  }
};

}  // namespace orvane::test
