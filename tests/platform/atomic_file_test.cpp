#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(AtomicFile, WritesTheUsersOwnFileAndReplacesTheOldOneWhole) {
  TempDir dir;
  const auto target = dir.write("queue.json", std::string(4096, 'o'));  // longer than the new text
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  const auto tmp = dir.path() / "queue.json.tmp";
  const std::string text = std::string("[\"new\", \"\xc3\xa9\"]\0tail", 17);

  const mode_t old_mask = ::umask(0);
  const auto written = platform::write_private_file(tmp, text);
  ::umask(old_mask);
  ASSERT_FALSE(written) << written.message();
  EXPECT_EQ(mode_of(tmp), 0600u) << "whatever the umask";
  EXPECT_EQ(read_all(target), std::string(4096, 'o')) << "the old file untouched until the move";

  ASSERT_FALSE(platform::replace_file(tmp, target));
  EXPECT_EQ(read_all(target), text);
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_FALSE(fs::exists(tmp));
}

TEST(AtomicFile, FailuresComeBackAsTheSystemsErrorAndChangeNothing) {
  TempDir dir;
  const auto target = dir.write("queue.json", "old");
  EXPECT_EQ(platform::write_private_file(dir.path() / "missing" / "f", "x"),
            std::error_code(ENOENT, std::generic_category()));
  EXPECT_EQ(platform::replace_file(dir.path() / "no-such-file", target),
            std::error_code(ENOENT, std::generic_category()));
  EXPECT_EQ(read_all(target), "old");
  // A folder in the target's place cannot be replaced by a file.
  fs::create_directories(dir.path() / "folder");
  const auto tmp = dir.write("tmp", "new");
  EXPECT_TRUE(platform::replace_file(tmp, dir.path() / "folder"));
  EXPECT_EQ(read_all(tmp), "new");
}

}  // namespace
}  // namespace orvane
