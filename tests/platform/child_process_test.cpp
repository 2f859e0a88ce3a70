// The POSIX child processes beyond what every backend promises (tests/contract/): the descriptors a
// child holds, a channel taken from in two processes, SIGTERM before SIGKILL, and the parent-death
// signal's thread. This test program is also its own child: started with one of the markers below,
// main() runs that child's part instead of the tests.
#include "platform/child_process.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/channel.h"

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

// A handle named for the child that this process does not have open is refused before the start.
TEST(ChildProcessTest, AHandleToInheritThatIsNotOpenIsAnError) {
  EXPECT_THROW(start_child_process({this_program_path(), {}, {987654}}), std::runtime_error);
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

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  using namespace orvane;
  const std::string_view mode = argc >= 2 ? argv[1] : "";
  if (mode == "--child-echo" && argc == 4) return child_echo(argv[2], argv[3]);
  if (mode == "--child-list-fds" && argc == 3) return child_list_fds(argv[2]);
  if (mode == "--child-sleep" && argc == 3) return child_sleep(argv[2], false);
  if (mode == "--child-sleep-ignoring-term" && argc == 3) return child_sleep(argv[2], true);
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
