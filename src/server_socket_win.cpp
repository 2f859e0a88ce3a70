#include <winsock2.h>

#include "server_socket.h"

namespace orvane {

void set_listener_socket_options(NativeSocket sock) {
  const BOOL yes = TRUE;
  ::setsockopt(static_cast<SOCKET>(sock), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&yes), sizeof yes);
}

bool loopback_port_accepts(int port, std::chrono::milliseconds wait) {
  // Winsock counts its users; this one stays for the life of the process.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return true;
  const SOCKET sock = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (sock == INVALID_SOCKET) return true;
  u_long non_blocking = 1;
  if (::ioctlsocket(sock, FIONBIO, &non_blocking) != 0) {
    ::closesocket(sock);
    return true;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = ::htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  bool connected = ::connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (!connected && ::WSAGetLastError() == WSAEWOULDBLOCK) {
    // A refused connection shows in the exception set, a made one in the write set.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(sock, &writable);
    FD_SET(sock, &failed);
    timeval limit{static_cast<long>(wait.count() / 1000),
                  static_cast<long>((wait.count() % 1000) * 1000)};
    connected = ::select(0, nullptr, &writable, &failed, &limit) > 0 && FD_ISSET(sock, &writable);
  }
  ::closesocket(sock);
  return connected;
}

}  // namespace orvane
