#pragma once

// The choice of the local server's port: the first port of the configured range on which nothing
// accepts connections.

#include <optional>

#include "config.h"
#include "logs/custom_logger.h"

namespace orvane {

// Whether something accepts TCP connections on 127.0.0.1 at `port`. A connection that cannot even
// be attempted counts as accepted, so that port is passed over.
bool accepts_connections(int port);

// The first port from `min` up to but not including `max` on which nothing accepts connections.
std::optional<int> find_available_port(long long min, long long max);

// find_available_port over SERVER_PORT_MIN..SERVER_PORT_MAX. With none free, logs "No available
// port found, exiting" and ends the process with status 0.
int get_available_port(const Settings& settings, Logger& log);

}  // namespace orvane
