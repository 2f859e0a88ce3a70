// This test program is also its own child: started with the marker below, main() reports what
// the child sees of its own arguments and parent instead of running the tests.
#include "platform/process_info.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/channel.h"
#include "platform/child_process.h"
#include "utils/json_text.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

constexpr const char* REPORT_MARKER = "--report-arguments";

int report_arguments(int argc, char** argv) {
  const auto args = platform::program_arguments(argc, argv);
  auto out = open_channel_end(args.at(2), ChannelSide::put);
  Json report = {{"args", args}, {"parent", platform::parent_process_id()}};
  out->put(report.dump(), 5s);
  return 0;
}

TEST(ProcessInfo, ExecutablePathIsThisProgramsFile) {
  const auto path = platform::executable_path();
  EXPECT_TRUE(path.is_absolute());
  // The test program's name, with the suffix of this system's programs (the built program's).
  EXPECT_EQ(path.stem(), "platform_process_info_test");
  EXPECT_EQ(path.extension(), std::filesystem::path(ORVANE_PROGRAM_PATH).extension());
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST(ProcessInfo, OnlyTheThreadThatRunsMainIsTheMainThread) {
  EXPECT_TRUE(platform::is_main_thread());
  bool other = true;
  std::thread([&] { other = platform::is_main_thread(); }).join();
  EXPECT_FALSE(other);
}

// Arguments reach a child and come back out of program_arguments unchanged, whatever they hold:
// the user name handed to the content worker may be any text.
TEST(ProcessInfo, ArgumentsReachTheChildUnchangedAsUtf8) {
  const std::vector<std::string> cases = {
      "plain",
      "",
      "with blank",
      "tab\there",
      R"(quote " inside)",
      R"(trailing backslash\)",
      R"(backslashes \\" and quote)",
      "Zoë Ødegård 山田",
  };
  auto report = create_channel();
  const ChannelEnd end = report->end_for_child(ChannelSide::put);
  ChildProgram program{platform::this_program_path(), {REPORT_MARKER, end.argument}, end.handles};
  program.args.insert(program.args.end(), cases.begin(), cases.end());
  auto child = start_child_process(program);

  const Json seen = Json::parse(report->take(20s));
  ASSERT_TRUE(child->wait(10s));
  EXPECT_EQ(seen["parent"].get<int>(), platform::current_process_id());
  const auto args = seen["args"].get<std::vector<std::string>>();
  ASSERT_EQ(args.size(), cases.size() + 3);
  EXPECT_EQ(args[1], REPORT_MARKER);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(args[i + 3], cases[i]) << "case " << i;
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == orvane::REPORT_MARKER)
    return orvane::report_arguments(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
