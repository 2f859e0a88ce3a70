#include "app/queue_flush.h"

namespace orvane {

void OfflineQueueFlusher::flush(const std::optional<std::string>& gateway_url) {
  queue_.flush([&](const std::string& method, const std::string& endpoint, const Json& body) {
    requests_.make_raw_request(method, endpoint, body, gateway_url);
  });
}

}  // namespace orvane
