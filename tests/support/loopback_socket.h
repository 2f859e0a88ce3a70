#pragma once

// The few socket calls the raw loopback HTTP server (raw_http_server.h) and the tests' HTTP client
// (http_client.h) need, one file per system beside this header (POSIX sockets, Winsock), so that
// they build where the HTTP libraries do not. Every wait is bounded.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane::test::loopback {

// A descriptor on POSIX, a SOCKET on Windows; kNoSocket for none.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A TCP socket on 127.0.0.1 at `port`, or, when `port` is 0, at a port the system picks, stored
// in `port`: listening, or only bound, so that connections to the port are refused while it is
// held. kNoSocket on failure (the port taken, for one).
Socket open_socket(bool listening, int& port);

// The next connection, waited for at most `wait`; kNoSocket when none came. Sends on it give up
// after a few seconds of a peer that does not read.
Socket accept_connection(Socket listener, std::chrono::milliseconds wait);

// A connection to 127.0.0.1 at `port`; kNoSocket when it is refused or fails. Sends on it give up
// after a few seconds of a peer that does not read.
Socket connect_to(int port);

// What arrived within `wait`, at most `size` bytes into `buffer`: the count read; 0 when the peer
// closed the connection or it failed; -1 when nothing came in time.
std::ptrdiff_t receive_some(Socket socket, char* buffer, std::size_t size,
                            std::chrono::milliseconds wait);

// False when the peer went away or stopped reading before all of `bytes` was sent.
bool send_all(Socket socket, std::string_view bytes);

void close_socket(Socket socket);

}  // namespace orvane::test::loopback
