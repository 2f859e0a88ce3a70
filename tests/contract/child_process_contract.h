#pragma once

// What every child-process backend promises (platform/child_process.h, platform/job.h), written
// once: a test file of each system includes this header, defines `ended_within` for its system,
// and calls run_contract_child_if_requested first thing in main() (the program is its own child).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/channel.h"
#include "platform/child_process.h"
#include "platform/job.h"

namespace orvane::contract {

using namespace std::chrono_literals;

// Whether the process `pid` (not a child of this one) has ended within `limit`. Per system.
bool ended_within(int pid, std::chrono::milliseconds limit);
// Called before a grandchild is started whose end ended_within will watch. Per system.
void watch_grandchildren();

inline ChildProgram contract_child(std::vector<std::string> args,
                                   const std::vector<ChannelEnd>& ends) {
  ChildProgram p{this_program_path(), std::move(args), {}};
  for (const auto& e : ends) {
    p.args.push_back(e.argument);
    p.inherited.insert(p.inherited.end(), e.handles.begin(), e.handles.end());
  }
  return p;
}

// --- the child's parts --------------------------------------------------------------------------

// Takes records and puts each back until "quit".
inline int contract_child_echo(const std::string& in_arg, const std::string& out_arg) {
  auto in = open_channel_end(in_arg, ChannelSide::take);
  auto out = open_channel_end(out_arg, ChannelSide::put);
  for (;;) {
    const std::string r = in->take(NO_LIMIT);
    if (r == "quit") return 0;
    if (r == "exit 7") return 7;
    out->put(r, 10s);
  }
}

// Puts "ready", then sleeps.
inline int contract_child_sleep(const std::string& out_arg) {
  auto out = open_channel_end(out_arg, ChannelSide::put);
  out->put("ready", 5s);
  std::this_thread::sleep_for(60s);
  return 0;
}

// Starts a sleeping grandchild (in the default job of this system), puts its pid, then sleeps.
inline int contract_child_parent(const std::string& out_arg) {
  auto out = open_channel_end(out_arg, ChannelSide::put);
  auto ready = create_channel();
  auto grandchild = start_child_process(
      contract_child({"--contract-child-sleep"}, {ready->end_for_child(ChannelSide::put)}));
  ready->take(10s);
  out->put(std::to_string(grandchild->pid()), 5s);
  std::this_thread::sleep_for(60s);
  return 0;
}

// The exit status of the child's part when argv names one; -1 otherwise.
inline int run_contract_child_if_requested(int argc, char** argv) {
  const std::string_view mode = argc >= 2 ? argv[1] : "";
  if (mode == "--contract-child-echo" && argc == 4) return contract_child_echo(argv[2], argv[3]);
  if (mode == "--contract-child-sleep" && argc == 3) return contract_child_sleep(argv[2]);
  if (mode == "--contract-child-parent" && argc == 3) return contract_child_parent(argv[2]);
  return -1;
}

// --- tests ---------------------------------------------------------------------------------------

TEST(ChildProcessContract, LargeRecordsCrossTheProcessBoundaryBothWays) {
  auto to_child = create_channel();
  auto from_child = create_channel();
  auto child = start_child_process(contract_child(
      {"--contract-child-echo"},
      {to_child->end_for_child(ChannelSide::take), from_child->end_for_child(ChannelSide::put)}));
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096},
                                 std::size_t{(1u << 20) + 7}, std::size_t{5u << 20}}) {
    std::string record(size, '\0');
    for (std::size_t i = 0; i < size; ++i) record[i] = static_cast<char>(i * 31 + size);
    auto putter = std::async(std::launch::async, [&] { to_child->put(record, 10s); });
    EXPECT_EQ(from_child->take(20s), record) << size;
    putter.get();
  }
  to_child->put("exit 7", 5s);
  EXPECT_TRUE(child->wait(5s));
  EXPECT_FALSE(child->is_alive());
  EXPECT_EQ(child->exit_code(), 7);
}

// The child holds only the ends it was handed: once it is gone, the channel it put into reports
// the other side closed instead of waiting forever.
TEST(ChildProcessContract, AChildHoldsNoOtherEndOfItsChannels) {
  auto to_child = create_channel();
  auto from_child = create_channel();
  auto child = start_child_process(contract_child(
      {"--contract-child-echo"},
      {to_child->end_for_child(ChannelSide::take), from_child->end_for_child(ChannelSide::put)}));
  to_child->put("ping", 5s);
  EXPECT_EQ(from_child->take(10s), "ping");
  to_child->put("quit", 5s);
  EXPECT_TRUE(child->wait(5s));
  EXPECT_EQ(child->exit_code(), 0);
}

TEST(ChildProcessContract, AliveWaitAndKill) {
  auto ready = create_channel();
  auto sleeper = start_child_process(
      contract_child({"--contract-child-sleep"}, {ready->end_for_child(ChannelSide::put)}));
  EXPECT_EQ(ready->take(10s), "ready");
  EXPECT_GT(sleeper->pid(), 0);
  EXPECT_TRUE(sleeper->is_alive());
  EXPECT_EQ(sleeper->exit_code(), std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sleeper->wait(50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
  sleeper->kill();
  EXPECT_TRUE(sleeper->wait(5s));
  EXPECT_FALSE(sleeper->is_alive());
  EXPECT_EQ(sleeper->exit_code(), std::nullopt) << "ended from outside, no status of its own";
  sleeper->kill();  // ended: nothing happens
  sleeper->terminate();
}

TEST(ChildProcessContract, AProgramThatCannotBeStartedIsAnErrorNamingIt) {
  try {
    start_child_process({"/nonexistent/orvane-child", {}, {}});
    FAIL() << "started";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("/nonexistent/orvane-child"));
  }
}

TEST(ChildProcessContract, AChildStartsInTheJobItIsGiven) {
  auto ready = create_channel();
  ChildProgram in_job =
      contract_child({"--contract-child-sleep"}, {ready->end_for_child(ChannelSide::put)});
  in_job.job = create_kill_on_close_job();
  auto child = start_child_process(in_job);
  EXPECT_EQ(ready->take(10s), "ready");
  child->kill();
  EXPECT_TRUE(child->wait(5s));

  // A job this system cannot place a child in is refused before anything runs.
  struct ForeignJob final : ProcessJob {};
  in_job.job = std::make_shared<ForeignJob>();
  EXPECT_THROW(start_child_process(in_job), std::runtime_error);
  EXPECT_THROW(ready->take(300ms), ChannelEmpty) << "the refused child ran";
}

// The worker's case: its parent (here a child of the test) is killed; the grandchild it started
// ends with it.
TEST(ChildProcessContract, AChildEndsWhenItsParentIsKilled) {
  watch_grandchildren();
  auto report = create_channel();
  auto parent = start_child_process(
      contract_child({"--contract-child-parent"}, {report->end_for_child(ChannelSide::put)}));
  const int grandchild = std::stoi(report->take(20s));
  EXPECT_FALSE(ended_within(grandchild, 0ms)) << "the grandchild did not start";
  parent->kill();
  ASSERT_TRUE(parent->wait(5s));
  EXPECT_TRUE(ended_within(grandchild, 10s)) << "the grandchild outlived its parent";
}

}  // namespace orvane::contract
