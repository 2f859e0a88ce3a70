// This test program is also its own child: started with one of the markers below, main() runs
// that child's part instead of the tests.
#include "platform/child_process.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/channel.h"
#include "platform/job.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// --- the child's parts --------------------------------------------------------------------------

// Takes records and puts each back until "quit".
int child_echo(const std::string& in_arg, const std::string& out_arg) {
  auto in = open_channel_end(in_arg, ChannelSide::take);
  auto out = open_channel_end(out_arg, ChannelSide::put);
  for (;;) {
    const std::string r = in->take(NO_LIMIT);
    if (r == "quit") return 0;
    out->put(r, 10s);
  }
}

// Puts the list of its open descriptors.
int child_list_fds(const std::string& out_arg) {
  std::string list;
  DIR* dir = ::opendir("/proc/self/fd");
  const int own = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    if (std::stoi(e->d_name) == own) continue;
    list += std::string(e->d_name) + " ";
  }
  ::closedir(dir);
  auto out = open_channel_end(out_arg, ChannelSide::put);
  out->put(list, 5s);
  return 0;
}

// Puts "ready" once SIGTERM is ignored (when asked), then sleeps.
int child_sleep(const std::string& out_arg, bool ignore_term) {
  if (ignore_term) ::signal(SIGTERM, SIG_IGN);
  auto out = open_channel_end(out_arg, ChannelSide::put);
  out->put("ready", 5s);
  std::this_thread::sleep_for(60s);
  return 0;
}

// Starts a sleeping grandchild, puts its pid, then sleeps.
int child_parent(const std::string& out_arg) {
  auto out = open_channel_end(out_arg, ChannelSide::put);
  auto ready = create_channel();
  const ChannelEnd end = ready->end_for_child(ChannelSide::put);
  auto grandchild =
      start_child_process({this_program_path(), {"--child-sleep", end.argument}, end.handles});
  ready->take(10s);
  out->put(std::to_string(grandchild->pid()), 5s);
  std::this_thread::sleep_for(60s);
  return 0;
}

// --- helpers -------------------------------------------------------------------------------------

ChildProgram program(std::vector<std::string> args, const std::vector<ChannelEnd>& ends) {
  ChildProgram p{this_program_path(), std::move(args), {}};
  for (const auto& e : ends) {
    p.args.push_back(e.argument);
    p.inherited.insert(p.inherited.end(), e.handles.begin(), e.handles.end());
  }
  return p;
}

std::chrono::milliseconds since(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
}

// --- tests ---------------------------------------------------------------------------------------

TEST(ChildProcessTest, ChildInheritsOnlyTheHandedChannelEnd) {
  auto handed = create_channel();
  auto not_handed = create_channel();
  const ChannelEnd end = handed->end_for_child(ChannelSide::put);
  auto child = start_child_process(program({"--child-list-fds"}, {end}));
  const std::string list = handed->take(10s);
  std::set<std::string> fds;
  for (std::size_t pos = 0; pos < list.size();) {
    const auto space = list.find(' ', pos);
    fds.insert(list.substr(pos, space - pos));
    pos = space + 1;
  }
  std::set<std::string> expected = {"0", "1", "2"};
  for (const auto h : end.handles) expected.insert(std::to_string(h));
  EXPECT_EQ(fds, expected);
  EXPECT_TRUE(child->wait(5s));
  EXPECT_EQ(child->exit_code(), 0);
}

TEST(ChildProcessTest, LargeRecordsCrossTheProcessBoundaryBothWays) {
  auto to_child = create_channel();
  auto from_child = create_channel();
  auto child =
      start_child_process(program({"--child-echo"}, {to_child->end_for_child(ChannelSide::take),
                                                     from_child->end_for_child(ChannelSide::put)}));
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096},
                                 std::size_t{(1u << 20) + 7}, std::size_t{5u << 20}}) {
    std::string record(size, '\0');
    for (std::size_t i = 0; i < size; ++i) record[i] = static_cast<char>(i * 31 + size);
    auto putter = std::async(std::launch::async, [&] { to_child->put(record, 10s); });
    EXPECT_EQ(from_child->take(20s), record) << size;
    putter.get();
  }
  to_child->put("quit", 5s);
  EXPECT_TRUE(child->wait(5s));
  EXPECT_EQ(child->exit_code(), 0);
}

