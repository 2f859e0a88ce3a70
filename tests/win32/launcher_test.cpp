// The launcher on the Windows API: a program started without a console and without waiting,
// with its arguments read back exactly as given; file existence.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/win32_backends.h"
#include "win32/support/desktop_support.h"

namespace orvane::win32 {
namespace {

using namespace std::chrono_literals;

class LauncherTest : public testing::Test {
 protected:
  test::TempFolder folder_;
  std::unique_ptr<platform::LauncherPort> launcher_ = make_launcher();
};

TEST_F(LauncherTest, StartsAProgramWithItsArgumentsAsGivenAndWithoutAConsole) {
  const auto probe = (test::program_folder() / "argument_probe.exe").string();
  const auto out = folder_.path() / "arguments.txt";
  const std::vector<std::string> args = {
      "plain",
      "with blank",
      "",
      "quote\"inside",
      "trailing backslash\\",
      "C:\\Program Files\\Orvane\\",
      "Gr\xC3\xBC\xC3\x9F"
      "e \xF0\x9F\x93\x84",
  };
  std::vector<std::string> all = {out.string()};
  all.insert(all.end(), args.begin(), args.end());
  launcher_->start_program(probe, all);

  ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(out); }, 20s))
      << "the program did not run";
  std::ifstream in(out, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "console=no");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), args);
}

TEST_F(LauncherTest, AProgramThatCannotStartIsAFailureWithTheSystemsReason) {
  const auto missing = (folder_.path() / "missing.exe").string();
  try {
    launcher_->start_program(missing, {});
    FAIL() << "started a missing program";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("error 2"), std::string::npos) << e.what();
  }
}

TEST_F(LauncherTest, FileExistsForFilesOnly) {
  const auto file = folder_.path() / "msedge.exe";
  std::ofstream(file) << "x";
  EXPECT_TRUE(launcher_->file_exists(file.string()));
  EXPECT_FALSE(launcher_->file_exists(folder_.path().string()));
  EXPECT_FALSE(launcher_->file_exists((folder_.path() / "missing.exe").string()));
  // Forward slashes, as the program writes Edge's path.
  std::string forward = file.string();
  std::replace(forward.begin(), forward.end(), '\\', '/');
  EXPECT_TRUE(launcher_->file_exists(forward));
}

}  // namespace
}  // namespace orvane::win32
