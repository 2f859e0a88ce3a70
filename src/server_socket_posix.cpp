#include <sys/socket.h>

#include "server_socket.h"

namespace orvane {

void set_listener_socket_options(socket_t sock) {
  const int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace orvane
