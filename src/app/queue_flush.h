#pragma once

// The dispatcher's flush of the offline queue: every stored request is re-sent through the
// request handler's make_raw_request, with the activity-gateway base URL computed just before the
// flush.

#include <optional>
#include <string>

#include "app/activity_manager.h"
#include "auth_request.h"
#include "offline_queue.h"

namespace orvane {

class OfflineQueueFlusher final : public QueueFlusher {
 public:
  OfflineQueueFlusher(OfflineQueue& queue, Request& requests)
      : queue_(queue), requests_(requests) {}

  // Sends without holding the queue's lock, so publishing never waits for it. A failure writing
  // the queue file is logged by the queue and does not end the tracking run.
  void flush(const std::optional<std::string>& gateway_url) override;

 private:
  OfflineQueue& queue_;
  Request& requests_;
};

// The process-wide flusher over offline_queue() and request_manager(), built by the program
// (app/program.cpp) at the first call.
OfflineQueueFlusher& queue_flusher();

}  // namespace orvane