// Both processes take from the same channel: each record reaches exactly one of them, whole.
TEST(ChildProcessTest, TakersInTwoProcessesNeverSplitARecord) {
  auto shared = create_channel();
  auto echoed = create_channel();
  auto child =
      start_child_process(program({"--child-echo"}, {shared->end_for_child(ChannelSide::take),
                                                     echoed->end_for_child(ChannelSide::put)}));
  constexpr int kRecords = 200;
  auto record = [](int i) {
    return std::to_string(i) + ":" + std::string(20'000 + i * 37, 'a' + i % 26);
  };
  auto producer = std::async(std::launch::async, [&] {
    for (int i = 0; i < kRecords; ++i) shared->put(record(i), 10s);
  });
  std::set<int> seen;
  int via_child = 0;
  const auto deadline = SteadyClock::now() + 30s;
  auto check = [&](const std::string& r) {
    const int i = std::stoi(r.substr(0, r.find(':')));
    ASSERT_EQ(r, record(i));
    ASSERT_TRUE(seen.insert(i).second) << "record " << i << " taken twice";
  };
  while (static_cast<int>(seen.size()) < kRecords && SteadyClock::now() < deadline) {
    try {
      check(shared->take(0ms));
    } catch (const ChannelEmpty&) {
    }
    try {
      check(echoed->take(1ms));
      ++via_child;
    } catch (const ChannelEmpty&) {
    }
  }
  producer.get();
  EXPECT_EQ(static_cast<int>(seen.size()), kRecords);
  RecordProperty("taken_by_child", via_child);
  child->kill();
  EXPECT_TRUE(child->wait(5s));
}

TEST(ChildProcessTest, AliveWaitTerminateAndKill) {
  auto ready = create_channel();
  auto sleeper =
      start_child_process(program({"--child-sleep"}, {ready->end_for_child(ChannelSide::put)}));
  auto stubborn = start_child_process(
      program({"--child-sleep-ignoring-term"}, {ready->end_for_child(ChannelSide::put)}));
  EXPECT_EQ(ready->take(10s), "ready");
  EXPECT_EQ(ready->take(10s), "ready");
  EXPECT_GT(sleeper->pid(), 0);
  EXPECT_NE(sleeper->pid(), stubborn->pid());
  EXPECT_TRUE(sleeper->is_alive());

  auto start = SteadyClock::now();
  EXPECT_FALSE(sleeper->wait(50ms));
  EXPECT_GE(since(start), 45ms);

  sleeper->terminate();
  EXPECT_TRUE(sleeper->wait(5s));
  EXPECT_FALSE(sleeper->is_alive());
  EXPECT_EQ(sleeper->exit_code(), std::nullopt) << "ended by a signal";
  sleeper->terminate();  // ended: nothing happens
  sleeper->kill();

  stubborn->terminate();
  EXPECT_FALSE(stubborn->wait(200ms));
  stubborn->kill();
  EXPECT_TRUE(stubborn->wait(5s));
}

TEST(ChildProcessTest, AProgramThatCannotBeStartedIsAnError) {
  try {
    start_child_process({"/nonexistent/orvane-child", {}, {}});
    FAIL() << "started";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("/nonexistent/orvane-child"));
  }
  EXPECT_THROW(start_child_process({this_program_path(), {}, {987654}}), std::runtime_error);
}

TEST(ChildProcessTest, ChildEndsWhenItsParentIsKilled) {
  // Orphans come to this process, so the grandchild's end can be seen and reaped here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  auto report = create_channel();
  auto parent =
      start_child_process(program({"--child-parent"}, {report->end_for_child(ChannelSide::put)}));
  const int grandchild = std::stoi(report->take(20s));
  ASSERT_EQ(::kill(grandchild, 0), 0);

  parent->kill();
  ASSERT_TRUE(parent->wait(5s));
  int status = 0;
  pid_t r = 0;
  const auto deadline = SteadyClock::now() + 10s;
  while ((r = ::waitpid(grandchild, &status, WNOHANG)) == 0 && SteadyClock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(r, grandchild) << "the grandchild outlived its parent";
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

// The parent-death signal follows the thread that started the child; a tracker's thread that asks
// for a worker and then ends must not take the worker with it.
TEST(ChildProcessTest, ChildOutlivesTheThreadThatStartedIt) {
  auto ready = create_channel();
  std::unique_ptr<ChildProcess> child;
  std::thread([&] {
    child =
        start_child_process(program({"--child-sleep"}, {ready->end_for_child(ChannelSide::put)}));
  }).join();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(ready->take(10s), "ready");
  EXPECT_FALSE(child->wait(300ms)) << "the child ended with the thread that started it";
  child->kill();
  EXPECT_TRUE(child->wait(5s));
}

TEST(ChildProcessTest, AChildStartsInItsJobAndOnlyInAJobOfThisSystem) {
  auto ready = create_channel();
  ChildProgram in_job = program({"--child-sleep"}, {ready->end_for_child(ChannelSide::put)});
  in_job.job = create_kill_on_close_job();
  auto child = start_child_process(in_job);
  EXPECT_EQ(ready->take(10s), "ready");
  child->kill();
  EXPECT_TRUE(child->wait(5s));

  // A job this system cannot place a child in is refused before anything runs.
  struct ForeignJob final : ProcessJob {};
  in_job.job = std::make_shared<ForeignJob>();
  try {
    start_child_process(in_job);
    FAIL() << "started outside its job";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("not a job of this system"));
  }
  EXPECT_THROW(ready->take(300ms), ChannelEmpty) << "the refused child ran";
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  using namespace orvane;
  const std::string_view mode = argc >= 2 ? argv[1] : "";
  if (mode == "--child-echo" && argc == 4) return child_echo(argv[2], argv[3]);
  if (mode == "--child-list-fds" && argc == 3) return child_list_fds(argv[2]);
  if (mode == "--child-sleep" && argc == 3) return child_sleep(argv[2], false);
  if (mode == "--child-sleep-ignoring-term" && argc == 3) return child_sleep(argv[2], true);
  if (mode == "--child-parent" && argc == 3) return child_parent(argv[2]);
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
