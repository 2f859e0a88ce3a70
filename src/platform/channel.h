#pragma once

// Channels: first-in-first-out queues of framed records that cross the process boundary between
// the main process and the content worker. A record is any byte string (empty included).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// How long an operation may wait; absent means without limit, zero means not at all.
using ChannelLimit = std::optional<std::chrono::milliseconds>;
inline constexpr ChannelLimit NO_LIMIT = std::nullopt;

// A record that has started to flow but whose bytes then stop for this long leaves the channel
// broken: the other side died or stopped in the middle of it.
inline constexpr std::chrono::milliseconds RECORD_PROGRESS_LIMIT{5000};

// The largest record a channel carries; longer lengths on the wire mean a corrupt stream. The
// largest legitimate record is a content answer: a PDF's whole text, or three page images of at
// most 2 MiB raw each, PNG and then Base64 encoded (about 3 MiB each), or a day's sent e-mails;
// a few MiB to a few tens of MiB at the very most. 64 MiB holds that comfortably while a record
// can no longer claim a gigabyte.
inline constexpr std::size_t MAX_RECORD_BYTES = std::size_t{64} << 20;
// A record's buffer starts at this size (or the record's length, when smaller) and doubles as
// its bytes arrive, so a header announcing a long record with little behind it costs little.
inline constexpr std::size_t RECORD_BUFFER_START = std::size_t{64} << 10;

// take: no record arrived within the limit (or another taker of this process is waiting already,
// so whatever comes goes to it).
class ChannelEmpty : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// put: not a byte of the record could be written within the limit; the channel is intact.
class ChannelFull : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every other failure: the channel is closed (by this side or the other side is gone), broken by a
// record cut short, or the system refused the operation.
class ChannelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Which end of a channel a process uses.
enum class ChannelSide { take, put };

// What a child process needs to open one end of a channel: the text handed to it on the command
// line and the native handles it must inherit.
struct ChannelEnd {
  std::string argument;
  std::vector<std::intptr_t> handles;
};

// One channel. Every operation may be called from several threads at once and from several
// processes holding the same channel; records are never interleaved or split between takers.
class Channel {
 public:
  virtual ~Channel() = default;

  // Appends one record. Throws ChannelFull when it cannot start within `limit`, ChannelError
  // otherwise. Once a record has started it is finished unless its bytes stop flowing for
  // RECORD_PROGRESS_LIMIT.
  virtual void put(std::string_view record, ChannelLimit limit) = 0;
  // Removes and returns the oldest record. Throws ChannelEmpty when none arrives within `limit`,
  // ChannelError otherwise.
  virtual std::string take(ChannelLimit limit) = 0;
  // Ends the channel for this process: waiting operations wake with ChannelError, later ones fail
  // with it. Closing twice does nothing.
  virtual void close() = 0;

  // The end `side` of this channel as a child process opens it (open_channel_end). Throws
  // ChannelError when this process does not hold that end.
  virtual ChannelEnd end_for_child(ChannelSide side) const = 0;

  // Takes records without waiting until the channel reports empty; answers how many were taken.
  // Throws ChannelError.
  std::size_t drain() {
    std::size_t taken = 0;
    for (;;) {
      try {
        take(std::chrono::milliseconds{0});
        ++taken;
      } catch (const ChannelEmpty&) {
        return taken;
      }
    }
  }
};

// A new channel with both ends held by this process. Throws ChannelError.
std::shared_ptr<Channel> create_channel(
    std::chrono::milliseconds record_progress_limit = RECORD_PROGRESS_LIMIT);

// In a child process: the end `side` of a channel named by the argument its parent handed over
// (ChannelEnd::argument). Throws ChannelError when the argument names no usable channel.
std::unique_ptr<Channel> open_channel_end(const std::string& argument, ChannelSide side);

}  // namespace orvane
