#pragma once

// The open event streams of the local server: at most a fixed number at once, each held open
// until its client goes away or the server stops. An open stream is a connection the HTTP layer
// keeps (server_http.h), not a thread; the bound keeps a misbehaving client from holding many.

#include <cstddef>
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

  explicit EventStreams(std::size_t max_open);
  EventStreams(const EventStreams&) = delete;
  EventStreams& operator=(const EventStreams&) = delete;

  // A place for a new stream; empty when `max_open` are open or the streams are closed.
  std::shared_ptr<Slot> try_open();
  // Refuses new streams (the server is stopping; it closes the open ones).
  void close_all();

  std::size_t open_count() const;
  std::size_t max_open() const { return max_open_; }

 private:
  void release();

  const std::size_t max_open_;
  mutable std::mutex mutex_;
  std::size_t open_ = 0;
  bool closed_ = false;
};

}  // namespace orvane
