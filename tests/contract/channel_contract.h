#pragma once

// What every channel backend promises (platform/channel.h), written once: a test file of each
// system includes this header, and its build links that system's channel.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/channel.h"

namespace orvane::contract {

using namespace std::chrono_literals;

inline std::chrono::milliseconds channel_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// A record whose every byte depends on its tag and size, so a split or shuffled one shows.
inline std::string patterned_record(const std::string& tag, std::size_t size) {
  std::string s = tag + ":";
  s.reserve(s.size() + size);
  for (std::size_t i = 0; i < size; ++i)
    s.push_back(static_cast<char>('a' + (i * 7 + tag.size()) % 26));
  return s;
}

TEST(ChannelContract, RecordsComeOutInOrderAndUnchanged) {
  auto channel = create_channel();
  const std::vector<std::string> records = {"", "a", std::string("\0\x01\xff\n", 4),
                                            patterned_record("big", 200'000), "shutdown"};
  for (const auto& r : records) channel->put(r, 1s);
  for (const auto& r : records) EXPECT_EQ(channel->take(1s), r);
  EXPECT_THROW(channel->take(0ms), ChannelEmpty);
}

TEST(ChannelContract, ARecordLargerThanThePipeCrossesWhileTheTakerReads) {
  auto channel = create_channel();
  const std::string record = patterned_record("large", 8u << 20);
  auto putter = std::async(std::launch::async, [&] { channel->put(record, 5s); });
  EXPECT_EQ(channel->take(10s), record);
  putter.get();
}

TEST(ChannelContract, TakeGivesUpAfterItsLimit) {
  auto channel = create_channel();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(channel->take(60ms), ChannelEmpty);
  EXPECT_GE(channel_since(start), 55ms);
  EXPECT_LT(channel_since(start), 2s);
}

TEST(ChannelContract, PutOnAFullPipeGivesUpAsFullAndLeavesTheChannelIntact) {
  auto channel = create_channel();
  const std::string record = patterned_record("fill", 1000);
  int put = 0;
  for (; put < 100'000; ++put) {
    try {
      channel->put(record, 0ms);
    } catch (const ChannelFull&) {
      break;
    }
  }
  ASSERT_LT(put, 100'000) << "the pipe never filled";
  ASSERT_GT(put, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(channel->put(record, 60ms), ChannelFull);
  EXPECT_GE(channel_since(start), 55ms);
  EXPECT_EQ(channel->drain(), static_cast<std::size_t>(put));
  EXPECT_THROW(channel->take(0ms), ChannelEmpty);
  channel->put("after", 1s);
  EXPECT_EQ(channel->take(1s), "after");
}

TEST(ChannelContract, TwoPuttersAndATakerAtOnceKeepEveryRecordWholeAndInOrder) {
  auto channel = create_channel();
  constexpr int kEach = 200;
  auto producer = [&](std::string name) {
    for (int i = 0; i < kEach; ++i)
      channel->put(patterned_record(name + "-" + std::to_string(i), (i * 997) % 20'000), 5s);
  };
  auto a = std::async(std::launch::async, producer, std::string("a"));
  auto b = std::async(std::launch::async, producer, std::string("b"));
  int next[2] = {0, 0};
  for (int n = 0; n < 2 * kEach; ++n) {
    const std::string r = channel->take(10s);
    const auto dash = r.find('-');
    const auto colon = r.find(':');
    ASSERT_NE(dash, std::string::npos);
    ASSERT_NE(colon, std::string::npos);
    const std::string name = r.substr(0, dash);
    const int seq = std::stoi(r.substr(dash + 1, colon - dash - 1));
    int& expected = next[name == "a" ? 0 : 1];
    ASSERT_EQ(seq, expected) << "records of one putter out of order";
    ++expected;
    ASSERT_EQ(r, patterned_record(name + "-" + std::to_string(seq), (seq * 997) % 20'000));
  }
  a.get();
  b.get();
}

TEST(ChannelContract, CloseWakesAWaitingTakerAndEndsTheChannel) {
  auto channel = create_channel();
  auto taker = std::async(std::launch::async, [&] { channel->take(NO_LIMIT); });
  std::this_thread::sleep_for(30ms);
  const auto start = std::chrono::steady_clock::now();
  channel->close();
  EXPECT_THROW(taker.get(), ChannelError);
  EXPECT_LT(channel_since(start), 1s);
  EXPECT_THROW(channel->put("x", 1s), ChannelError);
  EXPECT_THROW(channel->take(0ms), ChannelError);
  EXPECT_THROW(channel->end_for_child(ChannelSide::take), ChannelError);
  channel->close();
}

TEST(ChannelContract, ArgumentsThatNameNoChannelEndAreRefused) {
  auto channel = create_channel();
  const ChannelEnd take_end = channel->end_for_child(ChannelSide::take);
  const ChannelEnd put_end = channel->end_for_child(ChannelSide::put);
  EXPECT_FALSE(take_end.handles.empty());
  for (const std::string& bad : {std::string(""), std::string("7"), std::string("a,b"),
                                 std::string("-1,3"), std::string("9999,9998,9997")}) {
    EXPECT_THROW(open_channel_end(bad, ChannelSide::take), ChannelError) << bad;
  }
  // Each end named as the other.
  EXPECT_THROW(open_channel_end(put_end.argument, ChannelSide::take), ChannelError);
  EXPECT_THROW(open_channel_end(take_end.argument, ChannelSide::put), ChannelError);
  channel->put("still usable", 1s);
  EXPECT_EQ(channel->take(1s), "still usable");
}

}  // namespace orvane::contract
