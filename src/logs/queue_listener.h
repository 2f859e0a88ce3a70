#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "logs/log_record.h"

namespace orvane {

// An unbounded first-in-first-out queue of records and the one thread that hands them, in order,
// to a delivery function. Callers only append to memory; they never wait for the delivery.
class QueueListener {
 public:
  using Deliver = std::function<void(const LogRecord&)>;
  using Deadline = std::chrono::steady_clock::time_point;

  // Starts the listener thread.
  explicit QueueListener(Deliver deliver);
  // Stops the thread once the record in hand is delivered; records still queued are lost. The
  // process-wide loggers never get here: what they hold is waited for when the process ends.
  ~QueueListener();

  QueueListener(const QueueListener&) = delete;
  QueueListener& operator=(const QueueListener&) = delete;

  void enqueue(LogRecord record);

  // True once every record enqueued before the call has been delivered; false when `deadline`
  // came first. Records enqueued meanwhile are not waited for, so a thread that keeps logging
  // cannot hold the caller.
  bool wait_delivered(Deadline deadline);

  // wait_delivered of every listener of the process, all against the one deadline; true when each
  // had delivered everything. Listeners are neither made nor ended meanwhile.
  static bool wait_all_delivered(Deadline deadline);

 private:
  void run();

  Deliver deliver_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable delivered_;
  std::deque<LogRecord> queue_;
  std::uint64_t enqueued_count_ = 0;   // records enqueued so far
  std::uint64_t delivered_count_ = 0;  // records handed to deliver_ that it has given back
  bool stopping_ = false;
  std::thread thread_;  // started once everything it uses exists
};

}  // namespace orvane
