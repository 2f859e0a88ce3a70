#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_in_child.h"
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

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, WritesTheUsersOwnFileAndReplacesTheOldOneWhole) {
  TempDir dir;
  const auto target = dir.write("queue.json", std::string(4096, 'o'));  // longer than the new text
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  const std::string text = std::string("[\"new\", \"\xc3\xa9\"]\0tail", 17);

  const mode_t old_mask = ::umask(0077 ^ 0777);  // a umask that would leave the owner nothing
  const auto written = platform::replace_file_contents(target, text);
  ::umask(old_mask);
  ASSERT_FALSE(written) << written.message();
  EXPECT_EQ(read_all(target), text);
  EXPECT_EQ(mode_of(target), 0600u) << "whatever the umask";
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"queue.json"});
}

TEST(AtomicFile, LinksBesideTheFileAreNotFollowed) {
  TempDir dir;
  const auto outside = dir.write("outside.txt", "precious");
  const auto target = dir.path() / "queue.json";
  // Links at the names a writer might pick: the old fixed one and the temporary prefix.
  fs::create_symlink(outside, dir.path() / "queue.tmp");
  fs::create_symlink(outside, dir.path() / "queue.json.tmp");
  ASSERT_FALSE(platform::replace_file_contents(target, "new"));
  EXPECT_EQ(read_all(outside), "precious");
  EXPECT_EQ(read_all(target), "new");
  EXPECT_FALSE(fs::is_symlink(target));
}

TEST(AtomicFile, AFailedWriteRemovesItsTemporaryFileAndKeepsTheOldOne) {
  TempDir dir;
  const auto target = dir.write("queue.json", "old");
  // A file size limit makes the write itself fail (EFBIG), even for root; in a child, so that the
  // limit and the ignored signal stay there.
  const auto result = test::run_in_child({}, dir.path(), [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto error = platform::replace_file_contents(target, std::string(64 * 1024, 'x'));
    std::printf("%d", error.value());
    std::fflush(stdout);
  });
  EXPECT_EQ(result.out, std::to_string(EFBIG));
  EXPECT_EQ(read_all(target), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"queue.json"});
}

TEST(AtomicFile, FailuresComeBackAsTheSystemsErrorAndChangeNothing) {
  TempDir dir;
  EXPECT_EQ(platform::replace_file_contents(dir.path() / "missing" / "f", "x"),
            std::error_code(ENOENT, std::generic_category()));
  // A folder in the target's place cannot be replaced by a file; no temporary file is left.
  fs::create_directories(dir.path() / "folder" / "inside");
  EXPECT_TRUE(platform::replace_file_contents(dir.path() / "folder", "new"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder" / "inside"));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"folder"});
}

}  // namespace
}  // namespace orvane
