#pragma once

// The open event streams of the local server: at most a fixed number at once, each held open
// until its client goes away or the server stops. Every open stream holds one of the server's
// threads, so the bound keeps threads free for the other routes.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orvane {

// The one message of a stream: a server-sent event with the JSON text {"type": "warm"}.
inline constexpr std::string_view EVENT_STREAM_MESSAGE = "data: {\"type\": \"warm\"}\n\n";

class EventStreams {
 public:
  // One open stream; its place is given back when the last copy goes.
  class Slot {
   public:
    explicit Slot(EventStreams& owner) : owner_(owner) {}
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    EventStreams& owner_;
  };

  // `departure_check`: how often a waiting stream asks whether its client is still there.
  explicit EventStreams(std::size_t max_open,
                        std::chrono::milliseconds departure_check = std::chrono::milliseconds(200));
  EventStreams(const EventStreams&) = delete;
  EventStreams& operator=(const EventStreams&) = delete;

  // A place for a new stream; empty when `max_open` are open or the streams are closed.
  std::shared_ptr<Slot> try_open();
  // Returns once the streams are closed or `client_present` says false.
  void wait_while_open(const std::function<bool()>& client_present);
  // Ends every waiting stream and refuses new ones.
  void close_all();

  std::size_t open_count() const;
  std::size_t max_open() const { return max_open_; }

 private:
  void release();

  const std::size_t max_open_;
  const std::chrono::milliseconds departure_check_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t open_ = 0;
  bool closed_ = false;
};

}  // namespace orvane
