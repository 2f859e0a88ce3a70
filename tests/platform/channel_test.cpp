// The POSIX pipe channel beyond what every backend promises (tests/contract/channel_contract.h):
// a drain beside a waiting taker, damaged streams, how a record's buffer grows, and the format of
// a child's end.
#include "platform/channel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/pipe_channel.h"

// The largest single allocation made while `tracking_allocations` is set: how a test sees what a
// take allocated for a record, without looking at the process's memory.
namespace {
std::atomic<bool> tracking_allocations{false};
std::atomic<std::size_t> largest_allocation{0};

void* allocate(std::size_t n) {
  if (tracking_allocations) {
    std::size_t seen = largest_allocation;
    while (n > seen && !largest_allocation.compare_exchange_weak(seen, n)) {
    }
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace orvane {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

std::chrono::milliseconds since(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
}

// A record whose every byte depends on its tag and size, so a split or shuffled one shows.
std::string patterned(const std::string& tag, std::size_t size) {
  std::string s = tag + ":";
  s.reserve(s.size() + size);
  for (std::size_t i = 0; i < size; ++i)
    s.push_back(static_cast<char>('a' + (i * 7 + tag.size()) % 26));
  return s;
}

TEST(ChannelTest, DrainDoesNotWaitForNorStealFromAWaitingTaker) {
  auto channel = create_channel();
  auto taker = std::async(std::launch::async, [&] { return channel->take(5s); });
  std::this_thread::sleep_for(50ms);  // the taker is waiting
  const auto start = SteadyClock::now();
  EXPECT_EQ(channel->drain(), 0u);
  EXPECT_LT(since(start), 500ms);
  channel->put("for the taker", 1s);
  EXPECT_EQ(taker.get(), "for the taker");
}

// Bytes that are not a whole record, as a writer that died part-way leaves them.
TEST(ChannelTest, ACorruptOrCutShortStreamIsAnErrorAndBreaksTheChannel) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string length_100("\x64\0\0\0\0\0\0\0", 8);
  const std::vector<Case> cases = {
      {"not a header", "XXXXYYYYZZZZ"},
      {"length out of range", std::string("ORVQ") + std::string(8, '\xff')},
      {"cut short", "ORVQ" + length_100 + "only ten b"},
      {"header cut short", "ORV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto channel = create_channel(50ms);
    auto* pipe = dynamic_cast<posix::PipeChannel*>(channel.get());
    ASSERT_NE(pipe, nullptr);
    ASSERT_EQ(::write(pipe->write_fd(), c.bytes.data(), c.bytes.size()),
              static_cast<ssize_t>(c.bytes.size()));
    const auto start = SteadyClock::now();
    EXPECT_THROW(channel->take(1s), ChannelError);
    EXPECT_LT(since(start), 900ms);
    EXPECT_THROW(channel->put("later", 1s), ChannelError) << "a broken channel stays broken";
    EXPECT_THROW(channel->take(1s), ChannelError) << "a broken channel stays broken";
  }
}

std::string header_for(std::uint64_t length) {
  std::string h = "ORVQ";
  for (int i = 0; i < 8; ++i) h.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return h;
}

// A header may claim any length up to the limit; the taker's buffer follows the bytes that
// actually arrive, so a claim with little behind it allocates little.
TEST(ChannelTest, ARecordsBufferGrowsWithWhatArrivesNotWithItsHeader) {
  auto channel = create_channel(50ms);
  auto* pipe = dynamic_cast<posix::PipeChannel*>(channel.get());
  ASSERT_NE(pipe, nullptr);
  const std::string bytes = header_for(MAX_RECORD_BYTES) + "only ten b";
  ASSERT_EQ(::write(pipe->write_fd(), bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  largest_allocation = 0;
  tracking_allocations = true;
  EXPECT_THROW(channel->take(1s), ChannelError);
  tracking_allocations = false;
  EXPECT_LT(largest_allocation.load(), std::size_t{1} << 20);

  // A whole record of many megabytes still crosses, unchanged.
  auto whole = create_channel();
  const std::string record = patterned("whole", 20u << 20);
  auto putter = std::async(std::launch::async, [&] { whole->put(record, 5s); });
  EXPECT_EQ(whole->take(10s), record);
  putter.get();
}

// The limit holds the largest content answer with room to spare, and no more: a length of
// 128 MiB is a corrupt stream at once. The taker does not wait for bytes that a sane putter never
// sends, and a putter refuses such a record before writing any of it.
TEST(ChannelTest, ARecordOf128MiBIsRefusedAtOnce) {
  constexpr std::size_t kTooLong = std::size_t{128} << 20;
  auto channel = create_channel();  // the default progress limit, seconds long
  auto* pipe = dynamic_cast<posix::PipeChannel*>(channel.get());
  ASSERT_NE(pipe, nullptr);
  const std::string bytes = header_for(kTooLong);
  ASSERT_EQ(::write(pipe->write_fd(), bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  const auto start = SteadyClock::now();
  EXPECT_THROW(channel->take(1s), ChannelError);
  EXPECT_LT(since(start), RECORD_PROGRESS_LIMIT / 2) << "the taker waited for the record's bytes";

  auto other = create_channel(200ms);
  EXPECT_THROW(other->put(std::string(kTooLong, 'x'), 1s), ChannelError);
  other->put("still usable", 1s);
  EXPECT_EQ(other->take(1s), "still usable");
}

TEST(ChannelTest, ChildEndArgumentsAreCheckedWhenOpened) {
  auto channel = create_channel();
  auto* pipe = dynamic_cast<posix::PipeChannel*>(channel.get());
  ASSERT_NE(pipe, nullptr);
  const ChannelEnd end = channel->end_for_child(ChannelSide::take);
  EXPECT_EQ(end.handles.size(), 2u);
  EXPECT_EQ(end.argument.find(std::to_string(pipe->read_fd()) + ","), 0u);

  const std::string lock = end.argument.substr(end.argument.find(',') + 1);
  for (const std::string& bad : {std::string(""), std::string("7"), std::string("a,b"),
                                 std::string("-1,3"), std::string("9999,9998")}) {
    EXPECT_THROW(open_channel_end(bad, ChannelSide::take), ChannelError) << bad;
  }
  // The write end named as the end to take from.
  EXPECT_THROW(open_channel_end(std::to_string(pipe->write_fd()) + "," + lock, ChannelSide::take),
               ChannelError);
  // A pipe named where the lock file belongs.
  EXPECT_THROW(
      open_channel_end(std::to_string(pipe->read_fd()) + "," + std::to_string(pipe->write_fd()),
                       ChannelSide::take),
      ChannelError);
  channel->put("still usable", 1s);
  EXPECT_EQ(channel->take(1s), "still usable");
}

}  // namespace
}  // namespace orvane
