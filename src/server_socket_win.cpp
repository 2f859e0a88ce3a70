#include <winsock2.h>

#include "server_socket.h"

namespace orvane {

void set_listener_socket_options(NativeSocket sock) {
  const BOOL yes = TRUE;
  ::setsockopt(static_cast<SOCKET>(sock), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&yes), sizeof yes);
}

}  // namespace orvane
