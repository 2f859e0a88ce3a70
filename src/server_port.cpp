#include "server_port.h"

#include <cstdlib>

#include "server_socket.h"

namespace orvane {
namespace {

// Long enough for any loopback connection; a port that never answers counts as free.
constexpr std::chrono::milliseconds kConnectTimeout{1000};

}  // namespace

bool accepts_connections(int port) {
  return loopback_port_accepts(port, kConnectTimeout);
}

std::optional<int> find_available_port(long long min, long long max) {
  for (long long port = min; port < max; ++port) {
    if (port < 1 || port > 65535) continue;
    if (!accepts_connections(static_cast<int>(port))) return static_cast<int>(port);
  }
  return std::nullopt;
}

int get_available_port(const Settings& settings, Logger& log) {
  if (auto port = find_available_port(settings.server_port_min, settings.server_port_max))
    return *port;
  log.error("No available port found, exiting");
  std::exit(0);
}

}  // namespace orvane
