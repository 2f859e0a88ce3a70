#pragma once

// What every launcher backend promises (platform/launcher.h), written once and run against each:
// instantiate LauncherContract with a backend type that has
//   std::unique_ptr<platform::LauncherPort> make();
//   std::string probe();                       a program that records the arguments it gets
//   std::vector<std::string> probe_arguments(args);   what to start it with so it records `args`
//   std::optional<std::vector<std::string>> probe_received();   what it recorded; absent when it
//                                                       did not run within a generous limit
//   std::string missing_program();             a program that cannot be started
//   std::string missing_program_reason();      the system's text for why
//   std::filesystem::path folder();            a folder of the test's own
//   std::string browser_url(path_and_query);   a URL the test's default browser is opened with
//   std::vector<std::string> urls_the_browser_received();

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/launcher.h"

namespace orvane::contract {

template <class Backend>
class LauncherContract : public ::testing::Test {
 protected:
  Backend backend;
  std::unique_ptr<platform::LauncherPort> launcher = backend.make();
};
TYPED_TEST_SUITE_P(LauncherContract);

TYPED_TEST_P(LauncherContract, StartsAProgramWithItsArgumentsAsGiven) {
  const std::vector<std::string> args = {
      "/silentall",
      "with blank",
      "",
      "quote\"inside",
      "trailing backslash\\",
      "C:\\Program Files\\Orvane\\",
      "https://auth.example.com/authorize?state=a&redirect_uri=http%3A%2F%2Flocalhost",
      "Gr\xC3\xBC\xC3\x9F"
      "e \xF0\x9F\x93\x84",
  };
  this->launcher->start_program(this->backend.probe(), this->backend.probe_arguments(args));
  const auto received = this->backend.probe_received();
  ASSERT_TRUE(received.has_value()) << "the program did not run";
  EXPECT_EQ(*received, args);
}

TYPED_TEST_P(LauncherContract, AProgramThatCannotBeStartedFailsWithTheSystemsReason) {
  const std::string program = this->backend.missing_program();
  try {
    this->launcher->start_program(program, {"/silentall"});
    FAIL() << "started " << program;
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr(this->backend.missing_program_reason()));
  }
}

TYPED_TEST_P(LauncherContract, FileExistsForFilesOnly) {
  const auto folder = this->backend.folder();
  const auto file = folder / "msedge.exe";
  std::ofstream(file) << "MZ";
  const struct {
    const char* what;
    std::string path;
    bool exists;
  } cases[] = {
      {"a file", file.string(), true},
      // The program writes Edge's path with forward slashes.
      {"a file, forward slashes", file.generic_string(), true},
      {"a folder", folder.string(), false},
      {"nothing there", (folder / "missing.exe").string(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(this->launcher->file_exists(c.path), c.exists) << c.what << ": " << c.path;
  }
}

TYPED_TEST_P(LauncherContract, OpensTheUrlInTheDefaultBrowserAsGiven) {
  const std::string url = this->backend.browser_url(
      "/oauth/authorize?client_id=orvane&state=a1b2&redirect_uri=http%3A%2F%2F127.0.0.1%3A5174");
  this->launcher->open_url(url);
  EXPECT_EQ(this->backend.urls_the_browser_received(), std::vector<std::string>{url});
}

REGISTER_TYPED_TEST_SUITE_P(LauncherContract, StartsAProgramWithItsArgumentsAsGiven,
                            AProgramThatCannotBeStartedFailsWithTheSystemsReason,
                            FileExistsForFilesOnly, OpensTheUrlInTheDefaultBrowserAsGiven);

}  // namespace orvane::contract
