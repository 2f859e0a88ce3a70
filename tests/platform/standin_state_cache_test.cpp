#include "platform/standin/automation_state_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/standin/session.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Rewrites the file in place (same inode), as an editor that does not rename would.
void overwrite_in_place(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

class StateFileCacheTest : public ::testing::Test {
 protected:
  test::TempDir folder{"orvane-state-cache"};
  std::filesystem::path file = folder.path() / "Orvane.Test.json";
};

// Writes of the same size in quick succession, by rename and in place, each within what may be
// one tick of the file system's clock: every version shows at the next read.
TEST_F(StateFileCacheTest, EveryQuickSameSizeRewriteShows) {
  standin::StateFileCache cache;
  for (int i = 0; i < 40; ++i) {
    const std::string text = "{\"n\": " + std::to_string(10 + i % 2) + "}";
    if (i % 4 < 2) {
      standin::write_state(file, Json::parse(text));
    } else {
      overwrite_in_place(file, text);
    }
    auto value = cache.read(file);
    ASSERT_TRUE(value);
    ASSERT_EQ((*value)["n"], 10 + i % 2) << "version " << i;
  }
}

TEST_F(StateFileCacheTest, ParsesOncePerVersionAndServesNothingStale) {
  standin::StateFileCache cache;
  EXPECT_EQ(cache.read(file), nullptr);

  overwrite_in_place(file, R"({"n": 1})");
  auto first = cache.read(file);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(cache.read(file), first);
  EXPECT_EQ(cache.parses(), 1u);

  // The same bytes written again (a touch) are not parsed again.
  overwrite_in_place(file, R"({"n": 1})");
  EXPECT_EQ(cache.read(file), first);
  EXPECT_EQ(cache.parses(), 1u);

  // A broken or a removed file is never answered from the last good version.
  overwrite_in_place(file, R"({"n": )");
  EXPECT_THROW(cache.read(file), std::runtime_error);
  overwrite_in_place(file, R"({"n": 1})");
  EXPECT_EQ((*cache.read(file))["n"], 1);
  std::filesystem::remove(file);
  EXPECT_EQ(cache.read(file), nullptr);

  cache.clear();
  overwrite_in_place(file, R"({"n": 2})");
  EXPECT_EQ((*cache.read(file))["n"], 2);
  EXPECT_EQ(cache.parses(), 3u);
}

// Once a version has stood still longer than the margin, its identity alone answers (no bytes are
// read), and a later rewrite of the same size still shows by its newer change time.
TEST_F(StateFileCacheTest, AStableVersionIsKnownByItsIdentity) {
  standin::StateFileCache cache(20ms);
  standin::write_state(file, Json{{"n", 1}});
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ((*cache.read(file))["n"], 1);
  const auto reads = cache.content_reads();
  for (int i = 0; i < 5; ++i) EXPECT_EQ((*cache.read(file))["n"], 1);
  EXPECT_EQ(cache.content_reads(), reads);

  standin::write_state(file, Json{{"n", 2}});
  EXPECT_EQ((*cache.read(file))["n"], 2);
  overwrite_in_place(file, R"({"n": 3})");
  EXPECT_EQ((*cache.read(file))["n"], 3);
}

}  // namespace
}  // namespace orvane
