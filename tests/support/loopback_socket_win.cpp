#include <winsock2.h>

#include <algorithm>
#include <climits>

#include "support/loopback_socket.h"

namespace orvane::test::loopback {
namespace {

constexpr DWORD kSendLimitMs = 5000;

bool winsock_started() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

bool readable_within(SOCKET sock, std::chrono::milliseconds wait) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(sock, &readable);
  timeval limit{static_cast<long>(wait.count() / 1000),
                static_cast<long>((wait.count() % 1000) * 1000)};
  return ::select(0, &readable, nullptr, nullptr, &limit) > 0;
}

sockaddr_in loopback_address(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  addr.sin_port = ::htons(static_cast<u_short>(port));
  return addr;
}

// A peer that stops reading cannot hold a test's send for ever.
void limit_sends(SOCKET sock) {
  ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&kSendLimitMs),
               sizeof kSendLimitMs);
}

}  // namespace

Socket open_socket(bool listening, int& port) {
  if (!winsock_started()) return kNoSocket;
  const SOCKET sock = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (sock == INVALID_SOCKET) return kNoSocket;
  sockaddr_in addr = loopback_address(port);
  int length = sizeof addr;
  if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      (listening && ::listen(sock, 16) != 0) ||
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ::closesocket(sock);
    return kNoSocket;
  }
  port = ::ntohs(addr.sin_port);
  return static_cast<Socket>(sock);
}

Socket accept_connection(Socket listener, std::chrono::milliseconds wait) {
  const SOCKET sock = static_cast<SOCKET>(listener);
  if (!readable_within(sock, wait)) return kNoSocket;
  const SOCKET connection = ::accept(sock, nullptr, nullptr);
  if (connection == INVALID_SOCKET) return kNoSocket;
  limit_sends(connection);
  return static_cast<Socket>(connection);
}

Socket connect_to(int port) {
  if (!winsock_started()) return kNoSocket;
  const SOCKET sock = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (sock == INVALID_SOCKET) return kNoSocket;
  sockaddr_in addr = loopback_address(port);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::closesocket(sock);
    return kNoSocket;
  }
  limit_sends(sock);
  return static_cast<Socket>(sock);
}

std::ptrdiff_t receive_some(Socket socket, char* buffer, std::size_t size,
                            std::chrono::milliseconds wait) {
  const SOCKET sock = static_cast<SOCKET>(socket);
  if (!readable_within(sock, wait)) return -1;
  const int n = ::recv(sock, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
  return n > 0 ? n : 0;
}

bool send_all(Socket socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = ::send(static_cast<SOCKET>(socket), bytes.data(),
                         static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX)), 0);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void close_socket(Socket socket) {
  if (socket != kNoSocket) ::closesocket(static_cast<SOCKET>(socket));
}

}  // namespace orvane::test::loopback
