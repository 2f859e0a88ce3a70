#pragma once

// The local server's sockets: the options of its listening socket, and the probe of a port before
// it is taken. One file per system beside this header.
// Never SO_REUSEPORT, with which a second server (another run of the program, or another program
// of the same user) could bind the same port and take a share of its connections, the sign-in's
// redirect included.

#include <chrono>
#include <cstdint>

namespace orvane {

// The listening socket as the system names it: a descriptor on POSIX, a SOCKET (an unsigned
// pointer-sized number) on Windows. Wide enough for both, so that this header needs neither the
// HTTP layer nor a system header; the layer's native socket converts to it.
using NativeSocket = std::uintptr_t;

// POSIX: SO_REUSEADDR only, so a restarted program can bind its port again while connections of
// the previous run linger in TIME_WAIT, and no second listener can join. Windows:
// SO_EXCLUSIVEADDRUSE, so no other socket can bind the port while it is held.
void set_listener_socket_options(NativeSocket sock);

// Whether something accepts TCP connections on 127.0.0.1 at `port`: a connection is attempted and
// closed again at once, nothing is sent. A refused connection, or one not made within `wait`,
// means no; a connection that cannot even be attempted counts as accepted, so that the port is
// passed over.
bool loopback_port_accepts(int port, std::chrono::milliseconds wait);

}  // namespace orvane
