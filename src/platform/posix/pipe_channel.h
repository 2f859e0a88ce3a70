#pragma once

// The channel on Linux: a pipe carrying records framed as "ORVQ", an 8-byte little-endian length
// and the bytes. Several processes may hold the same pipe, so every take and every put also holds
// a record lock of a small shared memory file (one byte for takers, one for putters); the system
// drops such a lock when its process dies, so a killed worker never leaves the channel locked.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/channel.h"
#include "platform/timed_lock.h"

namespace orvane::posix {

class PipeChannel final : public Channel {
 public:
  // Takes ownership of the descriptors; -1 for an end this process does not hold.
  PipeChannel(int read_fd, int write_fd, int lock_fd,
              std::chrono::milliseconds record_progress_limit);
  ~PipeChannel() override;
  PipeChannel(const PipeChannel&) = delete;
  PipeChannel& operator=(const PipeChannel&) = delete;

  void put(std::string_view record, ChannelLimit limit) override;
  std::string take(ChannelLimit limit) override;
  void close() override;
  ChannelEnd end_for_child(ChannelSide side) const override;

  // The pipe's own descriptors, for tests that write raw bytes.
  int read_fd() const { return read_fd_; }
  int write_fd() const { return write_fd_; }

 private:
  int read_fd_;
  int write_fd_;
  int lock_fd_;
  int wake_fd_;  // becomes readable at close(), waking every wait
  std::chrono::milliseconds progress_limit_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> broken_{false};
  platform::TimedLock take_mutex_;
  platform::TimedLock put_mutex_;
};

}  // namespace orvane::posix
