#pragma once

// Options of the local server's listening socket, one file per system beside this header.
// The HTTP library's own default asks for SO_REUSEPORT, with which a second server (another run
// of the program, or another program of the same user) could bind the same port and take a
// share of its connections, the sign-in's redirect included.

#include <httplib.h>

namespace orvane {

// POSIX: SO_REUSEADDR only, so a restarted program can bind its port again while connections of
// the previous run linger in TIME_WAIT, and no second listener can join. Windows:
// SO_EXCLUSIVEADDRUSE, so no other socket can bind the port while it is held.
void set_listener_socket_options(socket_t sock);

}  // namespace orvane
