#include <sys/socket.h>

#include "server_socket.h"

namespace orvane {

void set_listener_socket_options(NativeSocket sock) {
  const int yes = 1;
  ::setsockopt(static_cast<int>(sock), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace orvane
