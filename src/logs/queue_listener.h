#pragma once

#include <chrono>
#include <condition_variable>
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

  // Starts the listener thread.
  explicit QueueListener(Deliver deliver);
  // Stops the thread once the record in hand is delivered; records still queued are lost, as they
  // are when the process ends. The process-wide loggers never get here.
  ~QueueListener();

  QueueListener(const QueueListener&) = delete;
  QueueListener& operator=(const QueueListener&) = delete;

  void enqueue(LogRecord record);

  // True once the queue is empty and no record is being delivered; false when the time ran out.
  bool wait_idle(std::chrono::milliseconds timeout);

 private:
  void run();

  Deliver deliver_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<LogRecord> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: starts after everything it uses exists
};

}  // namespace orvane
